// The reference formatters of reference_fields.h.
#include "tests/support/reference_fields.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace reference {
namespace {

// A non-negative decimal number: integer digits least significant first,
// fraction digits most significant first, and whether anything nonzero lies
// beyond the last kept fraction digit.
struct DecimalDigits {
  std::array<std::uint8_t, 48> whole{};
  int whole_count = 0;
  std::array<std::uint8_t, 16> fraction{};
  int fraction_count = 0;
  bool beyond = false;
};

// Multiplies by 2^k (1 <= k <= 16), one digit at a time with a carry.
void double_digits(DecimalDigits& n, int k) {
  std::uint32_t carry = 0;
  for (int i = 0; i < n.whole_count; ++i) {
    const std::uint32_t v = (std::uint32_t{n.whole[i]} << k) + carry;
    n.whole[i] = static_cast<std::uint8_t>(v % 10);
    carry = v / 10;
  }
  for (; carry != 0; carry /= 10) n.whole[n.whole_count++] = static_cast<std::uint8_t>(carry % 10);
}

// Divides by 2^k (1 <= k <= 16) by long division from the leading digit;
// the remainder continues into new fraction digits up to the kept count.
void halve_digits(DecimalDigits& n, int k, int kept_fraction_digits) {
  const std::uint32_t mask = (std::uint32_t{1} << k) - 1;
  std::uint32_t remainder = 0;
  for (int i = n.whole_count - 1; i >= 0; --i) {
    const std::uint32_t v = remainder * 10 + n.whole[i];
    n.whole[i] = static_cast<std::uint8_t>(v >> k);
    remainder = v & mask;
  }
  while (n.whole_count > 0 && n.whole[n.whole_count - 1] == 0) --n.whole_count;
  for (int i = 0; i < n.fraction_count; ++i) {
    const std::uint32_t v = remainder * 10 + n.fraction[i];
    n.fraction[i] = static_cast<std::uint8_t>(v >> k);
    remainder = v & mask;
  }
  while (remainder != 0 && n.fraction_count < kept_fraction_digits) {
    const std::uint32_t v = remainder * 10;
    n.fraction[n.fraction_count++] = static_cast<std::uint8_t>(v >> k);
    remainder = v & mask;
  }
  if (remainder != 0) n.beyond = true;
}

// Adds one unit in the last of the first `digits` fraction places.
void round_up(DecimalDigits& n, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    if (++n.fraction[i] < 10) return;
    n.fraction[i] = 0;
  }
  for (int i = 0; i < n.whole_count; ++i) {
    if (++n.whole[i] < 10) return;
    n.whole[i] = 0;
  }
  n.whole[n.whole_count++] = 1;
}

std::string special_text(const char* text, int width) {
  std::string s(text);
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

}  // namespace

// The field of the binary32 value with these bits, `width` characters.
std::string field_text(std::uint32_t bits, int width, int digits) {
  const bool negative = (bits & 0x80000000u) != 0;
  const int exponent_field = static_cast<int>((bits >> 23) & 0xFF);
  const std::uint32_t fraction_field = bits & 0x7FFFFF;
  if (exponent_field == 0xFF) {
    if (fraction_field != 0) return special_text(" NaN", width);
    return special_text(negative ? " -Infinity" : " Infinity", width);
  }

  // |value| = significand * 2^power.
  std::uint32_t significand = fraction_field;
  int power = -149;
  if (exponent_field != 0) {
    significand |= 0x800000u;
    power = exponent_field - 150;
  }

  DecimalDigits n;
  for (std::uint32_t s = significand; s != 0; s /= 10)
    n.whole[n.whole_count++] = static_cast<std::uint8_t>(s % 10);
  const int kept = digits + 2;
  for (int left = power; left > 0; left -= 16) double_digits(n, left < 16 ? left : 16);
  for (int left = -power; left > 0; left -= 16) halve_digits(n, left < 16 ? left : 16, kept);
  while (n.fraction_count < kept) n.fraction[n.fraction_count++] = 0;

  const int next = n.fraction[digits];
  const bool rest = n.fraction[digits + 1] != 0 || n.beyond;
  const int last = digits > 0 ? n.fraction[digits - 1] : (n.whole_count > 0 ? n.whole[0] : 0);
  if (next > 5 || (next == 5 && (rest || last % 2 != 0))) round_up(n, digits);

  bool zero = n.whole_count == 0;
  for (int i = 0; i < digits; ++i) zero = zero && n.fraction[i] == 0;

  std::string text;
  if (negative && !zero) text += '-';
  if (n.whole_count == 0) text += '0';
  for (int i = n.whole_count - 1; i >= 0; --i) text += static_cast<char>('0' + n.whole[i]);
  text += '.';
  for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + n.fraction[i]);

  if (static_cast<int>(text.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

void format_15_3(float value, char* out) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const bool minus = bits >> 31 != 0;
  const int biased = static_cast<int>(bits >> 23 & 0xFF);
  const std::uint32_t mantissa = (bits & 0x7FFFFFu) | (biased != 0 ? 0x800000u : 0u);
  std::memset(out, ' ', 15);
  if (biased == 0xFF) {
    const char* text = (bits & 0x7FFFFFu) != 0 ? " NaN" : minus ? " -Infinity" : " Infinity";
    std::memcpy(out, text, std::strlen(text));
    return;
  }
  // value = mantissa * 2^power; 2^37 > 10^11 fills the field whatever the
  // sign, and below it the thousandths stay below 2^47.
  const int power = (biased != 0 ? biased : 1) - 150;
  if (power >= 14) {
    std::memset(out, '*', 15);
    return;
  }
  std::uint64_t thousandths = std::uint64_t{mantissa} * 1000;
  if (power >= 0) {
    thousandths <<= power;
  } else if (-power >= 64) {
    thousandths = 0;
  } else {
    // Half to even on the bits shifted out.
    const std::uint64_t kept = thousandths >> -power;
    const std::uint64_t dropped = thousandths - (kept << -power);
    const std::uint64_t halfway = std::uint64_t{1} << (-power - 1);
    thousandths = kept + ((dropped > halfway || (dropped == halfway && (kept & 1) != 0)) ? 1 : 0);
  }
  const bool sign = minus && thousandths != 0;
  if (thousandths >= (sign ? 10000000000000ULL : 100000000000000ULL)) {
    std::memset(out, '*', 15);
    return;
  }
  int column = 15;
  for (int place = 0; place < 3; ++place, thousandths /= 10)
    out[--column] = static_cast<char>('0' + thousandths % 10);
  out[--column] = '.';
  do {
    out[--column] = static_cast<char>('0' + thousandths % 10);
    thousandths /= 10;
  } while (thousandths != 0);
  if (sign) out[--column] = '-';
}

}  // namespace reference
