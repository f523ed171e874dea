// Eight characters at a time: where a run of digits ends within a word and
// the value of the digits before that point. The conversion reads every
// value's digits this way.
//
// Inline, like characters.h: each helper is a few instructions inside the
// loop over a value's digits, where a call would cost more than the work.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace textio {

// Eight characters as one little-endian word, the first in the low byte.
inline std::uint64_t load_eight(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The high bit of every byte of `word` that is not a digit, exact up to and
// including the lowest such byte: below '0' the byte less '0' has its high
// bit set, above '9' that difference plus 0x76 has; no borrow or carry
// reaches the lowest non-digit from the digits below it.
inline std::uint64_t non_digit_flags(std::uint64_t word) {
  const std::uint64_t values = word - 0x3030303030303030u;
  return (values | (values + 0x7676767676767676u)) & 0x8080808080808080u;
}

// The index of the lowest flagged byte, 8 when none is: the number of
// digits at the start of the word.
inline int leading_digits(std::uint64_t flags) { return flags == 0 ? 8 : std::countr_zero(flags) >> 3; }

// The value of eight digit values, one a byte, the first (most significant)
// in the low byte: pairs, then fours, then the eight. Fewer digits are moved
// to the top of the word first, with zeros below them.
inline std::uint32_t digits_value(std::uint64_t digits) {
  digits = digits * 10 + (digits >> 8);
  constexpr std::uint64_t lanes = 0x000000FF000000FFu;
  constexpr std::uint64_t high_pairs = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t low_pairs = 1 + (std::uint64_t{10000} << 32);
  return static_cast<std::uint32_t>(((digits & lanes) * high_pairs + ((digits >> 16) & lanes) * low_pairs) >>
                                    32);
}

}  // namespace textio
