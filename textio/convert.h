// Numeric tokens: the value scan's character check of a token and its
// conversion into the two item kinds, read in one walk over its characters.
// Pure functions; the statement turns their outcomes into diagnostics 59 and
// 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace textio {

// What the reading of a token came to. A token runs to a blank, tab, ",",
// "/", ")" or the record end; a "*" also ends it and belongs to it, and
// makes it a repeat count, which is checked but not converted. Its check
// fails (syntax_error) if it holds any other character, two signs without a
// digit between them, a second ".", an exponent letter while a digit is
// needed or after another one, or if it ends while a digit is needed.
enum class TokenOutcome : std::uint8_t {
  converted,        // the item's value
  repeat_count,     // a "*" ended it
  syntax_error,     // list-directed I/O syntax error (59)
  conversion_error  // input conversion error (64)
};

// A token's reading: its value when converted, and its length (without the
// "*" of a repeat count; 0 after a syntax error).
template <typename Item>
struct TokenReading {
  Item value;
  TokenOutcome outcome;
  std::size_t length;
};

// The token that starts at `begin` (a character before `end`) read for an
// item. A real_item takes the decimal-to-binary32 steps: 27 significant
// digits, M in groups of 9, the power of ten P, V = M * P, then the
// overflow, normal, subnormal and underflow ranges. An integer_item takes
// the decimal value of an integer-form token (no "." and no exponent
// letter), which must lie in the 32-bit range, a sign anywhere but at the
// start failing; other tokens are read by read_double_token, truncated
// toward zero to 64 bits (beyond that range: INT64_MIN) and their low 32
// bits kept.
TokenReading<float> read_real_token(const char* begin, const char* end);
TokenReading<std::int32_t> read_integer_token(const char* begin, const char* end);
// The double V = M * P of the real steps, before the binary32 ranges, with
// the double range as the only limit whatever the exponent's length: a
// value beyond it is a conversion_error.
TokenReading<double> read_double_token(const char* begin, const char* end);
// A repeat count (the characters before "*"): integer-form only; a "." or an
// exponent letter fails, and so does a value outside the 32-bit range.
TokenReading<std::int32_t> convert_repeat_count(std::string_view text);

}  // namespace textio
