// The second conversion of reference_convert.h.
#include "tests/support/reference_convert.h"

#include <cstdint>

#include "textio/characters.h"
#include "textio/convert.h"
#include "textio/powers_of_ten.h"

namespace reference {
namespace {

double power_of_ten(int exponent) {
  return textio::pow10_nearest[static_cast<std::size_t>(exponent - textio::pow10_first)];
}

// The form at the start of the text; the caller looks at what follows it.
PlainRealConversion convert_plain_real_prefix(const char* begin, const char* end) {
  constexpr PlainRealConversion not_plain{false, 0, 0.0f};
  constexpr std::ptrdiff_t plain_digit_limit = 9;
  constexpr std::ptrdiff_t plain_fraction_limit = 30;
  const char* p = begin;
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '+' || *p == '-')) ++p;

  // M from the digits on both sides of the point, in one walk; the
  // significant ones start after the leading zeros. Past nine of them the
  // form does not apply, and M may wrap unused.
  std::uint64_t mantissa = 0;
  const char* const integer_digits = p;
  while (p != end && *p == '0') ++p;
  const char* first_significant = p;
  for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) {
    mantissa = mantissa * 10 + digit;
  }
  const char* const integer_end = p;
  const bool point = p != end && *p == '.';
  std::ptrdiff_t fraction_length = 0;
  if (point) {
    const char* const fraction_digits = ++p;
    if (first_significant == integer_end) {
      while (p != end && *p == '0') ++p;
      first_significant = p;
    }
    for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) {
      mantissa = mantissa * 10 + digit;
    }
    fraction_length = p - fraction_digits;
  }
  if ((integer_end == integer_digits && fraction_length == 0) || fraction_length > plain_fraction_limit) {
    return not_plain;
  }
  const auto length = static_cast<std::size_t>(p - begin);
  if (first_significant == p) return {true, length, negative ? -0.0f : 0.0f};
  // The point, when it lies among the significant digits, is not one.
  const std::ptrdiff_t significant = (p - first_significant) - (point && first_significant < integer_end);
  if (significant > plain_digit_limit) return not_plain;

  // Steps 4 and 5 for this form: M exact, P the table's 10^-F, V = M * P
  // between 10^-30 and 10^9, so the normal range with ties to even.
  const double v = static_cast<double>(mantissa) * power_of_ten(-static_cast<int>(fraction_length));
  const auto magnitude = static_cast<float>(v);
  return {true, length, negative ? -magnitude : magnitude};
}

}  // namespace

PlainRealConversion convert_plain_real(const char* begin, const char* end) {
  const PlainRealConversion plain = convert_plain_real_prefix(begin, end);
  if (!plain.matched || plain.length == static_cast<std::size_t>(end - begin)) return plain;
  return textio::is_token_delimiter(begin[plain.length]) ? plain : PlainRealConversion{false, 0, 0.0f};
}

}  // namespace reference
