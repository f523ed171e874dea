// The debug exception: with FOR_GENERATE_DEBUG_EXCEPTION on, a severe report
// gives way to a real noncontinuable exception (here the signal SIGTRAP),
// which the fault reporter reports as 169 when nothing else takes it. As
// death tests: every combination of the three keys that decide how a failure
// ends, after a failed open (29), a failed index check (161) and a real
// access fault (157): what the error stream shows, what the log gets and how
// the process ends. And under a tracer: the exception is a real signal that
// stops the process, and a tracer that lets it go, or discards it, still
// gets the 169 report.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/faults.h"
#include "diagnostics/report.h"
#include "diagnostics/status.h"
#include "platform/platform.h"
#include "tests/emulation/skips.h"
#include "tests/support/temp_dir.h"

namespace {

using diagnostics::MessageArguments;
namespace message = diagnostics::message;

const MessageArguments missing_input{7, "/home/user/data.txt", 0};

enum class Failure { failed_open, index_check, access_fault };

[[gnu::noinline]] void fail_an_index_check() { platform::raise_fault(platform::FaultKind::array_bounds); }

[[gnu::noinline]] void fault_on_a_closed_page() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) _exit(1);
  *static_cast<volatile int*>(page) = 1;
}

// In the child: the failure, after the start-up of the diagnostics.
[[noreturn]] void fail(Failure failure) {
  diagnostics::start_diagnostics();
  switch (failure) {
    case Failure::failed_open: diagnostics::report_io_failure(message::file_not_found, missing_input);
    case Failure::index_check: fail_an_index_check(); break;
    case Failure::access_fault: fault_on_a_closed_page(); break;
  }
  _exit(1);
}

const char* const line_29 = "forrtl: severe (29): file not found, unit 7, file /home/user/data.txt\r\r\n";
const char* const line_157 = "forrtl: severe (157): Program Exception - access violation\r\r\n";
const char* const line_161 = "forrtl: severe (161): Program Exception - array bounds exceeded\r\r\n";
const char* const line_169 = "forrtl: severe (169): Program Exception - noncontinuable exception\r\r\n";

// The pattern of an error stream that starts with `line` and the table; an
// empty one for nullptr.
std::string shown(const char* line) {
  if (line == nullptr) return "^$";
  std::string pattern = "^";
  for (const char* c = line; *c != '\0'; ++c) {
    if (std::strchr("().\\[]*+?{}|^$", *c) != nullptr) pattern += '\\';
    pattern += *c;
  }
  return pattern + "Image  ";
}

struct KeyCase {
  const char* keys;  // G FOR_GENERATE_DEBUG_EXCEPTION, I FOR_IGNORE_EXCEPTIONS, D FOR__IS_DEBUGGER_PRESENT
  Failure failure;
  std::function<bool(int)> ends;
  const char* line;  // the report on the error stream and in the log; nullptr for none
};

class DebugExceptionDeathTest : public ::testing::Test {
 protected:
  test_support::TempDir directory_;
  const std::string log_ = directory_.file("report.log");

  // In the child: the keys named by their letters switched on, and the log.
  void set_keys(const char* keys) const {
    setenv("FOR_DIAGNOSTIC_LOG_FILE", log_.c_str(), 1);
    // The line feed that the walk may write to standard output goes nowhere.
    int out = open("/dev/null", O_WRONLY);
    if (out >= 0) dup2(out, 1);
    if (std::strchr(keys, 'G') != nullptr) setenv("FOR_GENERATE_DEBUG_EXCEPTION", "yes", 1);
    if (std::strchr(keys, 'I') != nullptr) setenv("FOR_IGNORE_EXCEPTIONS", "1", 1);
    if (std::strchr(keys, 'D') != nullptr) setenv("FOR__IS_DEBUGGER_PRESENT", "T", 1);
  }
};

// Without a debugger (D off) the exception replaces the report: 169 and its
// status. With IGNORE as well it is left to the system, which ends the
// process by SIGTRAP, 133 to a shell. A processor fault with IGNORE is left
// to the system before any report is formed, so no exception is raised for
// it. With a debugger (D on) the report stays, with 169 in place of its
// number, and is followed by the debugger break (SIGTRAP) or, for a fault,
// by the fault itself handed to the system.
TEST_F(DebugExceptionDeathTest, EveryCombinationOfTheKeys) {
  using ::testing::ExitedWithCode;
  using ::testing::KilledBySignal;
  const KeyCase cases[] = {
      {"", Failure::failed_open, ExitedWithCode(29), line_29},
      {"G", Failure::failed_open, ExitedWithCode(169), line_169},
      {"GI", Failure::failed_open, KilledBySignal(SIGTRAP), nullptr},
      {"GD", Failure::failed_open, KilledBySignal(SIGTRAP), line_169},
      {"GID", Failure::failed_open, KilledBySignal(SIGTRAP), line_169},
      {"I", Failure::failed_open, ExitedWithCode(29), line_29},
      {"D", Failure::failed_open, KilledBySignal(SIGTRAP), line_29},
      {"ID", Failure::failed_open, KilledBySignal(SIGTRAP), line_29},
      {"", Failure::index_check, ExitedWithCode(161), line_161},
      {"G", Failure::index_check, ExitedWithCode(169), line_169},
      {"GI", Failure::index_check, KilledBySignal(SIGSEGV), nullptr},
      {"GD", Failure::index_check, KilledBySignal(SIGSEGV), line_169},
      {"GID", Failure::index_check, KilledBySignal(SIGSEGV), nullptr},
      {"I", Failure::index_check, KilledBySignal(SIGSEGV), nullptr},
      {"D", Failure::index_check, KilledBySignal(SIGSEGV), line_161},
      {"ID", Failure::index_check, KilledBySignal(SIGSEGV), nullptr},
      {"", Failure::access_fault, ExitedWithCode(157), line_157},
      {"G", Failure::access_fault, ExitedWithCode(169), line_169},
      {"GI", Failure::access_fault, KilledBySignal(SIGSEGV), nullptr},
      {"GD", Failure::access_fault, KilledBySignal(SIGSEGV), line_169},
  };
  const auto row_name = [](const KeyCase& c) {
    const char* const names[] = {"a failed open", "a failed index check", "an access fault"};
    return std::string("keys \"") + c.keys + "\", " + names[static_cast<int>(c.failure)];
  };
  for (const KeyCase& c : emulation::shown_rows(cases, row_name)) {
    SCOPED_TRACE(row_name(c));
    unlink(log_.c_str());
    EXPECT_EXIT(
        {
          set_keys(c.keys);
          fail(c.failure);
        },
        c.ends, shown(c.line));
    const std::string log = test_support::file_contents(log_);
    if (c.line == nullptr) {
      EXPECT_EQ(log, "<missing>") << "nothing is logged";
    } else {
      EXPECT_EQ(log.substr(0, std::strlen(c.line)), c.line);
      EXPECT_EQ(log.find("forrtl:", 1), std::string::npos) << "one report only: " << log;
      EXPECT_NE(log.find("Incrementally linked image--PC correlation disabled.\r\n"), std::string::npos)
          << "the whole report, traceback included, is logged";
    }
  }
}

// ---------------------------------------------------------------------------
// The platform's delivery of the noncontinuable exception

[[gnu::noinline]] void raise_noncontinuable_here() {
  platform::raise_fault(platform::FaultKind::noncontinuable);
}

// The exception reaches the handler with its kind, its signal and the call
// that raised it; raised inside the handling of a first fault it reaches
// the handler once more, but only once; without a handler the system ends
// the process by SIGTRAP.
TEST(PlatformNoncontinuableDeathTest, DeliveredOnceMoreInsideAFaultAndOnlyOnce) {
  EXPECT_EXIT(
      {
        platform::install_fault_handler([](const platform::FaultInfo& fault) {
          platform::ModuleAddress caller{}, at{};
          if (!platform::describe_address(reinterpret_cast<const void*>(&raise_noncontinuable_here),
                                          caller) ||
              !platform::describe_address(fault.pc, at)) {
            _exit(2);
          }
          if (at.offset <= caller.offset || at.offset > caller.offset + 256) _exit(3);
          if (fault.kind != platform::FaultKind::noncontinuable || fault.code != SIGTRAP) _exit(4);
          _exit(0);
        });
        raise_noncontinuable_here();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        platform::install_fault_handler([](const platform::FaultInfo& fault) {
          if (fault.kind == platform::FaultKind::array_bounds) raise_noncontinuable_here();
          _exit(fault.kind == platform::FaultKind::noncontinuable ? 7 : 8);
        });
        fail_an_index_check();
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EXIT(
      {
        platform::install_fault_handler([](const platform::FaultInfo&) { raise_noncontinuable_here(); });
        raise_noncontinuable_here();
      },
      ::testing::KilledBySignal(SIGTRAP), "");
  EXPECT_EXIT(raise_noncontinuable_here(), ::testing::KilledBySignal(SIGTRAP), "");
}

// A SIGTRAP that the tool did not raise (sent from outside, or a breakpoint
// without a debugger) is a fault without a number of its own: 172 with its
// code, not the noncontinuable exception.
TEST(DiagnosticsTrapDeathTest, ForeignTrapIsAFaultWithItsCode) {
  const std::string code = std::to_string(SIGTRAP);
  EXPECT_EXIT(
      {
        diagnostics::start_diagnostics();
        raise(SIGTRAP);
      },
      ::testing::ExitedWithCode(172),
      "^forrtl: severe \\(172\\): Program Exception - exception code = 0x" + code + " \\(" + code +
          "\\)\r\r\n");
}

// ---------------------------------------------------------------------------
// A real exception: a tracer sees it

// Runs the failure in a child traced by this process and waits for its first
// stop. Returns the child's pid, or -1 (with `why`) when it cannot be traced.
pid_t start_traced(const std::string& error_file, std::string& why) {
  pid_t child = fork();
  if (child < 0) {
    why = std::string("fork failed: ") + strerror(errno);
    return -1;
  }
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(100);
    int err = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out = open("/dev/null", O_WRONLY);
    if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0) _exit(101);
    setenv("FOR_GENERATE_DEBUG_EXCEPTION", "1", 1);
    fail(Failure::failed_open);
  }
  return child;
}

TEST(DebugExceptionTraced, TracerIsStoppedByTheExceptionAndTheReportFollows) {
  test_support::TempDir directory;
  const std::string error_file = directory.file("stderr");
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "the tracer discards the signal" : "the tracer lets the signal go");
    std::string why;
    pid_t child = start_traced(error_file, why);
    ASSERT_GT(child, 0) << why;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 100) {
      GTEST_SKIP() << "this process cannot trace its child here (PTRACE_TRACEME refused)";
    }
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    EXPECT_EQ(WSTOPSIG(status), SIGTRAP) << "the first signal of the run is the exception";
    siginfo_t info{};
    ASSERT_EQ(ptrace(PTRACE_GETSIGINFO, child, nullptr, &info), 0);
    EXPECT_EQ(info.si_code, SI_TKILL) << "raised by the process itself";
    EXPECT_EQ(test_support::file_contents(error_file), "") << "nothing is printed before the exception";
    const long passed = discard ? 0 : SIGTRAP;
    ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(passed)), 0);
    // Any further stop (none is expected) is let go as it came.
    for (;;) {
      ASSERT_EQ(waitpid(child, &status, 0), child);
      if (!WIFSTOPPED(status)) break;
      ADD_FAILURE() << "a further stop by signal " << WSTOPSIG(status);
      ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 169);
    const std::string err = test_support::file_contents(error_file);
    EXPECT_EQ(err.substr(0, std::strlen(line_169)), line_169);
  }
}

}  // namespace
