// The reading of a numeric token for a real_item in one walk: the value
// scan's character check, the real grammar and the decimal-to-binary32
// steps of convert.cpp. Inline, so that the value scan takes every value of
// a series from its record without a call; the rarer readings (a mantissa
// longer than eight characters, an exponent, the characters the grammar
// leaves, M of more than nine digits) are out of line in convert.cpp, which
// also holds the table of powers of ten.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "textio/characters.h"
#include "textio/convert.h"

namespace textio {
namespace detail {

// The double nearest to 10^k for k = pow10_first .. pow10_last; entry i is
// that of k = pow10_first + i. The real steps need -46 .. 38, the
// integer_item path the rest of the double range.
inline constexpr int pow10_first = -46;
inline constexpr int pow10_last = 308;
extern const double pow10_nearest[pow10_last - pow10_first + 1];
inline double exact_pow10(int k) { return pow10_nearest[k - pow10_first]; }

// Second factors of the lowest powers: 10^k for k in -66 .. -47 is
// 10^(k+66) * 10^-66, for k in -72 .. -67 it is 10^(k+85) * 10^-85.
inline constexpr double pow10_minus_66 = 0x1.af5bf109550f2p-220;
inline constexpr double pow10_minus_85 = 0x1.8ddbcc7f40ba6p-283;

// Up to 27 significant digits are used, in three groups of nine.
inline constexpr int used_digit_limit = 27;
inline constexpr int group_digits = 9;

// A token's digits as the real grammar reads them, [sign] mantissa
// [exponent] (step 2).
struct Decimal {
  bool negative;
  std::int64_t significant;  // n: digits from the first non-zero one
  std::int64_t scale;        // E - F, F the digits after the ".", zeros included
  // E - F as the range test of a real sees it (step 3): the same, but that
  // an exponent of five or more digits after its leading zeros puts m out
  // of range on the side that decides: above for a positive exponent, below
  // for a negative one unless m is 40 or more anyway.
  std::int64_t real_scale;
  std::uint32_t short_value;  // M, when n is at most nine
  // Where the mantissa's characters begin: a longer M is formed from them,
  // and they are compared exactly with the double limit.
  const char* mantissa;
};

// Where the walk ends a token and what it found: a token the check fails
// (invalid), a repeat count, one the real grammar reads all of (value) or
// one it does not (conversion_failure).
struct TokenCheck {
  TokenOutcome outcome;
  std::size_t length;  // its characters, without the "*"
};

// A numeric token as the walk reads it.
struct NumericToken {
  TokenCheck check;
  Decimal digits;  // what the grammar read (when check.outcome is value)
};

// A mantissa as step 2 reads it: digits with at most one point.
struct Mantissa {
  const char* end;               // where it ends
  bool point;                    // it holds a point
  bool any_digit;                // a digit, zero or not, was read
  std::int64_t fraction_digits;  // F: digits after the point
  std::int64_t significant;      // n: digits from the first non-zero one
  // The value of its digits: exact up to nine significant ones; past nine
  // it is not used (and may wrap), the groups are then taken again.
  std::uint64_t head;
};

// The mantissa from `p`, character by character.
Mantissa read_mantissa(const char* p, const char* end);

// Eight characters as one little-endian word, the first in the low byte.
inline std::uint64_t load_eight(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The high bit of every byte of `word` that is not a digit, exact up to and
// including the lowest such byte: below '0' the byte less '0' has its high
// bit set, above '9' that difference plus 0x76 has; no borrow or carry
// reaches the lowest non-digit from the digits below it.
inline std::uint64_t non_digit_flags(std::uint64_t word) {
  const std::uint64_t values = word - 0x3030303030303030u;
  return (values | (values + 0x7676767676767676u)) & 0x8080808080808080u;
}

// The index of the lowest flagged byte, 8 when none is.
inline int first_flagged(std::uint64_t flags) { return flags == 0 ? 8 : std::countr_zero(flags) >> 3; }

// The value of eight digit values, one a byte, the first (most significant)
// in the low byte: pairs, then fours, then the eight.
inline std::uint32_t eight_digit_value(std::uint64_t digits) {
  digits = digits * 10 + (digits >> 8);
  constexpr std::uint64_t lanes = 0x000000FF000000FFu;
  constexpr std::uint64_t high_pairs = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t low_pairs = 1 + (std::uint64_t{10000} << 32);
  return static_cast<std::uint32_t>(((digits & lanes) * high_pairs + ((digits >> 16) & lanes) * low_pairs) >>
                                    32);
}

// The same reading for a mantissa that ends within the eight characters
// from `p`, all of them looked at in one word: from `p` when eight are
// left, else the last eight before `end` when the token (from `first`)
// holds them, moved down so that the characters before `p` drop out (the
// zero bytes moved in end the mantissa). False, with nothing read, when the
// word may not hold the whole mantissa: eight mantissa characters with more
// after them.
inline bool read_short_mantissa(const char* first, const char* p, const char* end, Mantissa& m) {
  const std::ptrdiff_t left = end - p;
  std::uint64_t word;
  if (left >= 8) {
    word = load_eight(p);
  } else if (left > 0 && end - first >= 8) {
    word = load_eight(end - 8) >> (8 * (8 - left));
  } else {
    return false;
  }
  int stop = first_flagged(non_digit_flags(word));
  int point = 8;
  if (stop < 8 && stop < left && p[stop] == '.') {
    // The point read as a "0" (no borrow then), the digits after it found,
    // and the point's byte taken out of the digit values.
    point = stop;
    word += std::uint64_t{'0' - '.'} << (8 * point);
    stop = first_flagged(non_digit_flags(word));
  }
  if (stop == 8 && left > 8) return false;  // it may go on
  std::uint64_t values = word - 0x3030303030303030u;
  int count = stop;
  m.point = point < 8;
  m.fraction_digits = 0;
  if (m.point) {
    const std::uint64_t below = (std::uint64_t{1} << (8 * point)) - 1;
    values = (values & below) | ((values >> 8) & ~below);
    --count;
    m.fraction_digits = stop - point - 1;
  }
  m.end = p + stop;
  m.any_digit = count > 0;
  m.head = 0;
  m.significant = 0;
  if (count > 0) {
    values <<= 64 - 8 * count;  // the digits at the top, zeros below them
    m.head = eight_digit_value(values);
    // From the first non-zero digit on (none when all are zeros).
    m.significant = 8 - (std::countr_zero(values) >> 3);
  }
  return true;
}

// The marks of the character check: need-digit (set at the start and by
// every sign, cleared by a digit), sign-pending (set by a sign, cleared by a
// digit), point-seen and exponent-seen.
struct CheckMarks {
  bool need_digit = true;
  bool sign_pending = false;
  bool point_seen = false;
  bool exponent_seen = false;
  void digit() { need_digit = sign_pending = false; }
};

// Whether a numeric token ends at `p`: at `end`, at a character that ends
// a token, or at "*" (which belongs to it).
inline bool token_ends(const char* p, const char* end) { return p == end || ends_token(*p) || *p == '*'; }

// The check of a token that ends at `p`, with what the grammar made of it.
inline TokenCheck ended_token(const char* begin, const char* p, const char* end, bool valid, bool read) {
  TokenOutcome outcome = TokenOutcome::invalid;
  if (valid) {
    if (p != end && *p == '*') {
      outcome = TokenOutcome::repeat_count;
    } else {
      outcome = read ? TokenOutcome::value : TokenOutcome::conversion_failure;
    }
  }
  return {outcome, static_cast<std::size_t>(p - begin)};
}

// The reading past a mantissa that does not end the token, from `p`: the
// exponent, then the check of the characters up to the token's end.
struct TokenTail {
  TokenCheck check;
  std::int64_t exponent;       // E
  std::int64_t real_exponent;  // E as the range test of a real sees it
};
// `before_exponent` is n - F of the mantissa, so that m = before_exponent + E.
TokenTail read_tail(const char* begin, const char* p, const char* end, CheckMarks marks,
                    std::int64_t before_exponent);

// The walk follows the grammar, [sign] mantissa [exponent], setting the
// check's marks as it goes; where a character leaves the grammar the rest
// is only checked. A token the check passes and the grammar reads to its
// end is the common case, and takes one pass. A valid token has a digit in
// its mantissa: without one, a sign or a point is left needing a digit, and
// an exponent cannot follow. The token has a character at `begin`, as the
// value scan's tokens have.
[[gnu::always_inline]] inline NumericToken read_token(const char* begin, const char* end) {
  const char* p = begin;
  bool negative = false;
  const bool signed_mantissa = is_sign(*p);
  if (signed_mantissa) {
    negative = *p == '-';
    ++p;
  }

  // Step 2: leading zeros, before or after the point, only shift the point;
  // digits past the 27th are counted (they keep their place value) but not
  // used.
  const char* const mantissa_begin = p;
  Mantissa mantissa;
  if (!read_short_mantissa(begin, p, end, mantissa)) mantissa = read_mantissa(p, end);
  p = mantissa.end;

  TokenCheck check;
  std::int64_t exponent = 0;
  std::int64_t real_exponent = 0;
  if (token_ends(p, end)) {
    check = ended_token(begin, p, end, mantissa.any_digit, true);
  } else {
    CheckMarks marks;
    marks.sign_pending = signed_mantissa;
    if (mantissa.any_digit) marks.digit();
    marks.point_seen = mantissa.point;
    const TokenTail tail = read_tail(begin, p, end, marks, mantissa.significant - mantissa.fraction_digits);
    check = tail.check;
    exponent = tail.exponent;
    real_exponent = tail.real_exponent;
  }
  return {
      check,
      {negative, mantissa.significant, exponent - mantissa.fraction_digits,
       real_exponent - mantissa.fraction_digits, static_cast<std::uint32_t>(mantissa.head), mantissa_begin}};
}

// m = n + E - F: the value lies between 10^(m-1) and 10^m.
inline std::int64_t decimal_magnitude(const Decimal& d) { return d.significant + d.scale; }
// m as the range test of a real sees it.
inline std::int64_t real_magnitude(const Decimal& d) { return d.significant + d.real_scale; }

// M for more than nine significant digits, from the mantissa's characters.
double long_mantissa_value(const char* mantissa, int used);

// Step 4: V = M * P for a value with significant digits and
// -45 <= m <= 309, so that k = m - min(n, 27) lies in -72 .. 308.
inline double scaled_value(const Decimal& d, std::int64_t m) {
  // M: exact up to nine digits, and then k = E - F; beyond, group by group.
  double mantissa;
  int k;
  if (d.significant <= group_digits) {
    mantissa = static_cast<double>(d.short_value);
    k = static_cast<int>(m - d.significant);
  } else {
    const int used = d.significant < used_digit_limit ? static_cast<int>(d.significant) : used_digit_limit;
    mantissa = long_mantissa_value(d.mantissa, used);
    k = static_cast<int>(m) - used;
  }

  // P: the double nearest to 10^k, or for the lowest k a rounded product of
  // two table entries.
  double power;
  if (k >= pow10_first) {
    power = exact_pow10(k);
  } else if (k >= -66) {
    power = exact_pow10(k + 66) * pow10_minus_66;
  } else {
    power = exact_pow10(k + 85) * pow10_minus_85;
  }
  return mantissa * power;
}

// Binary32 boundaries of step 5, as doubles.
inline constexpr double real_overflow_above = 0x1.fffffefffffffp+127;  // 3.4028235677973362e+38
inline constexpr double real_normal_from = 0x1.ffffffp-127;            // 1.1754943157898259e-38
inline constexpr double real_subnormal_from = 0x1.0000000000001p-150;  // 7.006492321624087e-46

inline float signed_zero(bool negative) { return negative ? -0.0f : 0.0f; }

// Steps 3 to 7 for the digits the grammar read: the value, or an overflow's
// conversion failure, for the token of `length` characters.
[[gnu::always_inline]] inline ItemToken<float> real_item(const Decimal& d, std::size_t length) {
  constexpr TokenOutcome value = TokenOutcome::value;
  constexpr TokenOutcome overflow = TokenOutcome::conversion_failure;
  // Step 3: no significant digit is a (signed) zero; m outside -45 .. 39
  // (as with every long exponent) is out of range without further
  // computation.
  if (d.significant == 0) return {signed_zero(d.negative), value, length};
  const std::int64_t m = real_magnitude(d);
  if (m >= 40) return {0.0f, overflow, length};
  if (m <= -46) return {signed_zero(d.negative), value, length};

  const double v = scaled_value(d, m);  // step 4, V > 0

  // Step 5: the binary32 ranges of V; step 7 applies the sign.
  float magnitude;
  if (v > real_overflow_above) {
    return {0.0f, overflow, length};
  } else if (v >= real_normal_from) {
    // The default rounding: nearest, ties to even. From real_normal_from up
    // the nearest binary32 is 2^-126 or above.
    magnitude = static_cast<float>(v);
  } else if (v >= real_subnormal_from) {
    // A multiple of 2^-149, ties away from zero. The scaling is exact and
    // leaves at most 2^23, whose bits are those of 2^-126.
    const double units = v * 0x1p149;
    auto count = static_cast<std::uint32_t>(units);
    if (units - static_cast<double>(count) >= 0.5) ++count;
    magnitude = std::bit_cast<float>(count);
  } else {
    return {signed_zero(d.negative), value, length};  // underflow, no failure
  }
  return {d.negative ? -magnitude : magnitude, value, length};
}

}  // namespace detail

// A real_item token from `begin` (before `end`): the real grammar must read
// all of it, and its value is that of the decimal-to-binary steps
// (convert_real_token).
[[gnu::always_inline]] inline ItemToken<float> read_real_token(const char* begin, const char* end) {
  const detail::NumericToken token = detail::read_token(begin, end);
  if (token.check.outcome != TokenOutcome::value) return {0.0f, token.check.outcome, token.check.length};
  return detail::real_item(token.digits, token.check.length);
}

}  // namespace textio
