// The fault reporter of the diagnostics on the Win32 back end: each kind of
// processor fault ends the run with its numbered line, its whole status and
// a traceback whose rows start at the faulting instruction; the verbose dump
// shows the saved CONTEXT.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "diagnostics/faults.h"
#include "diagnostics/report.h"
#include "platform/platform.h"
#include "tests/support/deep_recursion.h"

namespace {

[[gnu::noinline]] void write_at_16() {
  volatile std::uintptr_t where = 16;
  *reinterpret_cast<volatile int*>(where) = 1;
}

[[gnu::noinline]] void overflow() {
  volatile int depth = 0;
  test_support::overflow_the_stack(&depth);
}

[[gnu::noinline]] void illegal() { __builtin_trap(); }

[[gnu::noinline]] void raise_own_code() { RaiseException(0xE0001234u, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

[[gnu::noinline]] void index_check_fails() { platform::raise_fault(platform::FaultKind::array_bounds); }

[[gnu::noinline]] void divide_by_zero() {
  volatile int zero = 0;
  volatile int numerator = 7;
  volatile int quotient = numerator / zero;
  (void)quotient;
}

TEST(Win32FaultReportDeathTest, EachFaultEndsWithItsLineAndStatus) {
  const struct {
    const char* what;
    void (*fault)();
    std::uint32_t status;
    const char* line;  // a pattern of the whole first line and the table header
  } cases[] = {
      {"a failed index check", index_check_fails, 0xC00000A1u,
       "^forrtl: severe \\(161\\): Program Exception - array bounds exceeded\r*\nImage  "},
      {"access violation", write_at_16, 0xC000009Du,
       "^forrtl: severe \\(157\\): Program Exception - access violation\r*\nImage  "},
      {"stack overflow", overflow, 0xC00000AAu,
       "^forrtl: severe \\(170\\): Program Exception - stack overflow\r*\nImage  "},
      {"illegal instruction", illegal, 0xC00000A8u,
       "^forrtl: severe \\(168\\): Program Exception - illegal instruction\r*\nImage  "},
      {"a code raised by the program", raise_own_code, 0xC00000ACu,
       "^forrtl: severe \\(172\\): Program Exception - exception code = 0xe0001234 "
       "\\(-536866252\\)\r*\nImage  "},
      {"integer division by zero", divide_by_zero, 0xC00000ACu,
       "^forrtl: severe \\(172\\): Program Exception - exception code = 0xc0000094 \\(-1073741676\\)\r*\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          diagnostics::start_diagnostics();
          c.fault();
        },
        ::testing::ExitedWithCode(static_cast<int>(c.status)), c.line);
  }
}

// gtest reads the child's error stream in text mode: the patterns allow for
// its carriage returns to be taken away (the bytes themselves are checked by
// tool_test.cpp and by the end-to-end tables).

// The verbose dump: the general registers of the saved CONTEXT by name,
// three to a line, from RAX to EFLAGS (gtest's simple expressions on this
// system have no repetition counts, so the digits are matched as a word).
TEST(Win32FaultReportDeathTest, VerboseDumpShowsTheSavedContext) {
  EXPECT_EXIT(
      {
        _putenv("FOR_ENABLE_VERBOSE_STACK_TRACE=1");
        diagnostics::start_diagnostics();
        write_at_16();
      },
      ::testing::ExitedWithCode(static_cast<int>(0xC000009Du)),
      "^forrtl: severe \\(157\\): Program Exception - access violation\r*\n"
      "Hex Dump Of Exception Record Context Information:\r*\n"
      "  RAX    \\w+  RBX    \\w+  RCX    \\w+\r*\n"
      "  RDX    \\w+  RSI    \\w+  RDI    \\w+\r*\n"
      "  RBP    \\w+  RSP    \\w+  R8     \\w+\r*\n"
      "  R9     \\w+  R10    \\w+  R11    \\w+\r*\n"
      "  R12    \\w+  R13    \\w+  R14    \\w+\r*\n"
      "  R15    \\w+  RIP    \\w+  EFLAGS \\w+\r*\n\r*\n"
      "Traceback symbolic or hex stack dump follows:\r*\n"
      "--------- Frame # 1\r*\n  Image unit_tests\\.exe  Offset ");
}

// The switch FOR_NOERROR_DIALOGS is what turns the system's error dialogs
// off at start-up.
TEST(Win32FaultReportDeathTest, ErrorDialogsFollowTheSwitch) {
  constexpr UINT boxes = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
  for (const char* setting : {"FOR_NOERROR_DIALOGS=yes", "FOR_NOERROR_DIALOGS=0"}) {
    SCOPED_TRACE(setting);
    const bool on = std::strcmp(setting, "FOR_NOERROR_DIALOGS=yes") == 0;
    EXPECT_EXIT(
        {
          SetErrorMode(0);
          _putenv(setting);
          diagnostics::start_diagnostics();
          ExitProcess((GetErrorMode() & boxes) == boxes ? 3 : 4);
        },
        ::testing::ExitedWithCode(on ? 3 : 4), "");
  }
}

// The operating-system line holds the system's text for its code, or, for
// a code the system has no text for, that code in decimal.
TEST(Win32FaultReport, OperatingSystemLineOfNativeCodes) {
  char line[600];
  std::string shown(line, diagnostics::format_os_line(line, sizeof line, ERROR_SHARING_VIOLATION));
  EXPECT_EQ(shown.substr(0, 8), "forrtl: ");
  EXPECT_GT(shown.size(), 8u + 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\r\r\n");
  EXPECT_EQ(shown.find("FormatMessage failed"), std::string::npos) << shown;
  shown.assign(line, diagnostics::format_os_line(line, sizeof line, 0x2000BEEF));
  EXPECT_EQ(shown, "forrtl: FormatMessage failed for sysmem message number 536919791\r\r\n");
}

// The rows of the table: the first is the faulting function in the test
// program, named with its ".exe"; none of the stray entries after the start
// of the thread becomes a row.
TEST(Win32FaultReportDeathTest, TracebackStartsAtTheFaultInTheExecutable) {
  EXPECT_EXIT(
      {
        diagnostics::start_diagnostics();
        write_at_16();
      },
      ::testing::ExitedWithCode(static_cast<int>(0xC000009Du)),
      "\nImage              PC        Routine            Line        Source             \r*\n"
      "unit_tests\\.exe     \\w+  Unknown               Unknown  Unknown\r*\n");
}

}  // namespace

namespace {

// After a stack overflow the walk goes from the fault through the frames of
// the recursion (the fault lies in the stack probe, a routine without
// unwind data).
TEST(Win32FaultReportDeathTest, StackOverflowTracebackShowsTheRecursion) {
  EXPECT_EXIT(
      {
        diagnostics::start_diagnostics();
        overflow();
      },
      ::testing::ExitedWithCode(static_cast<int>(0xC00000AAu)),
      "stack overflow\r*\nImage .*\nunit_tests\\.exe .*\nunit_tests\\.exe .*\nunit_tests\\.exe .*\n"
      "unit_tests\\.exe ");
}

}  // namespace
