// How the POSIX back end tells a stack overflow from another invalid access,
// as a pure function of the fault, so that each of its two signs can be
// checked with chosen addresses. Used by platform/posix.cpp only.
#pragma once

#include <cstdint>

namespace platform::posix {

// A stack overflow faults at an address just below the lowest address the
// stack may take: within the system's guard gap (256 pages on Linux) or a
// large frame's reach beyond it.
inline constexpr std::uintptr_t stack_guard_distance = 1024 * 1024 + 64 * 1024;

// A stack overflow is recognised by either of two signs: the fault address
// lies at the lowest address the stack may take (`stack_lowest`, 0 when it
// is not known), or near the interrupted stack pointer `sp` (0 when it is
// not known). No other access faults there: the stack is mapped around a
// stack pointer that is still within it, so a fault near it means the
// pointer has left the stack (a push or call below the limit, or a frame so
// large that its own slots lie beyond it).
constexpr bool is_stack_overflow_fault(std::uintptr_t address, std::uintptr_t sp,
                                       std::uintptr_t stack_lowest) {
  if (stack_lowest != 0) {
    std::uintptr_t from = stack_lowest > stack_guard_distance ? stack_lowest - stack_guard_distance : 0;
    if (address >= from && address < stack_lowest + 64 * 1024) return true;
  }
  if (sp == 0) return false;
  std::uintptr_t distance = address >= sp ? address - sp : sp - address;
  return distance <= stack_guard_distance;
}

}  // namespace platform::posix
