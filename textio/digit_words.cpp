// The word-at-a-time digit helpers of digit_words.h.
#include "textio/digit_words.h"

#include <bit>
#include <cstring>

namespace textio {

std::uint64_t load_eight(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Below '0' the byte less '0' has its high bit set, above '9' that
// difference plus 0x76 has; no borrow or carry reaches the lowest non-digit
// from the digits below it.
std::uint64_t non_digit_flags(std::uint64_t word) {
  const std::uint64_t values = word - 0x3030303030303030u;
  return (values | (values + 0x7676767676767676u)) & 0x8080808080808080u;
}

int leading_digits(std::uint64_t flags) { return flags == 0 ? 8 : std::countr_zero(flags) >> 3; }

// Pairs, then fours, then the eight.
std::uint32_t digits_value(std::uint64_t digits) {
  digits = digits * 10 + (digits >> 8);
  constexpr std::uint64_t lanes = 0x000000FF000000FFu;
  constexpr std::uint64_t high_pairs = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t low_pairs = 1 + (std::uint64_t{10000} << 32);
  return static_cast<std::uint32_t>(((digits & lanes) * high_pairs + ((digits >> 16) & lanes) * low_pairs) >>
                                    32);
}

}  // namespace textio
