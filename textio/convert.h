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

// A token's digits as the real grammar reads them, [sign] mantissa
// [exponent] (step 2 of the real steps below).
struct DecimalDigits {
  bool negative;
  // The exponent has five or more digits after its leading zeros; its value
  // is then never formed.
  bool exponent_long;
  bool exponent_negative;
  std::int32_t exponent;         // E, when !exponent_long
  std::int64_t significant;      // n: digits from the first non-zero one
  std::int64_t fraction_digits;  // F: digits after the ".", zeros included
  std::uint32_t groups[3];       // the used digits (up to 27), nine to a group
  std::string_view mantissa;     // for the exact double-limit comparison
};

// A numeric token read from `begin`, in one walk: the character check of the
// value scan and the real grammar's reading of the same characters. The
// token runs to a blank, tab, ",", "/", ")" or `end`; a "*" also ends it and
// belongs to it. It is invalid if it holds any other character, two signs
// without a digit between them, a second ".", an exponent letter while a
// digit is needed or after another one, or ends while a digit is needed;
// the walk stops at the first such fault.
struct NumericToken {
  bool valid;
  bool repeat;           // a "*" ended it
  std::size_t length;    // its characters, without the "*"
  bool grammar;          // the real grammar reads all of it (when valid)
  DecimalDigits digits;  // what the grammar read (when `grammar`)
};
NumericToken read_numeric_token(const char* begin, const char* end);

// The real value of a token the grammar read, by steps 3 to 7 below; a
// conversion failure when the grammar did not read it.
RealConversion convert_real(const NumericToken& token);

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
