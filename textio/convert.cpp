// The reading of numeric tokens into integer_item and real_item values: the
// walk of a token's characters, then the numbered decimal-to-binary32 steps
// that the stored series were loaded with, top to bottom:
//   1. the grammar: [sign] mantissa [exponent], checked as it is walked;
//   2. the significant digits (27 used, the rest keep their place value),
//      n, F, E, m = n + E - F and k = E - F + max(0, n - 27);
//   3. zero without significant digits, and the out-of-range cases that
//      need no arithmetic (a five-digit exponent, m <= -46, m >= 40);
//   4. M from the used digits, P the power of ten, V = M * P in double;
//   5. V against the binary32 ranges: overflow, nearest binary32, a
//      multiple of 2^-149 (ties away from zero), underflow;
//   6-7. an overflow fails, an underflow is zero; the sign comes last.
// Pure and allocation-free: every value of a series passes through here
// once.
//
// The steps round on purpose where a correctly rounded conversion would not
// (27 digits kept, M built in double precision, a table power of ten), so
// every product and sum below must be rounded to double on its own: the
// build turns off fused multiply-add, and excess precision is refused here.
#include "textio/convert.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "textio/characters.h"
#include "textio/digit_words.h"
#include "textio/link_inline.h"
#include "textio/powers_of_ten.h"

static_assert(FLT_EVAL_METHOD == 0, "each double operation must round to double precision");

namespace textio {
namespace {

// Up to 27 significant digits are used, in groups of nine.
constexpr int used_digit_limit = 27;
constexpr int group_digits = 9;

// The exponent's value saturates here. No record holds 2^59 characters (no
// address space of these systems is that large), so m = n + E - F with E
// saturated lies on the same side of every limit as the exact m.
constexpr std::int64_t exponent_cap = std::int64_t{1} << 59;

// ---------------------------------------------------------------------------
// The walk of a token (steps 1 and 2).

// What the walk found: the check's outcome, and the digits as the grammar
// read them.
struct NumericToken {
  TokenOutcome outcome;
  std::size_t length;  // its characters, without the "*"
  bool negative;
  bool integer_form;         // neither a "." nor an exponent letter
  bool exponent_written;     // an exponent, with a letter or a sign
  std::int64_t significant;  // n: digits from the first non-zero one
  std::int64_t scale;        // E - F, F the digits after the ".", zeros included
  // E - F as the range test of a real sees it (step 3): the same, but that
  // an exponent of five or more digits after its leading zeros puts m out
  // of range on the side that decides: above for a positive exponent, below
  // for a negative one unless m is 40 or more anyway.
  std::int64_t real_scale;
  // The value of the significant digits, exact up to 19 of them (wrapping
  // beyond), and where the mantissa begins: a longer M is formed from its
  // characters, and they are compared exactly with the double limit.
  std::uint64_t digits;
  const char* mantissa;
};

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

// Whether the numeric token ends at `p`: at `end`, at a delimiter, or at
// "*" (which belongs to it).
inline bool at_numeric_token_end(const char* p, const char* end) {
  return p == end || is_token_delimiter(*p) || *p == '*';
}

// The eight characters from `p` as a word, when fewer are left zero bytes
// after `end` (which are no digits): the last eight of the token (from
// `first`) moved down, or a copy.
inline std::uint64_t eight_characters(const char* first, const char* p, const char* end) {
  const std::ptrdiff_t left = end - p;
  if (left >= 8) return load_eight(p);
  if (end - first >= 8) return load_eight(end - 8) >> (8 * (8 - left));
  char padded[8] = {};
  std::memcpy(padded, p, static_cast<std::size_t>(left));
  return load_eight(padded);
}

// The character check from `p` on, for the characters past the grammar's
// reading (which then has failed), with the marks the characters before
// left: where the token ends, or null when the check fails.
const char* check_rest(const char* p, const char* end, CheckMarks marks) {
  for (;; ++p) {
    const char* const run = p;
    while (p != end && is_digit(*p)) ++p;
    if (p != run) marks.digit();
    if (p == end) break;
    const char c = *p;
    if (is_sign(c)) {
      if (marks.sign_pending) return nullptr;
      marks.sign_pending = marks.need_digit = true;
    } else if (c == '.') {
      if (marks.point_seen) return nullptr;
      marks.point_seen = true;
    } else if (is_exponent_letter(c)) {
      if (marks.need_digit || marks.exponent_seen) return nullptr;
      marks.exponent_seen = true;
    } else if (c == '*' || is_token_delimiter(c)) {
      break;
    } else {
      return nullptr;
    }
  }
  return marks.need_digit ? nullptr : p;
}

// The walk follows the grammar, [sign] mantissa [exponent], setting the
// check's marks as it goes; where a character leaves the grammar the rest
// is only checked. A valid token has a digit in its mantissa: without one, a
// sign or a point is left needing a digit, and an exponent cannot follow.
// The token has a character at `begin`.
// Inline in its callers: out of line, loading a series takes more
// instructions (bench/count-instructions).
[[gnu::always_inline]] inline NumericToken walk_token(const char* begin, const char* end) {
  const char* p = begin;
  bool negative = false;
  if (is_sign(*p)) {
    negative = *p == '-';
    ++p;
  }

  // Step 2, the mantissa: digits with at most one point among them, eight
  // characters a word. Leading zeros, before or after the point, only shift
  // the point: the significant digits begin at the first non-zero one.
  const char* const mantissa = p;
  const char* point = nullptr;
  bool any_digit = false;
  std::int64_t significant = 0;
  std::uint64_t digits = 0;
  while (p != end) {
    std::uint64_t word = eight_characters(begin, p, end);
    int stop = leading_digits(non_digit_flags(word));
    int point_at = 8;
    if (point == nullptr && stop < 8 && stop < end - p && p[stop] == '.') {
      // The point read as a "0" (no borrow then), the digits after it found,
      // and the point's byte then taken out of the digit values.
      point_at = stop;
      point = p + stop;
      word += std::uint64_t{'0' - '.'} << (8 * point_at);
      stop = leading_digits(non_digit_flags(word));
    }
    std::uint64_t values = word - 0x3030303030303030u;
    int count = stop;
    if (point_at < 8) {
      const std::uint64_t below = (std::uint64_t{1} << (8 * point_at)) - 1;
      values = (values & below) | ((values >> 8) & ~below);
      --count;
    }
    if (count > 0) {
      any_digit = true;
      const std::uint64_t at_top = values << (64 - 8 * count);  // zeros below the digits
      digits = digits * pow10_exact[count] + digits_value(at_top);
      // From the first non-zero digit on: in the word that holds it, the
      // digits above the zeros below it.
      if (significant > 0) {
        significant += count;
      } else if (at_top != 0) {
        significant = 8 - (std::countr_zero(at_top) >> 3);
      }
    }
    p += stop;
    if (stop < 8) break;
  }
  const std::int64_t fraction_digits = point != nullptr ? p - point - 1 : 0;  // F

  // Most tokens end with their mantissa, and are valid when it holds a
  // digit. Past it comes the exponent: a letter with an optional sign and
  // digits, a letter alone (exponent 0), or a sign and digits. A letter or a
  // sign needs a digit in the mantissa before it, for the check as for the
  // grammar. Where the grammar's reading ends, the token must end too; past
  // it the characters are only checked.
  bool read = at_numeric_token_end(p, end);
  bool valid = any_digit;
  bool letter = false;
  bool exponent_written = false;
  std::int64_t exponent = 0;
  std::int64_t real_exponent = 0;
  if (!read) {
    CheckMarks marks;
    marks.sign_pending = mantissa != begin;
    if (any_digit) marks.digit();
    marks.point_seen = point != nullptr;
    if (!marks.need_digit && (is_exponent_letter(*p) || is_sign(*p))) {
      exponent_written = true;
      if (is_exponent_letter(*p)) {
        marks.exponent_seen = letter = true;
        ++p;
      }
      bool exponent_negative = false;
      if (p != end && is_sign(*p)) {
        exponent_negative = *p == '-';
        marks.sign_pending = marks.need_digit = true;
        ++p;
      }
      int exponent_digits = 0;  // after the leading zeros, counted up to five
      const char* const exponent_begin = p;
      for (; p != end && is_digit(*p); ++p) {
        if (exponent_digits == 0 && *p == '0') continue;
        if (exponent_digits < 5) ++exponent_digits;
        exponent = std::min(exponent * 10 + (*p - '0'), exponent_cap);
      }
      if (p != exponent_begin) marks.digit();
      if (exponent_negative) exponent = -exponent;
      real_exponent = exponent;
      // Five digits put a real out of range: an overflow when the exponent is
      // positive or m is 40 or more, else an underflow.
      if (exponent_digits >= 5 && (!exponent_negative || significant - fraction_digits + exponent < 40)) {
        real_exponent = exponent_negative ? -exponent_cap : exponent_cap;
      }
      read = at_numeric_token_end(p, end);
    }
    if (read) {
      valid = !marks.need_digit;
    } else {
      p = check_rest(p, end, marks);
      valid = p != nullptr;
    }
  }

  TokenOutcome outcome;
  if (!valid) {
    outcome = TokenOutcome::syntax_error;
    p = begin;
  } else if (p != end && *p == '*') {
    outcome = TokenOutcome::repeat_count;
  } else {
    outcome = read ? TokenOutcome::converted : TokenOutcome::conversion_error;
  }
  return {outcome,
          static_cast<std::size_t>(p - begin),
          negative,
          point == nullptr && !letter,
          exponent_written,
          significant,
          exponent - fraction_digits,
          real_exponent - fraction_digits,
          digits,
          mantissa};
}

// ---------------------------------------------------------------------------
// The value (steps 3 to 7).

// The significant digits of a mantissa with some, in their order: the
// leading zeros and the point are passed over. The caller asks for no more
// than the mantissa holds.
class SignificantDigits {
 public:
  explicit SignificantDigits(const char* mantissa) : p_(mantissa) {
    while (*p_ == '0' || *p_ == '.') ++p_;
  }
  unsigned next() {
    if (*p_ == '.') ++p_;
    return static_cast<unsigned>(*p_++ - '0');
  }

 private:
  const char* p_;
};

// The double nearest to 10^k for k >= -46; below, down to -72, a rounded
// product of two such doubles.
inline double power_of_ten(int k) {
  if (k >= pow10_first) return pow10_nearest[static_cast<std::size_t>(k - pow10_first)];
  if (k >= -66) return pow10_nearest[static_cast<std::size_t>(k + 66 - pow10_first)] * pow10_minus_66;
  return pow10_nearest[static_cast<std::size_t>(k + 85 - pow10_first)] * pow10_minus_85;
}

// M for more than nine significant digits: the used ones (at most 27) in
// groups of nine from the left, each product and each sum rounded to double.
double long_digits_value(const char* mantissa, int used) {
  SignificantDigits digits(mantissa);
  double value = 0.0;
  for (int taken = 0; taken < used;) {
    const int length = std::min(group_digits, used - taken);
    std::uint32_t group = 0;
    for (int i = 0; i < length; ++i) group = group * 10 + digits.next();
    value = value * power_of_ten(length);
    value = value + static_cast<double>(group);
    taken += length;
  }
  return value;
}

// Step 4: V = M * P for a value with significant digits and -45 <= m <=
// 309, so that k = m - min(n, 27) lies in -72 .. 308. M is exact up to nine
// digits. Inline, so that the token's reading stays in registers: else
// loading a series takes more instructions (bench/count-instructions).
[[gnu::always_inline]] inline double scaled_value(const NumericToken& t, std::int64_t m) {
  const std::int64_t n = t.significant;
  if (n <= group_digits) {
    // Below 10^9: exact through the signed conversion, which needs no test of
    // the top bit.
    return static_cast<double>(static_cast<std::int64_t>(t.digits)) * power_of_ten(static_cast<int>(m - n));
  }
  const int used = n < used_digit_limit ? static_cast<int>(n) : used_digit_limit;
  return long_digits_value(t.mantissa, used) * power_of_ten(static_cast<int>(m) - used);
}

// Binary32 boundaries of step 5, as doubles.
constexpr double real_overflow_above = 0x1.fffffefffffffp+127;  // 3.4028235677973362e+38
constexpr double real_normal_from = 0x1.ffffffp-127;            // 1.1754943157898259e-38
constexpr double real_subnormal_from = 0x1.0000000000001p-150;  // 7.006492321624087e-46

// The smallest value beyond the double range, 2^1024 - 2^970 (DBL_MAX plus
// half a unit in its last place; the tie rounds away from DBL_MAX, whose last
// bit is odd), written out: all 309 digits.
constexpr std::string_view double_limit_digits =
    "179769313486231580793728971405303415079934132710037826936173"
    "778980444968292764750946649017977587207096330286416692887910"
    "946555547851940402630657488671505820681908902000708383676273"
    "854845817711531764475730270069855571366959622842914819860834"
    "936475292719074168444365510704342711559699508093042880177904"
    "174497792";
static_assert(double_limit_digits.size() == 309);

// For m == 309: whether the written value, every significant digit counted,
// is at least the double limit.
bool reaches_double_limit(const NumericToken& t) {
  SignificantDigits digits(t.mantissa);
  std::int64_t place = 0;
  for (; place < t.significant; ++place) {
    if (place == std::ssize(double_limit_digits)) return true;  // equal so far
    const char c = static_cast<char>('0' + digits.next());
    if (c != double_limit_digits[static_cast<std::size_t>(place)]) {
      return c > double_limit_digits[static_cast<std::size_t>(place)];
    }
  }
  // Fewer digits than the limit: the missing ones are zeros, and the limit
  // has non-zero digits left, so the value is below it unless all matched.
  return place == std::ssize(double_limit_digits);
}

// The double value of a token the grammar read: the steps' V with the
// double range as the only limit, whatever the exponent's length.
TokenReading<double> double_value(const NumericToken& t) {
  const TokenReading<double> overflow{0.0, TokenOutcome::conversion_error, t.length};
  const double zero = t.negative ? -0.0 : 0.0;
  if (t.significant == 0) return {zero, TokenOutcome::converted, t.length};
  // m <= -46 gives zero, as does every value below 1 once truncated to an
  // integer.
  const std::int64_t m = t.significant + t.scale;
  if (m <= -46) return {zero, TokenOutcome::converted, t.length};
  // Beyond the double range: the written value, all its digits counted, is
  // at least DBL_MAX plus half a unit, the point where correct rounding
  // overflows. That is every m >= 310, and for m == 309 the comparison
  // with the limit's 309 digits.
  if (m >= 310 || (m == 309 && reaches_double_limit(t))) return overflow;
  double value = scaled_value(t, m);
  // Just below the limit, the rounded M * P can still overflow; the nearest
  // finite double is then the largest.
  if (value > DBL_MAX) value = DBL_MAX;
  return {t.negative ? -value : value, TokenOutcome::converted, t.length};
}

// The decimal value of an integer-form token that the grammar read: a sign
// at most at its start, then digits, in the 32-bit range.
TokenReading<std::int32_t> integer_form_value(const NumericToken& t) {
  const TokenReading<std::int32_t> failure{0, TokenOutcome::conversion_error, t.length};
  // A sign inside (an exponent without a letter, as in "1+5") fails; more
  // than ten significant digits are beyond the range.
  if (t.exponent_written || t.significant > 10) return failure;
  const auto magnitude = static_cast<std::int64_t>(t.digits);
  const std::int64_t value = t.negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return failure;
  }
  return {static_cast<std::int32_t>(value), TokenOutcome::converted, t.length};
}

// The tokens with a point or an exponent letter become an integer by
// truncating V toward zero to 64 bits; out of that range: INT64_MIN.
std::int64_t truncate_to_int64(double value) {
  constexpr double two_63 = 0x1p63;
  if (value >= two_63 || value < -two_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

float signed_zero(bool negative) { return negative ? -0.0f : 0.0f; }

// The walk of a token handed over whole: every ending other than the
// grammar's reading all of it is a conversion_error.
NumericToken walk_whole(std::string_view token) {
  NumericToken t{};
  t.outcome = TokenOutcome::conversion_error;
  if (token.empty()) return t;
  t = walk_token(token.data(), token.data() + token.size());
  if (t.outcome != TokenOutcome::converted || t.length != token.size())
    t.outcome = TokenOutcome::conversion_error;
  return t;
}

}  // namespace

// Inlined into the value scan (textio/link_inline.h).
TEXTIO_LINK_INLINE_BEGIN
TokenReading<float> read_real_token(const char* begin, const char* end) {
  // Steps 1 and 2: the walk checks the token, reads it by the grammar and
  // finds n, F and E.
  const NumericToken t = walk_token(begin, end);
  if (t.outcome != TokenOutcome::converted) return {0.0f, t.outcome, t.length};

  // Step 3: no significant digit is a (signed) zero; m outside -45 .. 39
  // (as with every long exponent) is out of range without further
  // computation.
  if (t.significant == 0) return {signed_zero(t.negative), TokenOutcome::converted, t.length};
  const std::int64_t m = t.significant + t.real_scale;
  if (m >= 40) return {0.0f, TokenOutcome::conversion_error, t.length};
  if (m <= -46) return {signed_zero(t.negative), TokenOutcome::converted, t.length};

  // Step 4: V = M * P, V > 0.
  const double v = scaled_value(t, m);

  // Steps 5 and 6: the binary32 ranges of V.
  float magnitude;
  if (v > real_overflow_above) {
    return {0.0f, TokenOutcome::conversion_error, t.length};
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
    return {signed_zero(t.negative), TokenOutcome::converted, t.length};  // underflow, no failure
  }

  // Step 7: the sign.
  return {t.negative ? -magnitude : magnitude, TokenOutcome::converted, t.length};
}
TEXTIO_LINK_INLINE_END

TokenReading<double> read_double_token(const char* begin, const char* end) {
  const NumericToken t = walk_token(begin, end);
  if (t.outcome != TokenOutcome::converted) return {0.0, t.outcome, t.length};
  return double_value(t);
}

TokenReading<std::int32_t> read_integer_token(const char* begin, const char* end) {
  const NumericToken t = walk_token(begin, end);
  if (t.outcome == TokenOutcome::syntax_error || t.outcome == TokenOutcome::repeat_count) {
    return {0, t.outcome, t.length};
  }
  if (t.integer_form) return integer_form_value(t);
  // A point or an exponent letter: the token is read again, as a double.
  // The second walk keeps one path of the double V; integer items are the
  // dialogue's few answers.
  const TokenReading<double> real = read_double_token(begin, end);
  if (real.outcome != TokenOutcome::converted) return {0, real.outcome, real.length};
  // The low 32 bits of the 64-bit truncation; the conversion to a signed
  // 32-bit type is modular.
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncate_to_int64(real.value)));
  return {static_cast<std::int32_t>(low), TokenOutcome::converted, real.length};
}

TokenReading<std::int32_t> convert_repeat_count(std::string_view text) {
  const NumericToken t = walk_whole(text);
  if (t.outcome != TokenOutcome::converted || !t.integer_form) return {0, TokenOutcome::conversion_error, 0};
  return integer_form_value(t);
}

}  // namespace textio
