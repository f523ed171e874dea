// The exact conversion of exact_convert.h. Every rounding to double or to
// binary32 is done here on exact integers: a value is a natural number times
// a power of two, and rounding keeps the leading bits and looks at the ones
// dropped. Quotients are taken bit by bit. Nothing is fast; every step is
// the one the conversion rule names.
#include "tests/support/exact_convert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace reference {
namespace {

[[noreturn]] void broken(const char* what) {
  std::fputs("exact_convert: ", stderr);
  std::fputs(what, stderr);
  std::fputs("\n", stderr);
  std::abort();
}

// Natural numbers of any size: 32-bit limbs, least significant first, no
// zero limb at the top (zero has none).
class Natural {
 public:
  Natural() = default;
  explicit Natural(std::uint64_t value) {
    for (; value != 0; value >>= 32) limbs_.push_back(static_cast<std::uint32_t>(value));
  }

  static Natural from_decimal(std::string_view digits) {
    Natural n;
    for (const char c : digits) n.multiply_add(10, static_cast<std::uint32_t>(c - '0'));
    return n;
  }
  static Natural power_of_ten(long exponent) {
    Natural n(1);
    for (long i = 0; i < exponent; ++i) n.multiply_add(10, 0);
    return n;
  }

  bool is_zero() const { return limbs_.empty(); }
  int bit_length() const {
    if (limbs_.empty()) return 0;
    return 32 * static_cast<int>(limbs_.size() - 1) + (32 - std::countl_zero(limbs_.back()));
  }
  bool bit(int i) const {
    const auto limb = static_cast<std::size_t>(i / 32);
    return limb < limbs_.size() && ((limbs_[limb] >> (i % 32)) & 1u) != 0;
  }
  // Whether any of the bits 0 .. count - 1 is set.
  bool any_bit_below(int count) const {
    for (int i = 0; i < count; ++i) {
      if (bit(i)) return true;
    }
    return false;
  }
  // The low 64 bits.
  std::uint64_t low64() const {
    std::uint64_t value = 0;
    if (!limbs_.empty()) value = limbs_[0];
    if (limbs_.size() > 1) value |= std::uint64_t{limbs_[1]} << 32;
    return value;
  }

  void multiply_add(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t t = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    trim();
  }

  Natural shifted_left(int bits) const {
    if (is_zero()) return {};
    Natural r;
    r.limbs_.assign(static_cast<std::size_t>(bits / 32), 0u);
    const int rest = bits % 32;
    std::uint32_t carry = 0;
    for (const std::uint32_t limb : limbs_) {
      r.limbs_.push_back(rest == 0 ? limb : (limb << rest) | carry);
      carry = rest == 0 ? 0 : limb >> (32 - rest);
    }
    if (carry != 0) r.limbs_.push_back(carry);
    return r;
  }
  Natural shifted_right(int bits) const {
    const auto whole = static_cast<std::size_t>(bits / 32);
    if (whole >= limbs_.size()) return {};
    const int rest = bits % 32;
    Natural r;
    for (std::size_t i = whole; i < limbs_.size(); ++i) {
      std::uint32_t limb = limbs_[i] >> rest;
      if (rest != 0 && i + 1 < limbs_.size()) limb |= limbs_[i + 1] << (32 - rest);
      r.limbs_.push_back(limb);
    }
    r.trim();
    return r;
  }

  friend Natural operator+(const Natural& a, const Natural& b) {
    Natural r;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < std::max(a.limbs_.size(), b.limbs_.size()); ++i) {
      const std::uint64_t t = std::uint64_t{a.limb(i)} + b.limb(i) + carry;
      r.limbs_.push_back(static_cast<std::uint32_t>(t));
      carry = t >> 32;
    }
    if (carry != 0) r.limbs_.push_back(static_cast<std::uint32_t>(carry));
    return r;
  }
  // a - b for a >= b.
  friend Natural operator-(const Natural& a, const Natural& b) {
    Natural r;
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::int64_t t = std::int64_t{a.limbs_[i]} - b.limb(i) - borrow;
      borrow = t < 0 ? 1 : 0;
      if (t < 0) t += std::int64_t{1} << 32;
      r.limbs_.push_back(static_cast<std::uint32_t>(t));
    }
    if (borrow != 0) broken("a subtraction below zero");
    r.trim();
    return r;
  }
  friend Natural operator*(const Natural& a, const Natural& b) {
    if (a.is_zero() || b.is_zero()) return {};
    Natural r;
    r.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0u);
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
        const std::uint64_t t = std::uint64_t{a.limbs_[i]} * b.limbs_[j] + r.limbs_[i + j] + carry;
        r.limbs_[i + j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
      }
      r.limbs_[i + b.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    r.trim();
    return r;
  }
  friend int compare(const Natural& a, const Natural& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

  // floor(a / b) for b > 0, bit by bit; `inexact` tells whether a
  // remainder is left.
  static Natural quotient(const Natural& a, const Natural& b, bool& inexact) {
    Natural q;
    Natural r;
    for (int i = a.bit_length() - 1; i >= 0; --i) {
      r = r.shifted_left(1) + Natural(a.bit(i) ? 1 : 0);
      q = q.shifted_left(1);
      if (compare(r, b) >= 0) {
        r = r - b;
        q = q + Natural(1);
      }
    }
    inexact = !r.is_zero();
    return q;
  }

  std::string decimal() const {
    if (is_zero()) return "0";
    std::string digits;
    std::vector<std::uint32_t> rest = limbs_;
    while (!rest.empty()) {
      std::uint64_t remainder = 0;
      for (std::size_t i = rest.size(); i-- > 0;) {
        const std::uint64_t part = (remainder << 32) | rest[i];
        rest[i] = static_cast<std::uint32_t>(part / 10);
        remainder = part % 10;
      }
      while (!rest.empty() && rest.back() == 0) rest.pop_back();
      digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    }
    return digits;
  }

 private:
  std::uint32_t limb(std::size_t i) const { return i < limbs_.size() ? limbs_[i] : 0u; }
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

// A non-negative binary value: significand * 2^exponent, exact.
struct Binary {
  Natural significand;
  int exponent = 0;
};

Binary exact(double d) {
  if (d == 0.0) return {};
  int e = 0;
  const double fraction = std::frexp(d, &e);  // d = fraction * 2^e, 0.5 <= fraction < 1
  return {Natural(static_cast<std::uint64_t>(std::ldexp(fraction, 53))), e - 53};
}

Binary product(const Binary& a, const Binary& b) {
  return {a.significand * b.significand, a.exponent + b.exponent};
}

Binary sum(const Binary& a, const Binary& b) {
  if (a.significand.is_zero()) return b;
  if (b.significand.is_zero()) return a;
  const int low = std::min(a.exponent, b.exponent);
  return {a.significand.shifted_left(a.exponent - low) + b.significand.shifted_left(b.exponent - low), low};
}

enum class Ties { to_even, away_from_zero };

// A value rounded to a binary format: significand * 2^exponent.
struct Rounded {
  std::uint64_t significand;
  int exponent;
};

// x rounded to `precision` bits, with no unit below 2^lowest_unit (the
// subnormals' fixed spacing). `beyond` says that the true value lies a
// little above x, below x's next unit at the last bit of x.
Rounded round_binary(const Binary& x, int precision, int lowest_unit, Ties ties, bool beyond = false) {
  if (x.significand.is_zero()) return {0, 0};
  const int top = x.significand.bit_length() - 1 + x.exponent;  // 2^top <= x < 2^(top+1)
  const int unit = std::max(top - (precision - 1), lowest_unit);
  const int dropped = unit - x.exponent;
  if (dropped <= 0) {
    if (beyond) broken("too few bits before a rounding");
    return {x.significand.shifted_left(-dropped).low64(), unit};
  }
  std::uint64_t kept = x.significand.shifted_right(dropped).low64();
  const bool half = x.significand.bit(dropped - 1);
  const bool above_half = beyond || x.significand.any_bit_below(dropped - 1);
  if (half && (above_half || ties == Ties::away_from_zero || (kept & 1u) != 0)) ++kept;
  return {kept, unit};
}

double to_double(const Rounded& r) {
  if (r.significand == 0) return 0.0;
  if (static_cast<int>(std::bit_width(r.significand)) + r.exponent > 1024) return HUGE_VAL;
  return std::ldexp(static_cast<double>(r.significand), r.exponent);
}

double nearest(const Binary& x, bool beyond = false) {
  return to_double(round_binary(x, 53, -1074, Ties::to_even, beyond));
}

// The double nearest to digits * 10^exponent: exact for exponent >= 0; for
// a negative one the quotient by 10^-exponent, taken with 60 bits more than
// a double holds, and what is left over.
double nearest_decimal(const Natural& digits, long exponent) {
  if (digits.is_zero()) return 0.0;
  if (exponent >= 0) return nearest({digits * Natural::power_of_ten(exponent), 0});
  const Natural divisor = Natural::power_of_ten(-exponent);
  const int shift = std::max(0, divisor.bit_length() - digits.bit_length() + 113);
  bool inexact = false;
  const Natural q = Natural::quotient(digits.shifted_left(shift), divisor, inexact);
  return nearest({q, -shift}, inexact);
}

// The doubles nearest to 10^k for k = -85 .. 308: the powers P is taken
// from, computed once.
constexpr int lowest_power = -85;
constexpr int highest_power = 308;
double power_of_ten(int k) {
  static const std::vector<double> table = [] {
    std::vector<double> t;
    for (int power = lowest_power; power <= highest_power; ++power)
      t.push_back(nearest_decimal(Natural(1), power));
    return t;
  }();
  if (k < lowest_power || k > highest_power) broken("a power of ten outside the table");
  return table[static_cast<std::size_t>(k - lowest_power)];
}

// The limits of the binary32 ranges, as the rule writes them.
double overflow_above() {
  static const double limit = nearest_decimal(Natural(34028235677973362), 22);  // 3.4028235677973362e+38
  return limit;
}
double normal_from() {
  static const double limit = nearest_decimal(Natural(11754943157898259), -54);  // 1.1754943157898259e-38
  return limit;
}
double subnormal_from() {
  static const double limit = nearest_decimal(Natural(7006492321624087), -61);  // 7.006492321624087e-46
  return limit;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

// A token as the real grammar reads it: [sign] mantissa [exponent].
struct Decimal {
  bool ok = false;
  bool negative = false;
  std::string significant;    // the mantissa's digits from the first non-zero one
  std::int64_t fraction = 0;  // F: the mantissa's digits after the point
  std::int64_t exponent = 0;  // E, its magnitude held at 10^18 at most
  int exponent_digits = 0;    // the exponent's digits after its leading zeros
  bool exponent_negative = false;
};

Decimal read_decimal(std::string_view t) {
  Decimal d;
  std::size_t i = 0;
  if (i < t.size() && is_sign(t[i])) d.negative = t[i++] == '-';
  bool point = false;
  bool any_digit = false;
  for (; i < t.size() && (is_digit(t[i]) || (t[i] == '.' && !point)); ++i) {
    if (t[i] == '.') {
      point = true;
      continue;
    }
    any_digit = true;
    if (point) ++d.fraction;
    if (!d.significant.empty() || t[i] != '0') d.significant += t[i];
  }
  if (!any_digit) return d;
  if (i < t.size()) {
    const bool letter = is_exponent_letter(t[i]);
    if (!letter && !is_sign(t[i])) return d;
    if (letter) ++i;
    if (!(letter && i == t.size())) {  // a letter alone is exponent 0
      if (i < t.size() && is_sign(t[i]))
        d.exponent_negative = t[i++] == '-';
      else if (!letter)
        return d;
      if (i == t.size()) return d;  // a sign needs digits
      for (; i < t.size() && is_digit(t[i]); ++i) {
        if (d.exponent_digits == 0 && t[i] == '0') continue;
        ++d.exponent_digits;
        // Held at 10^18: no token is that long, so m stays on the same side
        // of every limit.
        if (d.exponent < 100000000000000000) d.exponent = d.exponent * 10 + (t[i] - '0');
      }
      if (d.exponent_negative) d.exponent = -d.exponent;
    }
  }
  d.ok = i == t.size();
  return d;
}

std::int64_t magnitude(const Decimal& d) {
  return static_cast<std::int64_t>(d.significant.size()) + d.exponent - d.fraction;
}

// V = M * P for a value with significant digits and -45 <= m <= 309.
double value_of_steps(const Decimal& d) {
  const auto n = static_cast<std::int64_t>(d.significant.size());
  const std::int64_t used = std::min<std::int64_t>(n, 27);
  const std::int64_t k = d.exponent - d.fraction + (n - used);
  // M: groups of nine digits from the left, the running value times 10 to
  // the group's length, then the group added, each step rounded.
  double m = 0.0;
  for (std::int64_t from = 0; from < used; from += 9) {
    const std::int64_t length = std::min<std::int64_t>(9, used - from);
    const Natural group =
        Natural::from_decimal(std::string_view(d.significant)
                                  .substr(static_cast<std::size_t>(from), static_cast<std::size_t>(length)));
    m = nearest(product(exact(m), {Natural::power_of_ten(length), 0}));
    m = nearest(sum(exact(m), {group, 0}));
  }
  double p = 0.0;
  if (k >= -46) {
    p = power_of_ten(static_cast<int>(k));
  } else if (k >= -66) {
    p = nearest(product(exact(power_of_ten(static_cast<int>(k) + 66)), exact(power_of_ten(-66))));
  } else if (k >= -72) {
    p = nearest(product(exact(power_of_ten(static_cast<int>(k) + 85)), exact(power_of_ten(-85))));
  } else {
    broken("a power of ten below the range test's reach");
  }
  return nearest(product(exact(m), exact(p)));
}

float binary32(bool negative, const Rounded& r) {
  std::uint32_t bits = 0;
  if (r.significand != 0) {
    std::uint64_t s = r.significand;
    int e = r.exponent;
    if (s == (std::uint64_t{1} << 24)) {
      s >>= 1;
      ++e;
    }
    if (s >= (std::uint64_t{1} << 23)) {
      bits = static_cast<std::uint32_t>(e + 23 + 127) << 23 |
             static_cast<std::uint32_t>(s - (std::uint64_t{1} << 23));
    } else {
      if (e != -149) broken("a subnormal off its spacing");
      bits = static_cast<std::uint32_t>(s);
    }
  }
  if (negative) bits |= 0x80000000u;
  return std::bit_cast<float>(bits);
}

float signed_zero(bool negative) { return negative ? -0.0f : 0.0f; }

}  // namespace

ExactReal convert_real_exactly(std::string_view token) {
  const Decimal d = read_decimal(token);
  if (!d.ok) return {false, 0.0f};
  if (d.significant.empty()) return {true, signed_zero(d.negative)};
  const std::int64_t m = magnitude(d);
  const bool long_exponent = d.exponent_digits >= 5;
  if (long_exponent || m <= -46 || m >= 40) {
    if ((long_exponent && !d.exponent_negative) || m >= 40) return {false, 0.0f};
    return {true, signed_zero(d.negative)};
  }
  const double v = value_of_steps(d);
  if (v > overflow_above()) return {false, 0.0f};
  if (v >= normal_from())
    return {true, binary32(d.negative, round_binary(exact(v), 24, -149, Ties::to_even))};
  if (v >= subnormal_from()) {
    return {true, binary32(d.negative, round_binary(exact(v), 24, -149, Ties::away_from_zero))};
  }
  return {true, signed_zero(d.negative)};
}

ExactInteger convert_integer_exactly(std::string_view token) {
  const bool integer_form = token.find_first_of(".EeDdQq") == std::string_view::npos;
  if (integer_form) {
    std::size_t i = 0;
    const bool negative = i < token.size() && token[i] == '-';
    if (i < token.size() && is_sign(token[i])) ++i;
    if (i == token.size()) return {false, 0};
    for (std::size_t j = i; j < token.size(); ++j) {
      if (!is_digit(token[j])) return {false, 0};
    }
    const Natural magnitude = Natural::from_decimal(token.substr(i));
    if (compare(magnitude, Natural(negative ? 2147483648u : 2147483647u)) > 0) return {false, 0};
    const std::uint64_t value = negative ? 0 - magnitude.low64() : magnitude.low64();
    return {true, static_cast<std::int32_t>(static_cast<std::uint32_t>(value))};
  }

  const Decimal d = read_decimal(token);
  if (!d.ok) return {false, 0};
  if (d.significant.empty()) return {true, 0};
  const std::int64_t m = magnitude(d);
  // Below 10^-46 every rounding truncates to zero.
  if (m <= -46) return {true, 0};
  // The double range: the written value must lie below 2^1024 - 2^970,
  // where the nearest double becomes infinite (the tie goes to the even
  // 2^1024). From 10^309 up it does not; below 10^308 it does.
  if (m >= 310) return {false, 0};
  if (m == 309) {
    const Natural limit = Natural((std::uint64_t{1} << 54) - 1).shifted_left(970);
    const Natural digits = Natural::from_decimal(d.significant);
    const std::int64_t scale = d.exponent - d.fraction;
    const bool beyond = scale >= 0
                            ? compare(digits * Natural::power_of_ten(static_cast<long>(scale)), limit) >= 0
                            : compare(digits, limit * Natural::power_of_ten(static_cast<long>(-scale))) >= 0;
    if (beyond) return {false, 0};
  }
  const double v = value_of_steps(d);
  // Truncated toward zero to 64 bits; from 2^63 up (the steps may round to
  // infinity just below the limit) the result is INT64_MIN.
  std::uint64_t truncated = std::uint64_t{1} << 63;
  if (v < 0x1p63) {
    const Binary b = exact(v);
    truncated = b.exponent >= 0 ? b.significand.shifted_left(b.exponent).low64()
                                : b.significand.shifted_right(-b.exponent).low64();
    if (d.negative) truncated = 0 - truncated;
  }
  return {true, static_cast<std::int32_t>(static_cast<std::uint32_t>(truncated))};
}

double nearest_double(std::string_view digits, long exponent) {
  return nearest_decimal(Natural::from_decimal(digits), exponent);
}

std::string exact_decimal(std::uint64_t significand, int exponent) {
  if (exponent >= 0) return Natural(significand).shifted_left(exponent).decimal();
  Natural digits(significand);
  for (int i = 0; i < -exponent; ++i) digits.multiply_add(5, 0);
  return digits.decimal() + "E" + std::to_string(exponent);
}

}  // namespace reference
