// The stack walk of the traceback on 64-bit ARM, through a frame whose
// unwind rule puts the caller's frame at an address that cannot be read: the
// walk faults, and the table ends with its abnormal-end line instead of the
// process ending by the fault.
#if defined(__aarch64__)

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "diagnostics/faults.h"
#include "diagnostics/report.h"
#include "diagnostics/status.h"
#include "tests/support/temp_dir.h"

// Calls `function` from a frame whose unwind rule takes the canonical frame
// address from x19, set to 16: the saved x29 and x30 then lie at addresses 0
// and 8.
extern "C" void walk_test_call_under_broken_frame(void (*function)());
asm(R"(
  .text
  .globl walk_test_call_under_broken_frame
  .type walk_test_call_under_broken_frame, %function
walk_test_call_under_broken_frame:
  .cfi_startproc
  stp x29, x30, [sp, #-32]!
  .cfi_def_cfa_offset 32
  .cfi_offset 29, -32
  .cfi_offset 30, -24
  str x19, [sp, #16]
  .cfi_offset 19, -16
  mov x19, #16
  .cfi_def_cfa 19, 16
  blr x0
  brk #0
  .cfi_endproc
  .size walk_test_call_under_broken_frame, .-walk_test_call_under_broken_frame
)");

namespace {

TEST(WalkAarch64DeathTest, WalkThatFaultsEndsTheTableAbnormally) {
  char pattern[] = "/tmp/walk_aarch64_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string log = dir + "/log";
  const std::string out = dir + "/stdout";
  EXPECT_EXIT(
      {
        setenv("FOR_DIAGNOSTIC_LOG_FILE", log.c_str(), 1);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, 1);
        diagnostics::start_diagnostics();
        walk_test_call_under_broken_frame(
            [] { diagnostics::report_condition(diagnostics::message::insufficient_memory); });
      },
      ::testing::ExitedWithCode(41), "^forrtl: severe \\(41\\): insufficient virtual memory\r\r\nImage  ");
  const std::string written = test_support::file_contents(log);
  const std::string abnormal = "\r\nStack trace terminated abnormally.\r\n";
  ASSERT_GE(written.size(), abnormal.size()) << written;
  EXPECT_EQ(written.substr(written.size() - abnormal.size()), abnormal) << written;
  EXPECT_EQ(test_support::file_contents(out), "") << "the walk did not end by itself";
  unlink(log.c_str());
  unlink(out.c_str());
  rmdir(dir.c_str());
}

}  // namespace

#endif
