// Text of the output fields: the fixed-point field of a binary32 value (the
// general form and the 15/3 fast path used for every field of a row) and the
// 12-column integer field of the console report line. Pure functions: they
// write exactly the field's characters into the caller's buffer, allocate
// nothing and never fail.
//
// Both fixed-point forms work on the exact value m * 2^e of the number
// (m < 2^24) in integer arithmetic: the fraction is scaled by 10^digits and
// shifted right by -e, and the bits shifted out decide the half-to-even
// rounding. No step loses precision, so the digits are the true decimal
// digits of the binary number.
#include "textio/fields.h"

#include <bit>
#include <cstring>

namespace textio {
namespace {

// Every binary32 integer part fits in 128 bits.
__extension__ typedef unsigned __int128 uint128;

constexpr std::uint64_t powers_of_ten[] = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL,
};
constexpr int max_digits = 9;

// A binary32 value taken apart: value = (negative ? -1 : 1) * significand *
// 2^exponent for zeros, subnormals and normal values.
struct Decoded {
  bool negative;
  bool special;               // exponent field all ones: NaN or infinity
  bool nan;                   // valid only when special
  std::uint32_t significand;  // < 2^24
  int exponent;               // -149 .. 104
};

inline Decoded decode(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t biased = (bits >> 23) & 0xFFu;
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  Decoded d{};
  d.negative = (bits >> 31) != 0;
  if (biased == 0xFFu) {
    d.special = true;
    d.nan = fraction != 0;
    return d;
  }
  // A subnormal (exponent field 0) is fraction * 2^-149 and goes through
  // the same exact steps as every other value. That is our choice for
  // subnormals: its magnitude is below 2^-126, so with at most 9 digits it
  // always rounds to zero and reads like a zero ("          0.000" in a
  // row field, without a sign for either sign).
  d.significand = biased == 0 ? fraction : (fraction | 0x800000u);
  d.exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  return d;
}

void fill(char* out, int count, char c) {
  if (count > 0) std::memset(out, c, static_cast<std::size_t>(count));
}

// " NaN", " Infinity" or " -Infinity", left-justified and padded with
// blanks. A field narrower than the text keeps the text's first `width`
// characters: the field stays exactly `width` wide and still begins like
// the full text (the row field, 15 wide, always holds all of it).
void put_special(const Decoded& d, int width, char* out) {
  const char* text = d.nan ? " NaN" : (d.negative ? " -Infinity" : " Infinity");
  const int length = static_cast<int>(std::strlen(text));
  const int shown = length < width ? length : width;
  std::memcpy(out, text, static_cast<std::size_t>(shown));
  fill(out + shown, width - shown, ' ');
}

// Rounds (fraction / 2^shift) to an integer, half to even. fraction < 2^54
// and 1 <= shift; a shift of 55 or more leaves fraction below half of the
// divisor, so the result is 0.
std::uint64_t shift_right_rounded(std::uint64_t fraction, int shift) {
  if (shift > 54) return 0;
  const std::uint64_t quotient = fraction >> shift;
  const std::uint64_t remainder = fraction & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const bool up = remainder > half || (remainder == half && (quotient & 1) != 0);
  return quotient + (up ? 1 : 0);
}

// Writes the decimal digits of `value` ending just before `end`; returns
// the first digit's position. Zero gives the single digit "0".
template <typename Unsigned>
char* put_digits_backwards(Unsigned value, char* end) {
  do {
    *--end = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return end;
}

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes at least `min_digits` decimal digits of `value` (leading zeros up
// to that count) ending just before `end`, two at a time; returns the first
// digit's position.
char* put_pairs_backwards(std::uint32_t value, char* end, int min_digits) {
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * value, 2);
  } else {
    *--p = static_cast<char>('0' + value);
  }
  while (end - p < min_digits) *--p = '0';
  return p;
}

}  // namespace

void format_fixed_point(float value, int width, int digits, char* out) {
  if (width < 1) return;
  const Decoded d = decode(value);
  if (d.special) {
    put_special(d, width, out);
    return;
  }
  if (digits < 0 || digits > max_digits) {
    // Outside the supported range no digits are computed: the field
    // shows that it cannot hold the value.
    fill(out, width, '*');
    return;
  }

  // Step 1: |value| rounded half to even to `digits` places, split into
  // its integer part and the fraction in units of 10^-digits. A value
  // with e >= 0 is an integer below 2^128 (m < 2^24, e <= 104) and has no
  // fraction.
  uint128 integer_part = 0;
  std::uint64_t fraction_units = 0;  // < 10^digits
  const std::uint64_t scale = powers_of_ten[digits];
  if (d.exponent >= 0) {
    integer_part = static_cast<uint128>(d.significand) << d.exponent;
  } else {
    // |value| * 10^digits = significand * scale / 2^shift; the product
    // is below 2^24 * 10^9 < 2^54. Rounding it as a whole makes the tie
    // look at the last digit shown, which is an integer digit when
    // `digits` is 0.
    const int shift = -d.exponent;  // 1 .. 149
    const std::uint64_t units = shift_right_rounded(d.significand * scale, shift);
    integer_part = units / scale;
    fraction_units = units % scale;
  }

  // Step 2: the text, built backwards: fraction digits with their leading
  // zeros, the point, the integer digits, the sign when the rounded value
  // is not zero. At most 1 + 39 + 1 + 9 characters.
  const bool rounded_zero = integer_part == 0 && fraction_units == 0;
  char text[64];
  char* const end = text + sizeof text;
  char* p = end;
  for (int i = 0; i < digits; ++i) {
    *--p = static_cast<char>('0' + fraction_units % 10);
    fraction_units /= 10;
  }
  *--p = '.';
  p = put_digits_backwards(integer_part, p);
  if (d.negative && !rounded_zero) *--p = '-';

  // Step 3: right-justified, or asterisks when the text does not fit.
  const int length = static_cast<int>(end - p);
  if (length > width) {
    fill(out, width, '*');
    return;
  }
  fill(out, width - length, ' ');
  std::memcpy(out + (width - length), p, static_cast<std::size_t>(length));
}

void format_row_field(float value, char* out) {
  constexpr int width = row_field_width;
  const Decoded d = decode(value);
  if (d.special) {
    put_special(d, width, out);
    return;
  }
  // 2^37 > 10^11: such a value does not fit whatever its sign. Below it
  // the magnitude in thousandths is below 2^37 * 1000 < 2^47.
  if (d.exponent >= 37 - 23) {
    fill(out, width, '*');
    return;
  }

  // |value| in thousandths, rounded half to even: m * 1000 < 2^34, and
  // for e >= 0 (e <= 13) the shifted product stays below 2^47.
  const std::uint64_t product = std::uint64_t{d.significand} * 1000;
  const std::uint64_t thousandths =
      d.exponent >= 0 ? product << d.exponent : shift_right_rounded(product, -d.exponent);

  // "100000000000.000" and "-10000000000.000" are 16 characters.
  const bool is_zero = thousandths == 0;
  const bool negative = d.negative && !is_zero;
  if (thousandths >= (negative ? 10000000000000ULL : 100000000000000ULL)) {
    fill(out, width, '*');
    return;
  }

  // Digits by pairs from the right, in 32-bit arithmetic: the integer
  // part (below 10^11) splits into a part below 10^8 and one below 1000.
  std::memset(out, ' ', width);
  const std::uint64_t integer_part = thousandths / 1000;
  const auto fraction = static_cast<std::uint32_t>(thousandths % 1000);
  std::memcpy(out + 13, digit_pairs + 2 * (fraction % 100), 2);
  out[12] = static_cast<char>('0' + fraction / 100);
  out[11] = '.';
  char* p = out + 11;
  if (integer_part >= 100000000) {
    p = put_pairs_backwards(static_cast<std::uint32_t>(integer_part % 100000000), p, 8);
    p = put_pairs_backwards(static_cast<std::uint32_t>(integer_part / 100000000), p, 1);
  } else {
    p = put_pairs_backwards(static_cast<std::uint32_t>(integer_part), p, 1);
  }
  // A negative value that fits has at most 10 integer digits: the sign
  // always has a column.
  if (negative) p[-1] = '-';
}

void format_integer_field(std::int32_t value, char* out) {
  constexpr int width = integer_field_width;
  // The magnitude in unsigned arithmetic, so that -2147483648 needs no
  // special case; its 11 characters still leave one leading blank.
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint32_t magnitude = value < 0 ? 0u - bits : bits;
  std::memset(out, ' ', width);
  char* p = put_digits_backwards(magnitude, out + width);
  if (value < 0) p[-1] = '-';
}

}  // namespace textio
