// Text of the output fields: the fixed-point field of a binary32 value and
// the 12-column integer field of the console report line. Pure functions: they
// write exactly the field's characters into the caller's buffer, allocate
// nothing and never fail.
//
// The fixed-point field works on the exact value m * 2^e of the number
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
constexpr int justified_width = 64;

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

// Writes the decimal digits of `value`, at least `min_digits` of them
// (leading zeros up to that count), ending just before `end`, two at a time;
// returns the first digit's position. Zero with `min_digits` 0 writes
// nothing.
char* put_pairs_backwards(std::uint64_t value, char* end, int min_digits) {
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * value, 2);
  } else if (value != 0 || min_digits > 0) {
    *--p = static_cast<char>('0' + value);
  }
  while (end - p < min_digits) *--p = '0';
  return p;
}

// Copies a field of 1 to 64 characters in moves of 8 bytes, the last one
// overlapping the one before it where the width is not a multiple of 8.
void copy_field(char* out, const char* from, int width) {
  if (width < 8) {
    for (int i = 0; i < width; ++i) out[i] = from[i];
    return;
  }
  for (int i = 0; i + 8 < width; i += 8) std::memcpy(out + i, from + i, 8);
  std::memcpy(out + width - 8, from + width - 8, 8);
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

  // The text is built backwards at the end of `text`, whose other bytes
  // are the blanks that right-justify it: at most 1 + 39 + 1 + 9
  // characters, so a field up to its size is its last `width` bytes.
  char text[justified_width];
  std::memset(text, ' ', sizeof text);
  char* const end = text + sizeof text;
  char* p = end;
  bool rounded_zero;
  if (d.exponent >= 0) {
    // An integer below 2^128 (m < 2^24, e <= 104), so no fraction: the
    // fraction digits are zeros.
    p -= digits;
    std::memset(p, '0', static_cast<std::size_t>(digits));
    *--p = '.';
    if (d.exponent <= 40) {
      p = put_pairs_backwards(std::uint64_t{d.significand} << d.exponent, p, 1);
    } else {
      p = put_digits_backwards(static_cast<uint128>(d.significand) << d.exponent, p);
    }
    rounded_zero = false;
  } else {
    // |value| * 10^digits = significand * scale / 2^shift, below 2^24 *
    // 10^9 < 2^54, rounded half to even as a whole, so that the tie looks
    // at the last digit shown (an integer digit when `digits` is 0). Then
    // its integer part and the fraction in units of 10^-digits.
    const std::uint64_t scale = powers_of_ten[digits];
    const std::uint64_t units = shift_right_rounded(d.significand * scale, -d.exponent);
    const std::uint64_t integer_part = units / scale;
    p = put_pairs_backwards(units - integer_part * scale, p, digits);
    *--p = '.';
    p = put_pairs_backwards(integer_part, p, 1);
    rounded_zero = units == 0;
  }
  if (d.negative && !rounded_zero) *--p = '-';

  // Right-justified, or asterisks when the text does not fit.
  if (end - p > width) {
    fill(out, width, '*');
    return;
  }
  if (width > justified_width) {
    fill(out, width - justified_width, ' ');
    out += width - justified_width;
    width = justified_width;
  }
  copy_field(out, end - width, width);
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
