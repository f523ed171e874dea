// Text of the output fields: the fixed-point field of a binary32 value and
// the 12-column integer field of the console report line. Pure functions: they
// write exactly the field's characters into the caller's buffer, allocate
// nothing and never fail.
//
// The fixed-point field works on the exact value m * 2^e of the number
// (m < 2^24) in integer arithmetic: the bits of m below the point are
// scaled by 10^digits and shifted right by -e, and the bits shifted out
// decide the half-to-even rounding; no division is needed. No step loses
// precision, so the digits are the true decimal digits of the binary number.
#include "textio/fields.h"

#include <bit>
#include <cstring>

namespace textio {
namespace {

// Every binary32 integer part fits in 128 bits.
__extension__ typedef unsigned __int128 uint128;

// 10^k for k = 0 .. 19: the scales of the fraction digits (up to 10^9), and
// the limits of the integer part (below 10^k it has at most k digits).
constexpr std::uint64_t powers_of_ten[] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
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

// Writes the decimal digits of `value` ending just before `end`, two at a
// time; returns the first digit's position. Zero gives the single digit "0".
char* put_pairs_backwards(std::uint64_t value, char* end) {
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
  return p;
}

// Writes exactly `count` decimal digits of `value` (below 10^count) ending
// just before `end`, two at a time; returns the first digit's position.
char* put_fraction_backwards(std::uint32_t value, char* end, int count) {
  char* p = end;
  for (; count >= 2; count -= 2) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (count > 0) *--p = static_cast<char>('0' + value);
  return p;
}

// Fills a field with blanks in moves of 8 bytes, the last one overlapping
// the one before it where the width is not a multiple of 8.
void blank_field(char* out, int width) {
  constexpr char blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (width < 8) {
    for (int i = 0; i < width; ++i) out[i] = ' ';
    return;
  }
  if (width > 16) {
    std::memset(out, ' ', static_cast<std::size_t>(width));
    return;
  }
  std::memcpy(out, blanks, 8);
  std::memcpy(out + width - 8, blanks, 8);
}

// The field of a value of 2^64 or more (e > 40): its integer digits need
// 128 bits, and it has no fraction. Built in a buffer first, since its
// length is known only then: at most 39 digits, a sign, a point and 9
// digits.
void format_wide(const Decoded& d, int width, int digits, char* out) {
  char text[64];
  char* const end = text + sizeof text;
  char* p = end - digits;
  std::memset(p, '0', static_cast<std::size_t>(digits));
  *--p = '.';
  p = put_digits_backwards(static_cast<uint128>(d.significand) << d.exponent, p);
  if (d.negative) *--p = '-';
  const int length = static_cast<int>(end - p);
  if (length > width) {
    fill(out, width, '*');
    return;
  }
  fill(out, width - length, ' ');
  std::memcpy(out + (width - length), p, static_cast<std::size_t>(length));
}

// The field of a NaN, an infinity or a value of 2^64 or more, the values
// whose text the integer steps below do not form.
[[gnu::noinline]] void format_outside(float value, int width, int digits, char* out) {
  const Decoded d = decode(value);
  if (d.special) {
    put_special(d, width, out);
  } else {
    format_wide(d, width, digits, out);
  }
}

// The field of one value with `digits` digits after the point, for every
// digit count the same steps; the count is a constant of each instance so
// that its scale and its fraction digits cost no loop.
template <int digits>
[[gnu::always_inline]] inline void format_value(float value, int width, char* out) {
  const Decoded d = decode(value);
  if (d.special || d.exponent > 40) [[unlikely]] {
    format_outside(value, width, digits, out);
    return;
  }

  // |value| rounded half to even to `digits` places, as its integer part and
  // the fraction in units of 10^-digits. With e >= 0 it is an integer below
  // 2^64 (m < 2^24, e <= 40). Otherwise the bits below the point, scaled by
  // 10^digits, give the fraction: below 2^24 * 10^9 < 2^54, so the product
  // is exact in 64 bits, and the bits it shifts out decide the rounding. A
  // shift beyond 54 leaves less than half a unit of the last digit: zero.
  constexpr std::uint64_t scale = powers_of_ten[digits];
  std::uint64_t integer_part = 0;
  std::uint64_t fraction = 0;
  if (d.exponent >= 0) {
    integer_part = std::uint64_t{d.significand} << d.exponent;
  } else if (d.exponent >= -54) {
    const int shift = -d.exponent;
    const std::uint64_t below_mask = (std::uint64_t{1} << shift) - 1;
    integer_part = std::uint64_t{d.significand} >> shift;
    const std::uint64_t scaled = (std::uint64_t{d.significand} & below_mask) * scale;
    fraction = scaled >> shift;
    const std::uint64_t remainder = scaled & below_mask;
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    // A tie goes to the even last digit shown: the fraction's, or the
    // integer part's when there are no digits (scale 1, the only odd one).
    const bool odd = ((fraction ^ (integer_part & scale)) & 1) != 0;
    if (remainder > half || (remainder == half && odd)) {
      if (++fraction == scale) {
        fraction = 0;
        ++integer_part;
      }
    }
  }

  // The sign, the integer digits (a single 0 below 1), the point and the
  // fraction digits, right-justified; asterisks when they do not fit: the
  // integer part has `room` places at most, and 20 always hold it.
  const bool sign = d.negative && (integer_part != 0 || fraction != 0);
  const int room = width - 1 - digits - (sign ? 1 : 0);
  if (room <= 0 || (room < 20 && integer_part >= powers_of_ten[room])) {
    fill(out, width, '*');
    return;
  }
  blank_field(out, width);
  char* p = put_fraction_backwards(static_cast<std::uint32_t>(fraction), out + width, digits);
  *--p = '.';
  p = put_pairs_backwards(integer_part, p);
  if (sign) *--p = '-';
}

template <int digits>
void format_values(const float* values, std::size_t count, int width, char* out) {
  for (std::size_t i = 0; i < count; ++i, out += width) format_value<digits>(values[i], width, out);
}

}  // namespace

void format_fixed_points(const float* values, std::size_t count, int width, int digits, char* out) {
  if (width < 1) return;
  switch (digits) {
    case 0: return format_values<0>(values, count, width, out);
    case 1: return format_values<1>(values, count, width, out);
    case 2: return format_values<2>(values, count, width, out);
    case 3: return format_values<3>(values, count, width, out);
    case 4: return format_values<4>(values, count, width, out);
    case 5: return format_values<5>(values, count, width, out);
    case 6: return format_values<6>(values, count, width, out);
    case 7: return format_values<7>(values, count, width, out);
    case 8: return format_values<8>(values, count, width, out);
    case 9: return format_values<9>(values, count, width, out);
    default: break;
  }
  // Outside the supported range no digits are computed: the field shows
  // that it cannot hold the value; but NaN and infinity still read as such.
  for (std::size_t i = 0; i < count; ++i, out += width) {
    const Decoded d = decode(values[i]);
    if (d.special) {
      put_special(d, width, out);
    } else {
      fill(out, width, '*');
    }
  }
}

void format_fixed_point(float value, int width, int digits, char* out) {
  format_fixed_points(&value, 1, width, digits, out);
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
