// A recursion that never ends by itself, 4 KiB of stack a level, for the
// tests that overflow the stack on purpose.
#pragma once

namespace test_support {

[[gnu::noinline]] inline int overflow_the_stack(volatile int* depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(*depth);
  *depth = *depth + 1;
  if (*depth < 0) return pad[0];
  return overflow_the_stack(depth) + pad[0];
}

}  // namespace test_support
