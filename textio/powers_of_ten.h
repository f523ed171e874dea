// The tables of powers of ten: the exact 64-bit ones that scale the digits
// of a token and of a fixed-point field, and the doubles of the
// decimal-to-binary conversion, apart so that its proof (every entry
// checked with exact arithmetic) reads the same table the conversion does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace textio {

// 10^k for k = 0 .. 19, entry k: every power of ten that 64 bits hold. A
// plain array: read through std::array, the value scan takes more
// instructions (bench/count-instructions).
inline constexpr std::uint64_t pow10_exact[] = {
    1,
    10,
    100,
    1000,
    10000,
    100000,
    1000000,
    10000000,
    100000000,
    1000000000,
    10000000000,
    100000000000,
    1000000000000,
    10000000000000,
    100000000000000,
    1000000000000000,
    10000000000000000,
    100000000000000000,
    1000000000000000000,
    10000000000000000000u,
};
static_assert(
    [] {
      for (std::size_t k = 1; k < std::size(pow10_exact); ++k) {
        if (pow10_exact[k] != pow10_exact[k - 1] * 10) return false;
      }
      return true;
    }(),
    "each entry ten times the one before");

// The double nearest to 10^k for k = pow10_first .. pow10_last, entry
// k - pow10_first.
inline constexpr int pow10_first = -46;
inline constexpr int pow10_last = 308;
extern const std::array<double, pow10_last - pow10_first + 1> pow10_nearest;

// The doubles nearest to 10^-66 and 10^-85: 10^k for k in -66 .. -47 is
// 10^(k+66) * 10^-66, for k in -72 .. -67 it is 10^(k+85) * 10^-85.
inline constexpr double pow10_minus_66 = 0x1.af5bf109550f2p-220;
inline constexpr double pow10_minus_85 = 0x1.8ddbcc7f40ba6p-283;

}  // namespace textio
