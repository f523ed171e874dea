// Termination requests on the POSIX back end, as death tests: every signal
// of the kind ends the process by itself after the handler; one that comes
// inside write_all waits until the write has ended, having taken all its
// bytes or failed (through the swappable system-call table, with writes
// that take part of a record and the signal arriving inside one of them),
// and nothing is written after it; a record of a file is whole on disk, or
// cut back after a write that failed in part, before the request (or a
// console event) is acted on; a signal inherited as ignored stays ignored,
// and one with a handler of its own keeps it. And through the diagnostics:
// such a request is no failure, and nothing is reported.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/faults.h"
#include "platform/platform.h"
#include "platform/posix_syscalls.h"
#include "tests/emulation/skips.h"
#include "tests/support/signal_names.h"
#include "tests/support/temp_dir.h"
#include "textio/unit.h"

namespace {

using test_support::signal_name;

std::vector<int> termination_signals() {
  std::vector<int> signals = {SIGTERM, SIGALRM, SIGUSR1, SIGUSR2,   SIGXCPU, SIGVTALRM,
                              SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGSYS,  SIGABRT};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

// The handler of the tests: it leaves a mark on the error stream (by the
// real write, not through the table), so that the parent sees that it ran
// and what was written before it.
void mark_the_end() { (void)!::write(2, " ended", 6); }

// ---------------------------------------------------------------------------
// Every request ends the process by itself

TEST(PlatformTerminationDeathTest, EveryRequestEndsByItsOwnSignalAfterTheHandler) {
  for (int signal_number : emulation::shown_rows(termination_signals(), signal_name)) {
    SCOPED_TRACE(signal_name(signal_number));
    EXPECT_EXIT(
        {
          platform::install_termination_handler(mark_the_end);
          raise(signal_number);
          _exit(0);
        },
        ::testing::KilledBySignal(signal_number), "^ ended$");
  }
}

// A handler that a run-time library installed before the tool's start (a
// profiler's SIGPROF) keeps the signal.
TEST(PlatformTerminationDeathTest, HandlerInstalledBeforeKeepsItsSignal) {
  EXPECT_EXIT(
      {
        signal(SIGPROF, [](int) { (void)!::write(2, " profiled", 9); });
        platform::install_termination_handler(mark_the_end);
        raise(SIGPROF);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "^ profiled$");
}

TEST(PlatformTerminationDeathTest, SignalInheritedAsIgnoredStaysIgnored) {
  for (int signal_number : {SIGTERM, SIGALRM, SIGRTMIN}) {
    SCOPED_TRACE(signal_name(signal_number));
    EXPECT_EXIT(
        {
          signal(signal_number, SIG_IGN);
          platform::install_termination_handler(mark_the_end);
          raise(signal_number);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
  }
}

// ---------------------------------------------------------------------------
// A request inside write_all waits for the whole write

// The scripted write: per call, the bytes it takes (-errno for a failure),
// and the call inside which the signal arrives. What it takes goes to the
// error stream, so that the parent sees every byte handed over.
struct Script {
  std::vector<ssize_t> results;
  std::size_t signal_at;
  int signal_number;
  std::size_t call;
};
Script script;

ssize_t scripted_write(int, const void* bytes, size_t size) {
  const std::size_t call = script.call++;
  ssize_t result = call < script.results.size() ? script.results[call] : static_cast<ssize_t>(size);
  if (result > static_cast<ssize_t>(size)) result = static_cast<ssize_t>(size);
  if (result > 0) (void)!::write(2, bytes, static_cast<std::size_t>(result));
  // The signal arrives while the system is inside the write.
  if (call == script.signal_at) raise(script.signal_number);
  if (result < 0) {
    errno = static_cast<int>(-result);
    return -1;
  }
  return result;
}

// In the child: the write of `bytes` under the script, with the test's
// handler installed.
void write_under(const Script& scripted, const std::string& bytes) {
  script = scripted;
  platform::install_termination_handler(mark_the_end);
  platform::system_calls().write = scripted_write;
  platform::write_all(platform::standard_error(), bytes.data(), bytes.size());
}

struct DeferralCase {
  const char* why;
  std::vector<ssize_t> results;
  std::size_t signal_at;
};

TEST(PlatformTerminationDeathTest, RequestInsideAWriteWaitsUntilTheRecordIsWritten) {
  const std::string record = "     1.250     2.250\r\n";
  const DeferralCase cases[] = {
      {"a short write takes part of the record", {7}, 0},
      {"several short writes", {3, 5, 4}, 1},
      {"the write is interrupted before it takes anything", {-EINTR}, 0},
      {"a short write, then an interrupted one", {9, -EINTR}, 1},
      {"the signal comes in the call that takes the rest", {10}, 1},
      {"the signal comes in a write that takes it all at once", {}, 0},
  };
  for (int signal_number : {SIGTERM, SIGUSR2, SIGRTMIN + 1}) {
    for (const DeferralCase& c : cases) {
      SCOPED_TRACE(signal_name(signal_number) + ": " + c.why);
      EXPECT_EXIT(
          {
            write_under(Script{c.results, c.signal_at, signal_number, 0}, record);
            // Never reached: the request ends the process when the write ends.
            platform::system_calls().write = platform::real_system_calls().write;
            (void)!::write(2, " went on", 8);
            _exit(0);
          },
          ::testing::KilledBySignal(signal_number), "^     1\\.250     2\\.250\r\n ended$");
    }
  }
}

// No record is begun after the one in whose write the request came.
TEST(PlatformTerminationDeathTest, NoWriteBeginsAfterTheRequest) {
  EXPECT_EXIT(
      {
        write_under(Script{{2}, 0, SIGTERM, 0}, "first\r\n");
        platform::write_all(platform::standard_error(), "second\r\n", 8);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^first\r\n ended$");
  // Outside a write the request is acted on at once.
  EXPECT_EXIT(
      {
        platform::install_termination_handler(mark_the_end);
        raise(SIGTERM);
        platform::write_all(platform::standard_error(), "first\r\n", 7);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^ ended$");
}

// A write that fails ends the write too: the request is acted on then.
TEST(PlatformTerminationDeathTest, RequestInsideAWriteThatFails) {
  EXPECT_EXIT(
      {
        write_under(Script{{4, -ENOSPC}, 0, SIGTERM, 0}, "0123456789");
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^0123 ended$");
}

// ---------------------------------------------------------------------------
// A record of a file is whole on disk, or cut back, before a request or a
// console event acts

// The scripted writes to the file (descriptors above 2; the standard streams
// are written as they are), as in Script, where a taken part is written to
// the file itself.
Script file_script;

ssize_t scripted_file_write(int fd, const void* bytes, size_t size) {
  if (fd <= 2) return platform::real_system_calls().write(fd, bytes, size);
  const std::size_t call = file_script.call++;
  ssize_t result = call < file_script.results.size() ? file_script.results[call] : static_cast<ssize_t>(size);
  if (result > static_cast<ssize_t>(size)) result = static_cast<ssize_t>(size);
  if (result > 0) result = platform::real_system_calls().write(fd, bytes, static_cast<std::size_t>(result));
  if (call == file_script.signal_at) raise(file_script.signal_number);
  if (result < 0) {
    errno = static_cast<int>(-result);
    return -1;
  }
  return result;
}

struct FileRecordCase {
  const char* why;
  int signal_number;              // a termination request, or the console event's SIGINT
  const char* print_file_before;  // the FOR_PRINT file's content before the run; nullptr: a new unit 8
  // The scripted writes: those of the second record of unit 8 (the first is
  // written whole), or of the first record of the FOR_PRINT file.
  std::vector<ssize_t> results;
  std::size_t signal_at;
};

// In the child: the first record is written whole, then the second under
// the script; or, for a FOR_PRINT file, the first under it. Never returns:
// the request ends the process at the record's end.
void write_records_under(const FileRecordCase& c, const std::string& path) {
  platform::install_termination_handler(mark_the_end);
  platform::install_console_event_handler([](int event) {
    mark_the_end();
    platform::end_after_console_event(event);
  });
  char record[64];
  std::memcpy(record, "first", 5);
  if (c.print_file_before != nullptr) {
    setenv("FOR_PRINT", path.c_str(), 1);
    file_script = Script{c.results, c.signal_at, c.signal_number, 0};
    platform::system_calls().write = scripted_file_write;
    textio::write_record(textio::unit_connected_at_first_use(textio::console_output_unit), record, 5);
  } else {
    textio::open_named_file(textio::output_file_unit, path.c_str(), path.size(),
                            textio::FileStatus::new_file);
    textio::Unit& unit = textio::unit_connected_at_first_use(textio::output_file_unit);
    textio::write_record(unit, record, 5);
    file_script = Script{c.results, c.signal_at, c.signal_number, 0};
    platform::system_calls().write = scripted_file_write;
    std::memcpy(record, "second", 6);
    textio::write_record(unit, record, 6);
  }
  _exit(0);
}

TEST(TextioTerminationDeathTest, RequestWaitsUntilTheRecordIsWholeOrCutBack) {
  test_support::TempDir directory;
  const FileRecordCase cases[] = {
      {"the write takes part of the record, then the disk is full", SIGTERM, nullptr, {3, -ENOSPC}, 0},
      {"the request comes in the write that fails", SIGTERM, nullptr, {3, -ENOSPC}, 1},
      {"a short write, then one that takes the rest", SIGTERM, nullptr, {3}, 0},
      // The cut after the first record of a file that held more before.
      {"the first record of a longer file", SIGTERM, "an older line, longer than the record\n", {}, 0},
      // A console event waits as a request does.
      {"control-C in a write that takes part of the record", SIGINT, nullptr, {3, -ENOSPC}, 0},
      {"control-C in the first record of a longer file",
       SIGINT,
       "an older line, longer than the record\n",
       {},
       0},
  };
  int number = 0;
  for (const FileRecordCase& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = directory.file("rows-" + std::to_string(++number));
    if (c.print_file_before != nullptr)
      directory.write("rows-" + std::to_string(number), c.print_file_before);
    const bool fails = !c.results.empty() && c.results.back() < 0;
    EXPECT_EXIT(write_records_under(c, path), ::testing::KilledBySignal(c.signal_number), "^ ended$");
    EXPECT_EQ(test_support::file_contents(path),
              c.print_file_before != nullptr || fails ? "first\r\n" : "first\r\nsecond\r\n");
  }
}

// ---------------------------------------------------------------------------
// Through the diagnostics: no report, and the signal's own end

TEST(DiagnosticsTerminationDeathTest, RequestEndsTheRunWithoutAReport) {
  test_support::TempDir directory;
  const std::string log = directory.file("report.log");
  for (int signal_number : {SIGTERM, SIGXCPU, SIGRTMIN}) {
    SCOPED_TRACE(signal_name(signal_number));
    EXPECT_EXIT(
        {
          setenv("FOR_DIAGNOSTIC_LOG_FILE", log.c_str(), 1);
          diagnostics::start_diagnostics();
          raise(signal_number);
          _exit(0);
        },
        ::testing::KilledBySignal(signal_number), "^$");
    EXPECT_EQ(access(log.c_str(), F_OK), -1) << "nothing logged";
  }
}

}  // namespace
