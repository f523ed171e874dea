// Numeric tokens: the value scan's character check of a token and its
// conversion into the two item kinds, read in one walk over its characters.
// Pure functions; the caller turns a failed check into diagnostic 59 and a
// failed conversion into diagnostic 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace textio {

struct IntegerConversion {
  bool ok;  // false: input conversion error (64)
  std::int32_t value;
};

struct RealConversion {
  bool ok;  // false: input conversion error (64)
  float value;
};

// A numeric token read from `begin` for an item, in one walk: the character
// check of the value scan, the real grammar's reading of the same characters
// and the conversion. The token runs to a blank, tab, ",", "/", ")" or
// `end`; a "*" also ends it and belongs to it, and makes it a repeat count,
// which is checked but not converted. It is invalid if it holds any other
// character, two signs without a digit between them, a second ".", an
// exponent letter while a digit is needed or after another one, or ends
// while a digit is needed; the walk stops at the first such fault.
enum class TokenOutcome : std::uint8_t {
  invalid,            // the check failed: syntax error (59)
  repeat_count,       // a "*" ended it
  value,              // converted
  conversion_failure  // input conversion error (64)
};
template <typename Value>
struct ItemToken {
  Value value;  // when the outcome is `value`
  TokenOutcome outcome;
  std::size_t length;  // its characters, without the "*" (unless invalid)
};
// A real_item token is read by read_real_token (real_token.h).
// An integer_item token: converted as convert_integer_token converts it.
ItemToken<std::int32_t> read_integer_token(const char* begin, const char* end);

// A token (valid, as a whole) into an integer_item. Integer-form tokens (no "." and no exponent
// letter) give their decimal value, which must lie in the 32-bit range; a
// sign anywhere but at the start fails. Other tokens are read as a real,
// converted to double, truncated toward zero to 64 bits (beyond that range:
// INT64_MIN) and their low 32 bits kept.
IntegerConversion convert_integer_token(std::string_view token);

// A repeat count (the characters before "*"): integer-form only; a "." or an
// exponent letter fails, and so does a value outside the 32-bit range.
IntegerConversion convert_repeat_count(std::string_view text);

// A token (a valid one, all of it: the characters between the scan's ends)
// into a real_item (binary32), by the decimal-to-binary steps:
// 27 significant digits, M in groups of 9, the power of ten P, V = M * P,
// then the overflow, normal, subnormal and underflow ranges.
RealConversion convert_real_token(std::string_view token);

// The double V = M * P of those steps for a token, before the binary32
// ranges are applied; also the path of integer_item's real-form tokens.
// ok is false when the token fails the real grammar, or when its value lies
// beyond the double range (only possible for integer_item's path).
struct DoubleConversion {
  bool ok;
  double value;
};
DoubleConversion convert_to_double(std::string_view token);

// The powers of ten that scale M: entry i of `nearest` is the double nearest
// to 10^(first_exponent + i); minus_66 and minus_85 are the doubles nearest
// to 10^-66 and 10^-85, the second factors of the lowest powers. Exposed so
// that every entry can be checked against exact arithmetic.
struct PowerOfTenTable {
  int first_exponent;
  std::span<const double> nearest;
  double minus_66;
  double minus_85;
};
PowerOfTenTable power_of_ten_table();

}  // namespace textio
