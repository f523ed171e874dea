// The two signs by which the fault reporter tells a stack overflow from
// another invalid access, each one alone: a fault at the stack's limit with
// the stack pointer elsewhere, and a fault near the stack pointer far from
// the limit, with the edges of both reaches.
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/stack_overflow.h"

namespace {

using platform::posix::is_stack_overflow_fault;
using platform::posix::stack_guard_distance;

TEST(PlatformStackOverflow, EachSignAlone) {
  // A stack whose limit lies far from the stack pointers below, and stack
  // pointers far from that limit.
  constexpr std::uintptr_t limit = std::uintptr_t{0x7f0000000000};
  constexpr std::uintptr_t far_sp = std::uintptr_t{0x10000000};
  constexpr std::uintptr_t page = 4096;
  constexpr std::uintptr_t above_limit = 64 * 1024;  // a frame's reach into the stack's last part
  struct Case {
    const char* why;
    std::uintptr_t address, sp, stack_lowest;
    bool overflow;
  };
  const Case cases[] = {
      // The limit alone: the stack pointer lies far away, or is not known.
      {"a page below the limit", limit - page, far_sp, limit, true},
      {"at the limit itself", limit, far_sp, limit, true},
      {"the lowest address of the guard reach", limit - stack_guard_distance, far_sp, limit, true},
      {"just below the guard reach", limit - stack_guard_distance - 1, far_sp, limit, false},
      {"the last address above the limit that counts", limit + above_limit - 1, far_sp, limit, true},
      {"the first address above the limit that does not", limit + above_limit, far_sp, limit, false},
      {"at the limit, no stack pointer known", limit - page, 0, limit, true},
      {"a limit closer to 0 than the guard reach", 0, far_sp, page, true},
      // The stack pointer alone: the limit lies far away, or is not known.
      {"just below the stack pointer", far_sp - 8, far_sp, limit, true},
      {"at the stack pointer", far_sp, far_sp, limit, true},
      {"the guard reach below the stack pointer", far_sp - stack_guard_distance, far_sp, limit, true},
      {"beyond the guard reach below it", far_sp - stack_guard_distance - 1, far_sp, limit, false},
      {"the guard reach above the stack pointer", far_sp + stack_guard_distance, far_sp, limit, true},
      {"beyond the guard reach above it", far_sp + stack_guard_distance + 1, far_sp, limit, false},
      {"near the stack pointer, no limit known", far_sp - page, far_sp, 0, true},
      // Neither sign.
      {"far from both", 0x50000000, far_sp, limit, false},
      {"a null access with neither known", 0, 0, 0, false},
      {"far from the stack pointer, no limit known", 0x50000000, far_sp, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_stack_overflow_fault(c.address, c.sp, c.stack_lowest), c.overflow);
  }
}

}  // namespace
