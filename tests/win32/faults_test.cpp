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
#include "tests/unit/deep_recursion.h"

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

// The verbose dump: the first 256 bytes of the CONTEXT, whose instruction
// pointer (Rip, at offset 0xF8) is the faulting instruction of the frames.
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
      "  0000: ");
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
