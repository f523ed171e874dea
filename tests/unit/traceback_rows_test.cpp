// The rows of a real traceback, read back from the log of a report: each row
// is a frame of the walk, in the walk's order from the reporting code
// outward, and a walk that faults shows the frames it found and no more.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/faults.h"
#include "diagnostics/report.h"
#include "diagnostics/status.h"
#include "platform/platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/traceback_rows.h"

namespace {

namespace message = diagnostics::message;

const diagnostics::MessageArguments missing_input{7, "/home/user/data.txt", 0};

using test_support::expect_real_frames;
using test_support::table_rows;

// The image and PC columns of a row (27 characters), for a code address: the
// module's file name cut or padded to 17, two blanks and the offset within
// the module in 8 upper-case hexadecimal digits; outside every module
// "Unknown" and the address's own low 32 bits.
std::string image_and_pc(const void* address) {
  platform::ModuleAddress module{};
  const bool known = platform::describe_address(address, module);
  std::string name = known ? module.file_name : "Unknown";
  name.resize(17, ' ');
  std::uintptr_t value = known ? module.offset : reinterpret_cast<std::uintptr_t>(address);
  std::string digits(8, '0');
  for (std::size_t i = 8; i-- > 0; value >>= 4) digits[i] = "0123456789ABCDEF"[value & 0xF];
  return name + "  " + digits;
}

// A directory for the log and the standard output of the child.
class TracebackRowsDeathTest : public ::testing::Test {
 protected:
  test_support::TempDir directory;
  const std::string log_ = directory.file("report.log");
  const std::string walk_ = directory.file("walk");

  void child_setup() const {
    setenv("FOR_DIAGNOSTIC_LOG_FILE", log_.c_str(), 1);
    int out = open(directory.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, 1);
  }
};

// The walk of a reporting function, taken just before its report, from the
// function's caller on (the frame of the return address of the function):
// the image and PC columns of the rows, one per line.
std::string walk_file;

[[gnu::noinline]] void report_after_own_walk() {
  void* frames[64];
  const int found = platform::capture_stack(frames, 64);
  const void* const caller = __builtin_return_address(0);
  std::string rows;
  int first = 0;
  while (first < found && frames[first] != caller) ++first;
  for (int i = first; i < found; ++i) rows += image_and_pc(frames[i]) + "\n";
  int fd = open(walk_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, rows.data(), rows.size()) != static_cast<ssize_t>(rows.size())) _exit(1);
  close(fd);
  diagnostics::report_io_failure(message::file_not_found, missing_input);
  asm volatile("");  // no tail call: this frame stays on the stack
}

// The report's walk goes from the reporting code outward through the same
// callers as the reporting function's own walk: the rows end with the
// frames of that walk beyond the function, in the same order. From a thread
// of its own, so that the whole walk fits in the 20 rows.
TEST_F(TracebackRowsDeathTest, RowsGoOutwardThroughTheCallers) {
  walk_file = walk_;
  EXPECT_EXIT(
      {
        child_setup();
        std::thread reporter(report_after_own_walk);
        reporter.join();
      },
      ::testing::ExitedWithCode(29), "");
  const std::vector<std::string> rows = table_rows(test_support::file_contents(log_));
  expect_real_frames(rows);
  std::vector<std::string> walk;
  const std::string walked = test_support::file_contents(walk_);
  for (std::size_t start = 0, end; (end = walked.find('\n', start)) != std::string::npos; start = end + 1) {
    walk.push_back(walked.substr(start, end - start));
  }
  ASSERT_GE(walk.size(), 2u) << "the caller's frame is not in the function's own walk";
  ASSERT_LT(rows.size(), 20u) << "the walk was cut at the row limit";
  // The frames in common at the outer end.
  std::size_t common = 0;
  while (common < rows.size() && common < walk.size() &&
         rows[rows.size() - 1 - common].substr(0, 27) == walk[walk.size() - 1 - common]) {
    ++common;
  }
  EXPECT_EQ(common, walk.size()) << "report rows:\n"
                                 << test_support::file_contents(log_) << "own walk:\n"
                                 << walked;
  EXPECT_GT(rows.size(), common) << "the report's own frames come first";
}

#if defined(__x86_64__) || defined(__aarch64__)
// Calls `function` from a frame whose unwind rule puts the caller's frame at
// address 16, so that a walk through it faults. The label marks the return
// address of the call, the last frame that such a walk can find.
extern "C" void traceback_test_call_under_broken_frame(void (*function)());
extern "C" const char traceback_test_broken_frame_return[];
#if defined(__x86_64__)
asm(R"(
  .text
  .globl traceback_test_call_under_broken_frame
  .globl traceback_test_broken_frame_return
  .type traceback_test_call_under_broken_frame, @function
traceback_test_call_under_broken_frame:
  .cfi_startproc
  pushq %r12
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r12, 0
  movq $16, %r12
  .cfi_def_cfa %r12, 16
  call *%rdi
traceback_test_broken_frame_return:
  ud2
  .cfi_endproc
  .size traceback_test_call_under_broken_frame, .-traceback_test_call_under_broken_frame
)");
#else
asm(R"(
  .text
  .globl traceback_test_call_under_broken_frame
  .globl traceback_test_broken_frame_return
  .type traceback_test_call_under_broken_frame, %function
traceback_test_call_under_broken_frame:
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
traceback_test_broken_frame_return:
  brk #0
  .cfi_endproc
  .size traceback_test_call_under_broken_frame, .-traceback_test_call_under_broken_frame
)");
#endif

// A walk that faults ends the table with the frames found before the fault:
// the last row is the call in the broken frame, and the abnormal-end line
// follows the note. The run still ends with the report's own status, not by
// the fault, and nothing reaches standard output: the line feed written there
// belongs to a walk that ran out of frames by itself.
TEST_F(TracebackRowsDeathTest, WalkThatFaultsShowsTheFramesFoundAndNoMore) {
  EXPECT_EXIT(
      {
        child_setup();
        diagnostics::start_diagnostics();
        traceback_test_call_under_broken_frame(
            [] { diagnostics::report_io_failure(message::file_not_found, missing_input); });
      },
      ::testing::ExitedWithCode(29),
      "^forrtl: severe \\(29\\): file not found, unit 7, file /home/user/data\\.txt\r\r\nImage  ");
  EXPECT_EQ(test_support::file_contents(directory.file("stdout")), "") << "the walk did not end by itself";
  const std::string log = test_support::file_contents(log_);
  const std::vector<std::string> rows = table_rows(log);
  expect_real_frames(rows);
  ASSERT_GE(rows.size(), 2u) << log;
  EXPECT_LT(rows.size(), 20u) << log;
  EXPECT_EQ(rows.back().substr(0, 27), image_and_pc(traceback_test_broken_frame_return)) << log;
  const std::string abnormal = "\r\nStack trace terminated abnormally.\r\n";
  ASSERT_GE(log.size(), abnormal.size());
  EXPECT_EQ(log.substr(log.size() - abnormal.size()), abnormal) << log;
}
#endif

}  // namespace
