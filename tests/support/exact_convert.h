// A second conversion of numeric tokens into the two item kinds, written
// from the decimal-to-binary32 steps alone in exact integer arithmetic: slow
// and plain, sharing no code or table with the tool, so that the tests and
// the scanner fuzz target can hold the tool's conversion against it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reference {

// A token (the characters of a numeric token that passed the character
// check) into a real_item: [sign] mantissa [exponent] read whole, 27
// significant digits used, M in groups of nine, P, V = M * P, then the
// binary32 ranges. ok is false for an input conversion error: text outside
// the grammar or an overflow.
struct ExactReal {
  bool ok;
  float value;
};
ExactReal convert_real_exactly(std::string_view token);

// A token into an integer_item: an integer-form token (no "." and no
// exponent letter) by its decimal value within the 32-bit range; any other
// token by the same steps in double precision, limited by the double range
// alone, truncated toward zero to 64 bits (beyond that range INT64_MIN) and
// its low 32 bits kept.
struct ExactInteger {
  bool ok;
  std::int32_t value;
};
ExactInteger convert_integer_exactly(std::string_view token);

// The double nearest to digits * 10^exponent (digits: decimal digits, at
// least one), ties to the even significand; infinity beyond the double range.
double nearest_double(std::string_view digits, long exponent);

// significand * 2^exponent written out exactly as a token, "digits" or
// "digitsE-k".
std::string exact_decimal(std::uint64_t significand, int exponent);

}  // namespace reference
