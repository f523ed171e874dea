// The table of powers of ten of the decimal-to-binary conversion, apart so
// that its proof (every entry checked with exact arithmetic) reads the same
// table the conversion does.
#pragma once

#include <array>

namespace textio {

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
