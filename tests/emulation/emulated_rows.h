// Rows of a table that qemu-user cannot carry, for the test programs of a
// build that runs under it: such a row is skipped with its reason printed
// (tests/emulation/skipped-cases lists them after the run), never silently.
// Whole cases are skipped by skips.cpp instead. In a native build, and under
// Wine, no row is skipped here. Every reason is a fault of the emulator, not
// of the tool: the same rows run and pass in the native build.
#pragma once

#include <cstdio>
#include <string_view>

#include <gtest/gtest.h>

namespace emulation {

inline constexpr std::string_view qemu_signal_line =
    "when the emulated program ends by the default action of a signal that dumps core, the emulator "
    "writes its own line \"qemu: uncaught target signal ...\" to standard error, which the row requires "
    "to be empty";
inline constexpr std::string_view qemu_highest_real_time_signals =
    "the emulator does not carry the two highest real-time signals to the emulated program: raised there "
    "or sent from outside, they never reach it";

// True (after printing the row and the reason) when the row is skipped.
inline bool skipped_under_qemu(std::string_view row, std::string_view reason) {
#if defined(DELAY_EMBED_EMULATOR)
  constexpr std::string_view emulator = DELAY_EMBED_EMULATOR;
  if (!emulator.starts_with("qemu")) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::printf("skipped under %.*s: %s.%s: %.*s: %.*s\n", static_cast<int>(emulator.size()), emulator.data(),
              test->test_suite_name(), test->name(), static_cast<int>(row.size()), row.data(),
              static_cast<int>(reason.size()), reason.data());
  std::fflush(stdout);
  return true;
#else
  (void)row;
  (void)reason;
  return false;
#endif
}

}  // namespace emulation
