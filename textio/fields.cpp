// Text of the output fields: the fixed-point field of a binary32 value and
// the 12-column integer field of the console report line. Pure functions: they
// write exactly the field's characters into the caller's buffer, allocate
// nothing and never fail.
//
// The fixed-point field works on the exact value of the number: the number
// times 10^digits is exact in binary64, and one binary64 addition rounds
// that product half to even to a whole number of units of the last digit
// shown. No step loses precision, so the digits are the true decimal
// digits of the binary number, rounded half to even on its exact value.
#include "textio/fields.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "textio/powers_of_ten.h"

namespace textio {
namespace {

// Every binary32 integer part fits in 128 bits.
__extension__ typedef unsigned __int128 uint128;

void fill(char* out, int count, char c) {
  if (count > 0) std::memset(out, c, static_cast<std::size_t>(count));
}

// " NaN", " Infinity" or " -Infinity", left-justified and padded with
// blanks. A field narrower than the text keeps the text's first `width`
// characters: the field stays exactly `width` wide and still begins like
// the full text (the row field, 15 wide, always holds all of it).
void store_special(float value, int width, char* out) {
  const char* text = std::isnan(value) ? " NaN" : (std::signbit(value) ? " -Infinity" : " Infinity");
  const int length = static_cast<int>(std::strlen(text));
  const int shown = length < width ? length : width;
  std::memcpy(out, text, static_cast<std::size_t>(shown));
  fill(out + shown, width - shown, ' ');
}

// Writes the decimal digits of `value` ending just before `end`; returns
// the first digit's position. Zero gives the single digit "0".
template <typename Unsigned>
char* store_digits_backwards(Unsigned value, char* end) {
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
char* store_pairs_backwards(std::uint64_t value, char* end) {
  char* p = end;
  if (value >= 10) {
    for (; value >= 100; value /= 100) {
      p -= 2;
      std::memcpy(p, digit_pairs + 2 * (value % 100), 2);
    }
    if (value >= 10) {
      p -= 2;
      std::memcpy(p, digit_pairs + 2 * value, 2);
      return p;
    }
  }
  *--p = static_cast<char>('0' + value);
  return p;
}

// The digits of 0 .. 999, three each after a point, so that one move of 4
// bytes writes a group of three.
constexpr auto point_and_triples = [] {
  std::array<char, 4000> table{};
  for (int k = 0; k < 1000; ++k) {
    table[4 * k] = '.';
    table[4 * k + 1] = static_cast<char>('0' + k / 100);
    table[4 * k + 2] = static_cast<char>('0' + k / 10 % 10);
    table[4 * k + 3] = static_cast<char>('0' + k % 10);
  }
  return table;
}();

// Writes a point and the three digits of `value` (below 1000) from `at` on.
void store_point_and_triple(char* at, std::uint32_t value) {
  std::memcpy(at, point_and_triples.data() + 4 * std::size_t{value}, 4);
}

// Writes the point and exactly `count` decimal digits of `value` (below
// 10^count) ending just before `end`; returns the point's position. The
// digits go three at a time from the last ones on, the first ones as three,
// two or one. Each group of three comes with a point before it: the next
// group's last digit takes its place, and before the first group it stays.
char* store_point_and_fraction(std::uint32_t value, char* end, int count) {
  char* p = end;
  for (; count > 3; count -= 3) {
    p -= 3;
    store_point_and_triple(p - 1, value % 1000);
    value /= 1000;
  }
  if (count == 3) {
    p -= 4;
    store_point_and_triple(p, value);
    return p;
  }
  if (count == 2) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * std::size_t{value}, 2);
  } else if (count == 1) {
    *--p = static_cast<char>('0' + value);
  }
  *--p = '.';
  return p;
}

// How a field is blanked: a width of 8 to 16 (the row field's among them)
// with two moves of 8 bytes, the second overlapping the first where the
// width is below 16; any other width byte by byte. Chosen once per call.
enum class Blanks { two_words, bytes };

template <Blanks blanks>
void blank_field(char* out, int width) {
  if constexpr (blanks == Blanks::two_words) {
    constexpr char eight[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::memcpy(out, eight, 8);
    std::memcpy(out + width - 8, eight, 8);
  } else {
    for (int i = 0; i < width; ++i) out[i] = ' ';
  }
}

// The field of a finite value whose scaled magnitude reaches 2^63: at least
// 2^63 / 10^9 > 2^33, so a whole number (every binary32 value from 2^23 on
// is one) without fraction, whose digits may need 128 bits. Built in a
// buffer first, since its length is known only then: at most 39 digits, a
// sign, a point and 9 digits.
void format_wide(float value, int width, int digits, char* out) {
  char text[64];
  char* const end = text + sizeof text;
  char* p = end - digits;
  std::memset(p, '0', static_cast<std::size_t>(digits));
  *--p = '.';
  p = store_digits_backwards(static_cast<uint128>(std::fabs(value)), p);
  if (std::signbit(value)) *--p = '-';
  const int length = static_cast<int>(end - p);
  if (length > width) {
    fill(out, width, '*');
    return;
  }
  fill(out, width - length, ' ');
  std::memcpy(out + (width - length), p, static_cast<std::size_t>(length));
}

// The field of a NaN, an infinity or a value whose scaled magnitude reaches
// 2^63, the values whose text the steps of format_value do not form.
[[gnu::noinline]] void format_outside(float value, int width, int digits, char* out) {
  if (std::isfinite(value)) {
    format_wide(value, width, digits, out);
  } else {
    store_special(value, width, out);
  }
}

// The rounded magnitudes |value| * 10^digits that a field holds: below
// `limit[0]` without a sign and below `limit[1]` with one. The characters
// beside the point and the sign take the integer part's digits and the
// fraction's; the integer part needs one at least. A limit of 0 holds
// nothing; the largest one holds every magnitude that format_value forms
// (they are below 2^63).
struct Limits {
  std::uint64_t limit[2];
};

// The limit of `places` characters: below 10^places a magnitude has at most
// that many digits.
std::uint64_t limit_of(int places, int digits) {
  if (places <= digits) return 0;
  if (places < std::ssize(pow10_exact)) return pow10_exact[static_cast<std::size_t>(places)];
  return ~std::uint64_t{0};
}

Limits limits_of(int width, int digits) {
  return {{limit_of(width - 1, digits), limit_of(width - 2, digits)}};
}

// The field of one value with `digits` digits after the point, for every
// digit count the same steps; the count is a constant of each instance so
// that its scale and its fraction digits cost no loop.
template <int digits, Blanks blanks>
[[gnu::always_inline]] inline void format_value(float value, int width, const Limits& limits, char* out) {
  // value * 10^digits is exact in binary64: 24 significant bits times
  // 10^digits = 5^digits * 2^digits, where 5^9 has 21, make at most 45 of
  // the 53. Adding 1.5 * 2^52 rounds it to an integer, half to even (the
  // rounding of every binary64 sum; the tool never changes it), and
  // subtracting it again is exact: `rounded` is the value rounded to
  // `digits` places, in units of the last one. Below 2^51 in magnitude the
  // sum lies between 2^52 and 2^53, where the unit is 1; from there on the
  // product is already a whole number, a multiple of 2^7, and up to 2^63
  // sum and difference stay exact. A value that rounds to zero gives +0:
  // the sign bit of `rounded` is the field's minus sign. Subnormal values
  // are exact in binary64 as well. A NaN fails the comparison and goes,
  // like the infinities and the magnitudes from 2^63 on, to format_outside.
  static_assert(FLT_EVAL_METHOD == 0, "the sums must be rounded in binary64, not in a wider format");
  constexpr std::uint64_t scale = pow10_exact[digits];
  const double scaled = static_cast<double>(value) * static_cast<double>(scale);
  const double rounded = (scaled + 0x1.8p52) - 0x1.8p52;
  const double magnitude = std::fabs(rounded);
  if (!(magnitude < 0x1p63)) [[unlikely]] {
    format_outside(value, width, digits, out);
    return;
  }
  const auto n = static_cast<std::uint64_t>(static_cast<std::int64_t>(magnitude));
  const std::size_t minus = std::bit_cast<std::uint64_t>(rounded) >> 63;

  // The sign, the integer digits (a single 0 below 1), the point and the
  // fraction digits, right-justified; asterisks when they do not fit.
  if (n >= limits.limit[minus]) {
    fill(out, width, '*');
    return;
  }
  blank_field<blanks>(out, width);
  // The integer part is |value| truncated, and the fraction what n holds
  // beyond it: a whole unit when the rounding carried into the integer part.
  std::uint64_t integer_part = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::fabs(value)));
  auto fraction = static_cast<std::uint32_t>(n - integer_part * scale);
  if (fraction == scale) {
    fraction = 0;
    ++integer_part;
  }
  char* p = store_point_and_fraction(fraction, out + width, digits);
  p = store_pairs_backwards(integer_part, p);
  if (minus) *--p = '-';
}

template <int digits, Blanks blanks>
void format_values(const float* values, std::size_t count, int width, char* out) {
  const Limits limits = limits_of(width, digits);
  for (const float* const end = values + count; values != end; ++values, out += width)
    format_value<digits, blanks>(*values, width, limits, out);
}

template <int digits>
void format_values(const float* values, std::size_t count, int width, char* out) {
  if (width >= 8 && width <= 16) {
    format_values<digits, Blanks::two_words>(values, count, width, out);
  } else {
    format_values<digits, Blanks::bytes>(values, count, width, out);
  }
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
    if (std::isfinite(values[i])) {
      fill(out, width, '*');
    } else {
      store_special(values[i], width, out);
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
  char* p = store_digits_backwards(magnitude, out + width);
  if (value < 0) p[-1] = '-';
}

}  // namespace textio
