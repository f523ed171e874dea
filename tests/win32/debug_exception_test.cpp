// The debug exception on the Win32 back end: with FOR_GENERATE_DEBUG_EXCEPTION
// a severe report gives way to STATUS_NONCONTINUABLE_EXCEPTION, raised with
// RaiseException; the fault reporter takes it when nothing else does and
// reports it as 169, with the whole status 0xC00000A9, also when it is
// raised while a processor fault is being reported (on the reporter's own
// thread). With FOR_IGNORE_EXCEPTIONS it is left to the system, and the
// process ends with the exception's code.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/faults.h"
#include "diagnostics/report.h"
#include "diagnostics/status.h"
#include "platform/platform.h"

namespace {

[[gnu::noinline]] void write_at_16() {
  volatile std::uintptr_t where = 16;
  *reinterpret_cast<volatile int*>(where) = 1;
}

[[gnu::noinline]] void index_check_fails() { platform::raise_fault(platform::FaultKind::array_bounds); }

[[gnu::noinline]] void missing_input() {
  const diagnostics::MessageArguments unit{7, "C:\\data.txt", 0};
  diagnostics::report_io_failure(diagnostics::message::file_not_found, unit);
}

// gtest reads the child's error stream in text mode, and its simple
// expressions have no repetition counts: the carriage returns are allowed
// for, not counted (the bytes themselves are checked by the end-to-end
// tables).
constexpr const char* line_169 =
    "^forrtl: severe \\(169\\): Program Exception - noncontinuable exception\r*\nImage  ";

TEST(Win32DebugExceptionDeathTest, ExceptionInPlaceOfAReportEndsWith169OrItsCode) {
  const struct {
    const char* what;
    void (*failure)();
    const char* ignore;  // the FOR_IGNORE_EXCEPTIONS setting
    DWORD status;
    const char* shown;
  } cases[] = {
      {"a failed open", missing_input, "FOR_IGNORE_EXCEPTIONS=0", 0xC00000A9u, line_169},
      {"a failed open, exceptions left to the system", missing_input, "FOR_IGNORE_EXCEPTIONS=1", 0xC0000025u,
       "^$"},
      {"a failed index check", index_check_fails, "FOR_IGNORE_EXCEPTIONS=0", 0xC00000A9u, line_169},
      {"an access violation", write_at_16, "FOR_IGNORE_EXCEPTIONS=0", 0xC00000A9u, line_169},
      // A fault left to the system is never reported, so no exception is
      // raised for its report.
      {"a failed index check, exceptions left to the system", index_check_fails, "FOR_IGNORE_EXCEPTIONS=1",
       0xC000008Cu, "^$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          _putenv("FOR_GENERATE_DEBUG_EXCEPTION=yes");
          _putenv(c.ignore);
          diagnostics::start_diagnostics();
          c.failure();
        },
        ::testing::ExitedWithCode(static_cast<int>(c.status)), c.shown);
  }
}

// With FOR__IS_DEBUGGER_PRESENT the exception is not raised: the report is
// written as 169 and followed by the debugger break, which without a
// debugger ends the process with the breakpoint's code.
TEST(Win32DebugExceptionDeathTest, DebuggerPresentKeepsTheReportAndTheBreak) {
  EXPECT_EXIT(
      {
        _putenv("FOR_GENERATE_DEBUG_EXCEPTION=yes");
        _putenv("FOR__IS_DEBUGGER_PRESENT=yes");
        diagnostics::start_diagnostics();
        missing_input();
      },
      ::testing::ExitedWithCode(static_cast<int>(0x80000003u)), line_169);
}

}  // namespace
