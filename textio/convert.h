// Conversion of a numeric token into the two item kinds. Pure functions over
// the token's characters; the caller turns a failure into diagnostic 64.
//
// A token reaching these functions has passed the value scan: it holds only
// digits, "+", "-", "." and the exponent letters E e D d Q q, at most one
// ".", and does not end while a digit is still needed.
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

// A token into an integer_item. Integer-form tokens (no "." and no exponent
// letter) give their decimal value, which must lie in the 32-bit range; a
// sign anywhere but at the start fails. Other tokens are read as a real,
// converted to double, truncated toward zero to 64 bits (beyond that range:
// INT64_MIN) and their low 32 bits kept.
IntegerConversion convert_integer_token(std::string_view token);

// A repeat count (the characters before "*"): integer-form only; a "." or an
// exponent letter fails, and so does a value outside the 32-bit range.
IntegerConversion convert_repeat_count(std::string_view text);

// A token into a real_item (binary32), by the decimal-to-binary steps:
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
