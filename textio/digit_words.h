// Eight characters at a time: where a run of digits ends within a word and
// the value of the digits before that point. The conversion reads every
// value's digits this way.
#pragma once

#include <cstdint>

namespace textio {

// Eight characters as one little-endian word, the first in the low byte.
std::uint64_t load_eight(const char* p);

// The high bit of every byte of `word` that is not a digit, exact up to and
// including the lowest such byte.
std::uint64_t non_digit_flags(std::uint64_t word);

// The index of the lowest flagged byte, 8 when none is: the number of
// digits at the start of the word.
int leading_digits(std::uint64_t flags);

// The value of eight digit values, one a byte, the first (most significant)
// in the low byte. Fewer digits are moved to the top of the word first, with
// zeros below them.
std::uint32_t digits_value(std::uint64_t digits);

}  // namespace textio
