// Tests of the numeric token conversions: the power-of-ten table proven
// entry by entry with exact integer arithmetic, then tables of tokens with
// the binary32 bit pattern, double bit pattern or integer they must give, or
// their failure (input conversion error), grouped by theme.
//
// The expected patterns were derived with exact rational arithmetic that
// follows the decimal-to-binary32 steps; where the steps part from a
// correctly rounded conversion the comment says so.
#include "textio/convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/exact_convert.h"
#include "tests/support/reference_convert.h"
#include "tests/support/whole_tokens.h"
#include "textio/powers_of_ten.h"

namespace {

using test_support::convert_integer_token;
using test_support::convert_real_token;
using test_support::convert_to_double;
using textio::convert_repeat_count;

// ---------------------------------------------------------------------------
// Exact arithmetic for the table proof: non-negative integers of any size,
// with just the operations needed to compare 10^k with c * 2^s.

class Natural {
 public:
  explicit Natural(std::uint64_t value) {
    limbs_.push_back(static_cast<std::uint32_t>(value));
    limbs_.push_back(static_cast<std::uint32_t>(value >> 32));
    trim();
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  void shift_left(int bits) {
    for (; bits >= 32; bits -= 32) limbs_.insert(limbs_.begin(), 0u);
    if (bits == 0) return;
    std::uint32_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint32_t next = limb >> (32 - bits);
      limb = (limb << bits) | carry;
      carry = next;
    }
    if (carry != 0) limbs_.push_back(carry);
  }

  // The decimal digits, most significant first.
  std::string decimal() const {
    std::vector<std::uint32_t> rest = limbs_;
    std::string digits;
    while (rest.size() > 1 || rest[0] != 0) {
      std::uint64_t remainder = 0;
      for (std::size_t i = rest.size(); i-- > 0;) {
        const std::uint64_t part = (remainder << 32) | rest[i];
        rest[i] = static_cast<std::uint32_t>(part / 10);
        remainder = part % 10;
      }
      while (rest.size() > 1 && rest.back() == 0) rest.pop_back();
      digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    }
    return digits.empty() ? "0" : digits;
  }

  friend int compare(const Natural& a, const Natural& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void trim() {
    while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;  // least significant first
};

// The sign of 10^k - c * 2^s, by cross-multiplying 10^k = a / b into
// integers on both sides.
int compare_power_of_ten(int k, std::uint64_t c, int s) {
  Natural lhs(1);
  Natural rhs(c);
  for (int i = 0; i < k; ++i) lhs.multiply(10);
  for (int i = 0; i < -k; ++i) rhs.multiply(10);
  if (s >= 0) {
    rhs.shift_left(s);
  } else {
    lhs.shift_left(-s);
  }
  return compare(lhs, rhs);
}

// Whether d is the double nearest to 10^k, ties to the even significand:
// 10^k must lie between the midpoints to d's two neighbours.
bool is_nearest_double_to_power_of_ten(double d, int k) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  const int biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0 || biased >= 2047) return false;  // positive normals only
  const std::uint64_t significand = fraction | (std::uint64_t{1} << 52);
  const int quarter_exponent = biased - 1075 - 2;  // d = 4 * significand * 2^this
  // Below a power of two the lower neighbour is half as far away.
  const std::uint64_t lower = fraction == 0 && biased > 1 ? 4 * significand - 1 : 4 * significand - 2;
  const std::uint64_t upper = 4 * significand + 2;
  const bool even = significand % 2 == 0;
  const int above_lower = compare_power_of_ten(k, lower, quarter_exponent);
  const int above_upper = compare_power_of_ten(k, upper, quarter_exponent);
  return (above_lower > 0 || (above_lower == 0 && even)) && (above_upper < 0 || (above_upper == 0 && even));
}

TEST(ConvertPowerOfTen, EveryEntryIsTheNearestDouble) {
  const auto& table = textio::pow10_nearest;
  // The real steps use 10^-46 .. 10^38, the integer_item path the powers up
  // to the top of the double range.
  ASSERT_LE(textio::pow10_first, -46);
  ASSERT_GE(textio::pow10_first + static_cast<int>(table.size()) - 1, 308);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const int k = textio::pow10_first + static_cast<int>(i);
    SCOPED_TRACE("10^" + std::to_string(k));
    EXPECT_TRUE(is_nearest_double_to_power_of_ten(table[i], k));
  }
  EXPECT_TRUE(is_nearest_double_to_power_of_ten(textio::pow10_minus_66, -66));
  EXPECT_TRUE(is_nearest_double_to_power_of_ten(textio::pow10_minus_85, -85));
}

TEST(ConvertPowerOfTen, TheProofRejectsTheNeighbours) {
  const auto& table = textio::pow10_nearest;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const int k = textio::pow10_first + static_cast<int>(i);
    SCOPED_TRACE("10^" + std::to_string(k));
    EXPECT_FALSE(is_nearest_double_to_power_of_ten(std::nextafter(table[i], 0.0), k));
    EXPECT_FALSE(is_nearest_double_to_power_of_ten(std::nextafter(table[i], HUGE_VAL), k));
  }
}

TEST(ConvertPowerOfTen, ExactTieGoesToTheEvenNeighbour) {
  // 10^23 = 5^23 * 2^23 and 5^23 needs 54 bits: it lies exactly halfway
  // between two doubles, and only the even one of them is accepted.
  const double even = 0x1.52d02c7e14af6p+76;
  const double odd = 0x1.52d02c7e14af7p+76;
  // even = 0x152d02c7e14af6 * 2^24; the midpoint above it is odd * 2^23.
  EXPECT_EQ(compare_power_of_ten(23, 2 * 0x152d02c7e14af6u + 1, 23), 0);
  EXPECT_TRUE(is_nearest_double_to_power_of_ten(even, 23));
  EXPECT_FALSE(is_nearest_double_to_power_of_ten(odd, 23));
}

// ---------------------------------------------------------------------------
// Tokens into a real_item.

constexpr std::optional<std::uint32_t> fails = std::nullopt;

struct RealCase {
  std::string_view token;
  std::optional<std::uint32_t> bits;  // binary32 pattern; nullopt: failure
};

void expect_real(const RealCase& c) {
  SCOPED_TRACE(std::string(c.token));
  const textio::TokenReading<float> result = convert_real_token(c.token);
  ASSERT_EQ(result.outcome == textio::TokenOutcome::converted, c.bits.has_value());
  if (c.bits) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(result.value), *c.bits)
        << std::hex << "got 0x" << std::bit_cast<std::uint32_t>(result.value);
  }
}

template <std::size_t N>
void expect_reals(const RealCase (&cases)[N]) {
  for (const RealCase& c : cases) expect_real(c);
}

TEST(ConvertReal, ValueForms) {
  const RealCase cases[] = {
      {"0.1", 0x3DCCCCCD},          {"2.5", 0x40200000},     {"1.5D2", 0x43160000},   {"1.5d2", 0x43160000},
      {"1.5Q2", 0x43160000},        {"1.5q2", 0x43160000},   {"1.5E+02", 0x43160000}, {"1.5e2", 0x43160000},
      {"1.5+2", 0x43160000},  // a sign alone opens the exponent
      {"150.", 0x43160000},         {"1.5+3", 0x44BB8000},   {"1.5-3", 0x3AC49BA6},  // 0.0015
      {".5", 0x3F000000},           {"-.5", 0xBF000000},     {"+.5", 0x3F000000},     {"-5d-1", 0xBF000000},
      {"5.E3", 0x459C4000},         {"1E", 0x3F800000},  // a letter alone is exponent 0
      {"+5E", 0x40A00000},          {"1E-0", 0x3F800000},    {"1e+0", 0x3F800000},    {"-7", 0xC0E00000},
      {"3.4028235E38", 0x7F7FFFFF}, {"1.4E-45", 0x00000001},
  };
  expect_reals(cases);
}

TEST(ConvertReal, Zeros) {
  const RealCase cases[] = {
      {"0.0", 0x00000000},
      {"-0.0", 0x80000000},
      {"+0", 0x00000000},
      {"00.00", 0x00000000},
      {"-000", 0x80000000},
      // No significant digit: zero before the exponent is looked at.
      {"0E99999", 0x00000000},
      {"-0E99999", 0x80000000},
      // Underflows keep the written sign.
      {"1E-46", 0x00000000},
      {"-1E-50", 0x80000000},
  };
  expect_reals(cases);
}

TEST(ConvertReal, TextOutsideTheGrammarFails) {
  const RealCase cases[] = {
      {"1E5+3", fails},                    // a second sign inside the exponent
      {"1-2-3", fails}, {"1e5.3", fails},  // a point in the exponent
      {".+5", fails},                      // a mantissa without a digit
      {"1.5.2", fails}, {"1EE5", fails},  {"1e5e2", fails}, {"1E+", fails}, {"1+", fails}, {"5-", fails},
      {"E5", fails},    {".", fails},     {"+", fails},     {"", fails},    {"1x", fails},
  };
  expect_reals(cases);
}

TEST(ConvertReal, NormalTiesGoToEven) {
  const RealCase cases[] = {
      {"16777216", 0x4B800000},
      {"16777217", 0x4B800000},  // halfway between 2^24 and 2^24 + 2: even below
      {"16777218", 0x4B800001},
      {"16777219", 0x4B800002},                      // halfway again: even above
      {"1.00000005960464477539062500", 0x3F800000},  // 1 + 2^-24, halfway
      {"1.00000017881393432617187500", 0x3F800002},  // 1 + 3 * 2^-24, halfway
      {"0.33333333333333333333333333333333", 0x3EAAAAAB},
      {"1E38", 0x7E967699},
  };
  expect_reals(cases);
}

TEST(ConvertReal, SubnormalsRoundTiesAwayFromZero) {
  const RealCase cases[] = {
      // 2^-150 written out: V is exactly 2^-150, below the lowest V that
      // rounds (one double step above it), so it underflows to zero.
      {"7."
       "00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015"
       "625E-46",
       0x00000000},
      {"7.0064923216240855E-46", 0x00000000},  // V = 2^-150
      {"7.006492321624086E-46", 0x00000001},   // V = 0x1.0000000000001p-150
      // 1.5 * 2^-149 written out: V is the tie, away from zero gives 2.
      {"2."
       "10194769648722560638559437493487419692039291281477365763560242583468662402879090222995728254318237304"
       "6875E-45",
       0x00000002},
      // 2.5 * 2^-149 written out: V is the tie, away from zero gives 3 where
      // ties to even would give 2.
      {"3."
       "50324616081204267730932395822479032820065485469128942939267070972447770671465150371659547090530395507"
       "8125E-45",
       0x00000003},
      // 3.5 * 2^-149 written out: P for k = -71 is the rounded product of
      // 10^14 and 10^-85, and V lands a few double steps below the tie, so
      // the result is 3, not 4.
      {"4."
       "90454462513685974823305354151470645948091679656780520114973899361426878940051210520323365926742553710"
       "9375E-45",
       0x00000003},
      {"-2.8E-45", 0x80000002},
      {"0.00000000000000000000000000000000000000000123456789", 0x00000371},
      // The largest subnormal, 2^-126 - 2^-149, written out.
      {"1."
       "17549421069244107548702944484928734882705242874589333385717453057158887047561890426550235133618116378"
       "7841796875E-38",
       0x007FFFFF},
      {"1.1754942E-38", 0x007FFFFF},
  };
  expect_reals(cases);
}

TEST(ConvertReal, NormalThreshold) {
  const RealCase cases[] = {
      {"1.1754943508222875E-38", 0x00800000},  // 2^-126
      {"1.1754943157898259E-38", 0x00800000},  // V just above 0x1.ffffffp-127
      {"1.1754943157898258E-38", 0x00800000},  // V = 0x1.ffffffp-127: nearest binary32
      // V one step below the threshold: the subnormal rounding, 2^23 - 0.25
      // units of 2^-149, still reaches 2^-126.
      {"1.1754943157898257E-38", 0x00800000},
      // V = 2^-126 - 2^-150, halfway between the largest subnormal and
      // 2^-126: away from zero.
      {"1.1754942807573642E-38", 0x00800000},
      {"1.1754942807573641E-38", 0x007FFFFF},  // V just below that tie
  };
  expect_reals(cases);
}

TEST(ConvertReal, OverflowThreshold) {
  const RealCase cases[] = {
      {"3.4028234663852886E38", 0x7F7FFFFF},  // the largest binary32
      {"-3.4028235E38", 0xFF7FFFFF},
      {"3.4028235677973362E38", 0x7F7FFFFF},  // V one step below the limit
      {"3.4028235677973365E38", 0x7F7FFFFF},  // V = 0x1.fffffefffffffp+127, the limit
      // V = 0x1.ffffff0000000p+127: an overflow, although the written value
      // lies below the binary32 midpoint 3.40282356779733661637...E38 and a
      // correctly rounded conversion gives the largest binary32.
      {"3.4028235677973366E38", fails},
      // Exactly that midpoint, 2^128 - 2^103: a correctly rounded conversion
      // overflows, but only 27 digits are used and V falls to the limit.
      {"340282356779733661637539395458142568448", 0x7F7FFFFF},
      {"3.5E38", fails},
      {"-3.5E38", fails},
      {"9.999999E38", fails},  // m = 39, caught by the V test
      {"1E39", fails},         // m = 40
  };
  expect_reals(cases);
}

TEST(ConvertReal, MagnitudeLimits) {
  const RealCase cases[] = {
      {"9.9E-46", 0x00000001},            // m = -45: V is formed
      {"0.99999999999E-45", 0x00000001},  // m = -45
      {"9.9999999E-47", 0x00000000},      // m = -46: zero without V
      {"3.4E38", 0x7F7FC99E},             // m = 39
      {"0.1E40", fails},                  // m = 40 although written with E40
      {"3.9E39", fails},
  };
  expect_reals(cases);
}

TEST(ConvertReal, ExponentDigits) {
  const RealCase cases[] = {
      {"1E0000000038", 0x7E967699},  // leading zeros of the exponent do not count
      {"1E-0000000000046", 0x00000000},
      {"1E-00045", 0x00000001},
      {"1E+00000", 0x3F800000},
      {"1E00039", fails},  // m = 40
      {"1E09999", fails},  // four digits: m decides, 10000
      {"1E-09999", 0x00000000},
      {"1E10000", fails},        // five digits, positive: overflow
      {"1E-10000", 0x00000000},  // five digits, negative: underflow
      {"-1E-10000", 0x80000000},
      {"1.5D-99999", 0x00000000},
  };
  expect_reals(cases);
}

// Tokens of the range test: n significant digits and F digits after the
// point, with the exponent as written, so that m = n + E - F lands on either
// side of 40 and -45 while the exponent has four or five digits after its
// leading zeros.
std::string digits_then_zeros(std::string_view lead, std::size_t zeros) {
  std::string token(lead);
  token.append(zeros, '0');
  return token;
}
std::string point_zeros_then(std::size_t zeros, std::string_view digits) {
  std::string token = "0.";
  token.append(zeros, '0');
  token.append(digits);
  return token;
}

TEST(ConvertReal, FiveDigitExponentIgnoresTheMantissa) {
  // The written values are 1.0, but a five-digit exponent decides alone.
  const std::string small_mantissa = point_zeros_then(10000, "1E10001");
  const std::string large_mantissa = digits_then_zeros("1", 10000) + "E-10000";
  const std::string negative_large = digits_then_zeros("-1", 10000) + "E-10000";
  const RealCase cases[] = {
      {small_mantissa, fails},
      {large_mantissa, 0x00000000},
      {negative_large, 0x80000000},
  };
  expect_reals(cases);
}

struct LongExponentCase {
  std::string token;
  std::optional<std::uint32_t> bits;  // binary32 pattern; nullopt: failure
};

// A five-digit exponent is out of range whatever m is: an overflow when it
// is positive, or when m is 40 or more; an underflow otherwise. With four
// digits, m alone decides, and the value is formed between its limits.
TEST(ConvertReal, RangeOfLongExponents) {
  const std::string nines_of_exponent(30, '9');
  const LongExponentCase cases[] = {
      // Negative, four digits: m = 39 is 10^38, m = 40 overflows, m = -45
      // forms V (9E-46 rounds to 2^-149), m = -46 is zero.
      {digits_then_zeros("1", 10037) + "E-9999", 0x7E967699},
      {digits_then_zeros("1", 10037) + "E-00009999", 0x7E967699},
      {digits_then_zeros("1", 10038) + "E-9999", fails},
      {digits_then_zeros("1", 10038) + "D-00009999", fails},
      {digits_then_zeros("9", 9953) + "E-9999", 0x00000001},
      {digits_then_zeros("9", 9952) + "E-9999", 0x00000000},
      // Negative, five digits: m = 39 and every m below it underflow, m = 40
      // overflows.
      {digits_then_zeros("1", 10038) + "E-10000", 0x00000000},
      {digits_then_zeros("1", 10038) + "e-000010000", 0x00000000},
      {std::string("-") + digits_then_zeros("1", 10038) + "E-10000", 0x80000000},
      {digits_then_zeros("1", 10039) + "E-10000", fails},
      {std::string("-") + digits_then_zeros("1", 10039) + "q-10000", fails},
      {digits_then_zeros("1", 10039) + "-10000", fails},  // the letter-less exponent
      {digits_then_zeros("1", 10039) + ".5E-10000", fails},
      {digits_then_zeros("1", 10000) + "E-10000", 0x00000000},   // m = 1: the value 1.0 underflows
      {digits_then_zeros("9", 9954) + "E-10000", 0x00000000},    // m = -45
      {digits_then_zeros("1", 100000) + "E-99999", 0x00000000},  // m = 2
      {digits_then_zeros("1", 100040) + "E-100001", fails},      // m = 40
      {digits_then_zeros("1E-", 0) + nines_of_exponent, 0x00000000},
      {digits_then_zeros("1", 60) + "E-" + nines_of_exponent, 0x00000000},
      // Positive, four digits: the same limits of m.
      {point_zeros_then(9960, "1") + "E9999", 0x7E967699},
      {point_zeros_then(9960, "1") + "E+00009999", 0x7E967699},
      {point_zeros_then(9959, "1") + "E9999", fails},
      {point_zeros_then(10044, "9") + "d9999", 0x00000001},
      {point_zeros_then(10045, "9") + "E9999", 0x00000000},
      // Positive, five digits: an overflow at every m.
      {point_zeros_then(9961, "1") + "E10000", fails},
      {point_zeros_then(9961, "1") + "+10000", fails},
      {point_zeros_then(10045, "9") + "E10000", fails},
      {point_zeros_then(10046, "9") + "Q+000010000", fails},
      {"1E" + nines_of_exponent, fails},
  };
  for (const LongExponentCase& c : cases) expect_real({c.token, c.bits});
}

TEST(ConvertReal, LongMantissas) {
  const RealCase cases[] = {
      {"123456789012345678901234567", 0x6ACC3DFC},   // 27 digits, all used
      {"1234567890123456789012345678", 0x6C7F4D7B},  // 28: the last keeps its place only
      {"12345678901234567890123456789012345678", 0x7D149B0F},
      {"0.1234567890123456789012345678901234567890", 0x3DFCD6EA},
      // The 28th significant digit lifts the value above the tie 1 + 2^-24;
      // it is ignored, the used digits are the tie itself, and ties to even
      // gives 1.0 where a correctly rounded conversion gives 0x3F800001.
      {"1.000000059604644775390625001", 0x3F800000},
      // The same with the deciding digit 31st, above the tie 2^24 + 1.
      {"16777217.0000000000000000000001", 0x4B800000},
      // Here all 17 digits are used, but M cannot hold them: it rounds to
      // the tie (correct rounding: 0x4B800001).
      {"16777217.000000001", 0x4B800000},
      {"1.0000000596046447753906251", 0x3F800000},  // 27 digits, V rounds to the tie
  };
  expect_reals(cases);
}

TEST(ConvertReal, LeadingZerosAreNotSignificant) {
  const std::string eighty_zeros_one = std::string(80, '0') + "1";
  const RealCase cases[] = {
      {"000000000000000000000000000000000001.5", 0x3FC00000},
      {eighty_zeros_one, 0x3F800000},
      {"0.000000000000000000000000000000000000000000012345", 0x00000009},
      {"0.000000000000000000000000000000000000000000000000000001E50", 0x38D1B717},
      {"0.0000000000000000000000000000000000000000000007006492321624087E0", 0x00000001},
  };
  expect_reals(cases);
}

// A mantissa of up to eight characters is read from one word of them: from
// the token when eight characters are left, else from the last eight before
// the token's end when the token holds them. Every short mantissa, with the
// point at each place and with leading zeros, must read the same with the
// token alone in a buffer of its own size (a token shorter than eight
// characters is then read character by character) and with the record going
// on after it, and exponents and ends after it must not change that.
TEST(ConvertReal, ShortMantissaReadsTheSameWhereverTheTokenEnds) {
  const char* const digit_runs[] = {"0",    "5",       "00",       "09",       "90",
                                    "1234", "0000000", "00012345", "98765432", "123456789"};
  const char* const tails[] = {"", "E3", "e-12", "+2", "*4", "5-", "x"};
  int compared = 0;
  for (const char* sign : {"", "-", "+"}) {
    for (const char* run : digit_runs) {
      const std::string digits = run;
      for (std::size_t point = 0; point <= digits.size() + 1; ++point) {
        // The digits with the point before digit `point` (none past the end).
        std::string mantissa = digits.substr(0, point);
        if (point <= digits.size()) mantissa += '.';
        if (point < digits.size()) mantissa.append(digits, point);
        for (const char* tail : tails) {
          const std::string token = sign + mantissa + tail;
          SCOPED_TRACE(token);
          // Alone, in a buffer that ends where the token ends.
          const std::vector<char> alone(token.begin(), token.end());
          const textio::TokenReading<float> a =
              textio::read_real_token(alone.data(), alone.data() + alone.size());
          // With the record going on after a blank.
          const std::string record = token + " 12345678";
          const textio::TokenReading<float> b =
              textio::read_real_token(record.data(), record.data() + record.size());
          ASSERT_EQ(a.outcome, b.outcome);
          if (a.outcome == textio::TokenOutcome::syntax_error) continue;
          const bool repeat = a.outcome == textio::TokenOutcome::repeat_count;
          EXPECT_EQ(a.length, repeat ? token.find('*') : token.size());
          EXPECT_EQ(a.length, b.length);
          if (a.outcome != textio::TokenOutcome::converted) continue;
          EXPECT_EQ(std::bit_cast<std::uint32_t>(a.value), std::bit_cast<std::uint32_t>(b.value));
          // The same value as the conversion of the token handed over whole.
          const textio::TokenReading<float> whole = convert_real_token(token);
          ASSERT_EQ(whole.outcome, textio::TokenOutcome::converted);
          EXPECT_EQ(std::bit_cast<std::uint32_t>(whole.value), std::bit_cast<std::uint32_t>(a.value));
          // The plain form's second conversion, where it applies.
          const reference::PlainRealConversion plain =
              reference::convert_plain_real(alone.data(), alone.data() + alone.size());
          if (plain.matched && plain.length == token.size()) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(plain.value), std::bit_cast<std::uint32_t>(a.value));
          }
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 500);
}

// ---------------------------------------------------------------------------
// The double V of the shared path.

struct DoubleCase {
  std::string_view token;
  std::optional<std::uint64_t> bits;  // nullopt: failure
};

// The limit 2^1024 - 2^970 = (2^54 - 1) * 2^970 beyond which a value leaves
// the double range, all 309 digits, and the same minus one (its last digit
// is 2, so only that digit changes).
std::string double_limit_digits() {
  Natural limit((std::uint64_t{1} << 54) - 1);
  limit.shift_left(970);
  return limit.decimal();
}
const std::string double_limit = double_limit_digits();
const std::string below_double_limit = double_limit.substr(0, 308) + static_cast<char>(double_limit[308] - 1);

TEST(ConvertToDouble, ValueOfTheSteps) {
  ASSERT_EQ(double_limit.size(), 309u);
  ASSERT_EQ(double_limit.substr(0, 17), "17976931348623158");
  ASSERT_EQ(double_limit.back(), '2');
  const std::string limit_with_fraction = below_double_limit + ".99999";
  const std::string limit_point_zero = double_limit + ".0";
  const DoubleCase cases[] = {
      {"1.5", 0x3FF8000000000000},
      {"0.1", 0x3FB999999999999A},
      {"-2.7", 0xC00599999999999A},
      {"-0.0", 0x8000000000000000},
      {"3e9", 0x41E65A0BC0000000},
      {"1e308", 0x7FE1CCF385EBC8A0},
      {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFF},
      // Below the limit, but M * P overflows: the nearest double is the
      // largest finite one.
      {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFF},
      {below_double_limit, 0x7FEFFFFFFFFFFFFF},
      {limit_with_fraction, 0x7FEFFFFFFFFFFFFF},
      {double_limit, std::nullopt},
      {limit_point_zero, std::nullopt},
      {"1.7976931348623159e308", std::nullopt},
      {"1E309", std::nullopt},
      {"1E10000", std::nullopt},
      {"1E-10000", 0x0000000000000000},
      {"-1E-47", 0x8000000000000000},  // m = -46: zero, far below any integer
      {"1E5+3", std::nullopt},
  };
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(std::string(c.token).substr(0, 40));
    const textio::TokenReading<double> result = convert_to_double(c.token);
    ASSERT_EQ(result.outcome == textio::TokenOutcome::converted, c.bits.has_value());
    if (c.bits) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(result.value), *c.bits);
    }
  }
}

// ---------------------------------------------------------------------------
// Tokens into an integer_item, and repeat counts.

struct IntegerCase {
  std::string_view token;
  std::optional<std::int32_t> value;  // nullopt: failure
};

void expect_integers(const IntegerCase* begin, const IntegerCase* end,
                     textio::TokenReading<std::int32_t> (*convert)(std::string_view)) {
  for (const IntegerCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->token).substr(0, 40));
    const textio::TokenReading<std::int32_t> result = convert(c->token);
    ASSERT_EQ(result.outcome == textio::TokenOutcome::converted, c->value.has_value());
    if (c->value) {
      EXPECT_EQ(result.value, *c->value);
    }
  }
}

TEST(ConvertInteger, IntegerForm) {
  const IntegerCase cases[] = {
      {"42", 42},
      {"+42", 42},
      {"0042", 42},
      {"-17", -17},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"00000000000000000000000000002147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
      {"1+5", std::nullopt},  // a sign inside an integer-form token
      {"1-5", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
  };
  expect_integers(std::begin(cases), std::end(cases), convert_integer_token);
}

TEST(ConvertInteger, RealFormTruncates) {
  const std::string huge_exponent = "0." + std::string(10000, '0') + "1E10001";
  const IntegerCase cases[] = {
      {"2.9", 2},
      {"2.7", 2},
      {"-2.7", -2},
      {".5", 0},
      {"-0.9", 0},
      {"1e3", 1000},
      {"1E", 1},  // an exponent letter makes the token real-form
      {"1.5E1", 15},
      {"1.5+3", 1500},  // the exponent written as a sign and digits
      {"123456789.9", 123456789},
      {"3e9", -1294967296},  // 3000000000 keeps its low 32 bits
      {"-3e9", 1294967296},
      {"2147483648.", -2147483647 - 1},
      {"-2147483649.", 2147483647},
      {"4294967296.", 0},
      // 2^63 - 1024, the last double below 2^63: its low 32 bits.
      {"9.2233720368547748e18", -1024},
      // 2^63 and beyond, and -2^63: INT64_MIN, whose low 32 bits are zero.
      {"9.2233720368547758e18", 0},
      {"9.3e18", 0},
      {"-9.2233720368547758e18", 0},
      {"1e308", 0},
      // The double path rounds: M of 20 digits rounds to 3e19, so the value
      // just below 3 becomes 3.
      {"2.9999999999999999999", 3},
      {"1.7976931348623159e308", std::nullopt},  // beyond the double range
      {"1E10000", std::nullopt},
      {huge_exponent, 1},  // the double range is the only limit: 1.0
      {"1E-10000", 0},
      {"1E5+3", std::nullopt},  // outside the real grammar
      {"1e5.3", std::nullopt},
  };
  expect_integers(std::begin(cases), std::end(cases), convert_integer_token);
}

// A real-form answer is limited by the double range alone, however many
// digits its exponent has: m = n + E - F must be exact at -46 (zero below)
// and at 309 and 310 (the double limit).
TEST(ConvertInteger, RealFormWithLongExponents) {
  const std::string nines_of_exponent(30, '9');
  struct LongIntegerCase {
    std::string token;
    std::optional<std::int32_t> value;  // nullopt: failure
  };
  const LongIntegerCase cases[] = {
      {digits_then_zeros("1", 10000) + "E-10000", 1},
      {digits_then_zeros("-3", 10000) + "E-10000", -3},
      {digits_then_zeros("7", 9999) + "E-9999", 7},
      {digits_then_zeros("7", 9999) + "E-00009999", 7},
      {point_zeros_then(9999, "5") + "E10000", 5},
      {point_zeros_then(9998, "42") + "E+9999", 4},
      {point_zeros_then(9999, "5") + "+000010000", 5},
      {digits_then_zeros("1", 10308) + "E-10000", 0},  // m = 309: 10^308, the low bits of INT64_MIN
      {digits_then_zeros("1", 10309) + "E-10000", std::nullopt},  // m = 310: beyond the double range
      {point_zeros_then(9691, "1") + "E10000", 0},                // m = 309
      {point_zeros_then(9690, "1") + "E10000", std::nullopt},     // m = 310
      {digits_then_zeros("9", 9952) + "E-9999", 0},               // m = -46
      {"1E-10000", 0},
      {"1E-9999", 0},
      {"1E9999", std::nullopt},
      {"1E10000", std::nullopt},
      {"1E-" + nines_of_exponent, 0},
      {"1E" + nines_of_exponent, std::nullopt},
      {digits_then_zeros("1", 60) + "E-" + nines_of_exponent, 0},
  };
  for (const LongIntegerCase& c : cases) {
    const IntegerCase one{c.token, c.value};
    expect_integers(&one, &one + 1, convert_integer_token);
  }
}

TEST(ConvertRepeatCount, IntegerFormOnly) {
  const IntegerCase cases[] = {
      {"3", 3},
      {"+3", 3},
      {"-3", -3},  // accepted: the scan decides what a count means
      {"0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"3.", std::nullopt},
      {"3e1", std::nullopt},
      {"1E", std::nullopt},
      {"2D0", std::nullopt},
      {"1+5", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
  };
  expect_integers(std::begin(cases), std::end(cases), convert_repeat_count);
}

}  // namespace

namespace {

// The second conversion of the plain form (test support) and the tool's
// steps must give the same value for every token the form takes; the form
// must end where the token ends and leave every other token alone.
TEST(ConvertPlainReal, AgreesWithTheGeneralStepsWhereItApplies) {
  struct Case {
    const char* text;
    bool matched;
    std::size_t length;
  } cases[] = {
      {"1.5", true, 3},
      {"-0.100000001", true, 12},
      {"+.5", true, 3},
      {"5.", true, 2},
      {"0.000", true, 5},
      {"-0.0", true, 4},
      {"123456789", true, 9},
      {"1234567890", false, 0},
      {"0.0000000001234", true, 15},
      {"1.5 2.5", true, 3},
      {"1.5,2", true, 3},
      {"1.5)", true, 3},
      {"1.5/", true, 3},
      {"1.5\t", true, 3},
      {"1.5e3", false, 0},
      {"1.5+3", false, 0},
      {"1.5.2", false, 0},
      {"3*7", false, 0},
      {".", false, 0},
      {"+", false, 0},
      {"--5", false, 0},
      {"0.1234567890123456789012345678901", false, 0},
      // Nine significant digits at most, counted from the first non-zero
      // one and across the point.
      {"0012.5", true, 6},
      {"12345678.9", true, 10},
      {"100000000.0", false, 0},
      {"00.000123456789", true, 15},
      {"00.0001234567891", false, 0},
      {"000", true, 3},
      // The bytes next to the digits are not digits.
      {"12345.6:", false, 0},
      {"1234567/", true, 7},
      {"1.234567\xb9", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* end = c.text + std::strlen(c.text);
    const reference::PlainRealConversion plain = reference::convert_plain_real(c.text, end);
    EXPECT_EQ(plain.matched, c.matched);
    if (!plain.matched) continue;
    EXPECT_EQ(plain.length, c.length);
    const textio::TokenReading<float> general =
        test_support::convert_real_token(std::string_view(c.text, plain.length));
    ASSERT_EQ(general.outcome, textio::TokenOutcome::converted);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(plain.value), std::bit_cast<std::uint32_t>(general.value));
  }
}

TEST(ConvertPlainReal, AgreesOnManyGeneratedTokens) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state](std::uint32_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33) % bound;
  };
  int compared = 0;
  for (int i = 0; i < 400000; ++i) {
    std::string token;
    const std::uint32_t sign = next(3);
    if (sign == 1) token += '-';
    if (sign == 2) token += '+';
    const std::uint32_t zeros = next(4) == 0 ? next(12) : 0;
    const std::uint32_t before = next(11);
    const std::uint32_t after = next(4) == 0 ? next(34) : next(9);
    for (std::uint32_t d = 0; d < before; ++d) token += static_cast<char>('0' + next(10));
    if (next(5) != 0) {
      token += '.';
      for (std::uint32_t d = 0; d < zeros; ++d) token += '0';
      for (std::uint32_t d = 0; d < after; ++d) token += static_cast<char>('0' + next(10));
    }
    if (token.find_first_of("0123456789") == std::string::npos) continue;
    // What follows the token in its record: nothing, a character that ends
    // it, or one that makes it another form.
    static const char* const after_token[] = {"", " 1.5", "\t", ",2", "/", ")", "x", "e7", "+1", "*3", "("};
    const std::string suffix = after_token[next(std::size(after_token))];
    const bool ends_token = suffix.empty() || std::strchr(" \t,/)", suffix[0]) != nullptr;
    const std::string text = token + suffix;
    const reference::PlainRealConversion plain =
        reference::convert_plain_real(text.data(), text.data() + text.size());
    if (!ends_token) {
      ASSERT_FALSE(plain.matched) << text;
      continue;
    }
    if (!plain.matched) continue;
    ASSERT_EQ(plain.length, token.size()) << text;
    const textio::TokenReading<float> general = test_support::convert_real_token(token);
    ASSERT_EQ(general.outcome, textio::TokenOutcome::converted) << token;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(plain.value), std::bit_cast<std::uint32_t>(general.value))
        << token;
    ++compared;
  }
  EXPECT_GT(compared, 50000);  // the generator reaches the plain form often
}

}  // namespace

// ---------------------------------------------------------------------------
// The tool's conversion held against the exact one of the test support,
// which follows the same steps in exact integer arithmetic and shares no
// code or table with the tool.

namespace {

std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

// What tool and reference made of a token, when they differ.
std::optional<std::string> disagreement(const std::string& token) {
  const textio::TokenReading<float> tool = convert_real_token(token);
  const bool tool_ok = tool.outcome == textio::TokenOutcome::converted;
  const reference::ExactReal exact = reference::convert_real_exactly(token);
  std::ostringstream out;
  if (tool_ok != exact.ok || (tool_ok && bits_of(tool.value) != bits_of(exact.value))) {
    out << std::hex << "real: tool " << (tool_ok ? "0x" : "fails ") << (tool_ok ? bits_of(tool.value) : 0u)
        << ", exact " << (exact.ok ? "0x" : "fails ") << (exact.ok ? bits_of(exact.value) : 0u);
    return out.str();
  }
  const textio::TokenReading<std::int32_t> tool_integer = convert_integer_token(token);
  const bool tool_integer_ok = tool_integer.outcome == textio::TokenOutcome::converted;
  const reference::ExactInteger exact_integer = reference::convert_integer_exactly(token);
  if (tool_integer_ok != exact_integer.ok || (tool_integer_ok && tool_integer.value != exact_integer.value)) {
    out << "integer: tool " << (tool_integer_ok ? std::to_string(tool_integer.value) : "fails") << ", exact "
        << (exact_integer.ok ? std::to_string(exact_integer.value) : "fails");
    return out.str();
  }
  return std::nullopt;
}

// Compares every token and reports the first few that differ.
void expect_same_conversions(const std::vector<std::string>& tokens) {
  int reported = 0;
  for (const std::string& token : tokens) {
    const std::optional<std::string> differs = disagreement(token);
    if (!differs) continue;
    std::string shown(token, 0, 120);
    if (token.size() > shown.size()) shown.append("...");
    ADD_FAILURE() << shown << ": " << *differs;
    if (++reported == 10) return;
  }
}

TEST(ConvertExactly, TheReferenceDerivesTheRangeLimitsFromTheirDescriptions) {
  // One double step below the largest binary32 plus half its last unit,
  // 2^128 - 2^103; one step above half the smallest subnormal, 2^-150.
  EXPECT_EQ(reference::nearest_double("34028235677973362", 22), std::nextafter(0x1p128 - 0x1p103, 0.0));
  EXPECT_EQ(reference::nearest_double("7006492321624087", -61), std::nextafter(0x1p-150, 1.0));
  EXPECT_EQ(reference::nearest_double("11754943157898259", -54), 0x1.ffffffp-127);
  EXPECT_EQ(reference::nearest_double("1", 23), 0x1.52d02c7e14af6p+76);  // the tie to the even neighbour
  EXPECT_EQ(reference::nearest_double("1", -85), 0x1.8ddbcc7f40ba6p-283);
  // 2^1024 - 2^970 is halfway between the largest double and 2^1024: the
  // tie goes to the even 2^1024, beyond the range.
  EXPECT_EQ(reference::nearest_double(double_limit, 0), HUGE_VAL);
  EXPECT_EQ(reference::nearest_double(below_double_limit, 0), DBL_MAX);
  EXPECT_EQ(reference::nearest_double("17976931348623158", 292), DBL_MAX);
  EXPECT_EQ(reference::exact_decimal(3, -2), "75E-2");
  EXPECT_EQ(reference::exact_decimal(3, 4), "48");
}

// The reference against the tables above: the same results.
TEST(ConvertExactly, TheReferenceGivesTheTabledResults) {
  const RealCase cases[] = {
      {"0.1", 0x3DCCCCCD},
      {"1.5+3", 0x44BB8000},
      {"1E", 0x3F800000},
      {"-1E-50", 0x80000000},
      {"3.4028235E38", 0x7F7FFFFF},
      {"1.4E-45", 0x00000001},
      {"16777217", 0x4B800000},
      {"1.000000059604644775390625001", 0x3F800000},
      {"16777217.000000001", 0x4B800000},
      {"3.4028235677973366E38", fails},
      {"340282356779733661637539395458142568448", 0x7F7FFFFF},
      {"1.1754942807573642E-38", 0x00800000},
      {"1.1754942807573641E-38", 0x007FFFFF},
      {"4."
       "90454462513685974823305354151470645948091679656780520114973899361426878940051210520323365926742553710"
       "9375E-45",
       0x00000003},
      {"7.0064923216240855E-46", 0x00000000},
      {"7.006492321624086E-46", 0x00000001},
      {"1E5+3", fails},
      {"1E+", fails},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(std::string(c.token));
    const reference::ExactReal exact = reference::convert_real_exactly(c.token);
    ASSERT_EQ(exact.ok, c.bits.has_value());
    if (c.bits) {
      EXPECT_EQ(bits_of(exact.value), *c.bits);
    }
  }
  const IntegerCase integers[] = {
      {"2.9", 2},
      {"-2.7", -2},
      {"3e9", -1294967296},
      {"9.2233720368547748e18", -1024},
      {"2.9999999999999999999", 3},
      {"1E10000", std::nullopt},
      {"1+5", std::nullopt},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
  };
  expect_integers(std::begin(integers), std::end(integers), [](std::string_view token) {
    const reference::ExactInteger exact = reference::convert_integer_exactly(token);
    return textio::TokenReading<std::int32_t>{
        exact.value, exact.ok ? textio::TokenOutcome::converted : textio::TokenOutcome::conversion_error,
        token.size()};
  });
}

// A decimal value, digits * 10^exponent, spelled as a token in one of the
// forms the grammar takes: the point at various places, leading zeros, each
// exponent letter, the letter-less exponent, exponent zeros and signs.
std::string spelled(const std::string& digits, long exponent, unsigned form) {
  const auto length = static_cast<long>(digits.size());
  std::string mantissa;
  long e = exponent;
  switch (form % 6) {
    case 0: mantissa = digits; break;
    case 1:
      mantissa = "0." + digits;
      e += length;
      break;
    case 2:
      mantissa = digits.substr(0, 1) + "." + digits.substr(1);
      e += length - 1;
      break;
    case 3:
      mantissa = "000" + digits.substr(0, 1) + "." + digits.substr(1);
      e += length - 1;
      break;
    case 4:
      mantissa = "0.0000" + digits;
      e += length + 4;
      break;
    default: mantissa = digits + "."; break;
  }
  static const char* const letters[] = {"E", "e", "D", "d", "Q", "q"};
  std::string token = (form / 6) % 3 == 1 ? "-" : (form / 6) % 3 == 2 ? "+" : "";
  token += mantissa;
  const std::string magnitude = std::to_string(e < 0 ? -e : e);
  switch ((form / 18) % 4) {
    case 0: token.append(letters[form % 6]).append(e < 0 ? "-" : "").append(magnitude); break;
    case 1: token.append(e < 0 ? "-" : "+").append(magnitude); break;  // no letter
    case 2:
      token.append(letters[(form + 1) % 6]).append(e < 0 ? "-" : "+").append("000").append(magnitude);
      break;
    default:
      // Without an exponent where the point can carry it.
      if (e == 0) break;
      if (e > 0 && e < 60) {
        token.append(static_cast<std::size_t>(e), '0');
        break;
      }
      token.append("E").append(e < 0 ? "-" : "").append(magnitude);
      break;
  }
  return token;
}

// The exact decimal of significand * 2^exponent as its digits and power of
// ten.
struct ExactDecimal {
  std::string digits;
  long exponent;
};
ExactDecimal decimal_of(std::uint64_t significand, int exponent) {
  const std::string text = reference::exact_decimal(significand, exponent);
  const std::size_t e = text.find('E');
  if (e == std::string::npos) return {text, 0};
  return {text.substr(0, e), std::stol(text.substr(e + 1))};
}

// The decimal cut to `count` significant digits (fewer digits stay), and
// the same with its last digit raised by one (a carry lengthens it).
ExactDecimal cut(const ExactDecimal& d, std::size_t count) {
  if (d.digits.size() <= count) return d;
  return {d.digits.substr(0, count), d.exponent + static_cast<long>(d.digits.size() - count)};
}
ExactDecimal raised(ExactDecimal d) {
  std::size_t i = d.digits.size();
  while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
  if (i == 0) {
    d.digits.insert(d.digits.begin(), '1');
  } else {
    ++d.digits[i - 1];
  }
  return d;
}

// A binary32 bit pattern's value as significand * 2^exponent.
struct BinaryValue {
  std::uint64_t significand;
  int exponent;
};
BinaryValue value_of_bits(std::uint32_t bits) {
  const std::uint32_t biased = bits >> 23;
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  if (biased == 0) return {fraction, -149};
  return {fraction | 0x800000u, static_cast<int>(biased) - 150};
}
// Halfway between two binary32 values (or two doubles), exactly.
BinaryValue midpoint(BinaryValue a, BinaryValue b) {
  const int low = std::min(a.exponent, b.exponent);
  return {(a.significand << (a.exponent - low)) + (b.significand << (b.exponent - low)), low - 1};
}
BinaryValue value_of_double(double d) {
  int e = 0;
  const double fraction = std::frexp(d, &e);
  return {static_cast<std::uint64_t>(std::ldexp(fraction, 53)), e - 53};
}

// The written forms of one exact value: all its digits, then cut to 27, 17
// and 9 significant digits and raised by one in the last place, and with
// digits past the 27th that a correctly rounded conversion would heed.
void add_spellings(const ExactDecimal& exact, unsigned& form, std::vector<std::string>& tokens) {
  std::vector<ExactDecimal> values = {exact};
  for (const std::size_t count : {27u, 26u, 17u, 16u, 9u, 8u}) {
    values.push_back(cut(exact, count));
    values.push_back(raised(cut(exact, count)));
  }
  ExactDecimal beyond = exact;
  beyond.digits.append(exact.digits.size() < 27 ? 27 - exact.digits.size() : 0, '0').append("0001");
  beyond.exponent -= static_cast<long>(beyond.digits.size() - exact.digits.size());
  values.push_back(beyond);
  for (const ExactDecimal& v : values) tokens.push_back(spelled(v.digits, v.exponent, form++));
}

// The hard cases: values at and halfway between binary32 neighbours at the
// ends of the normal and subnormal ranges and at random places; the range
// limits of V and their double neighbours; M * 10^k exactly halfway between
// two doubles at the V stage; each written in many forms.
std::vector<std::string> hard_cases() {
  std::vector<std::string> tokens;
  unsigned form = 0;
  std::vector<std::uint32_t> patterns = {0x00000001, 0x00000002, 0x00000003, 0x00000004, 0x007FFFFE,
                                         0x007FFFFF, 0x00800000, 0x00800001, 0x00FFFFFF, 0x01000000,
                                         0x3F7FFFFF, 0x3F800000, 0x3F800001, 0x4B7FFFFF, 0x4B800000,
                                         0x7F7FFFFD, 0x7F7FFFFE, 0x7F7FFFFF};
  std::uint64_t state = 0x2545F4914F6CDD1Du;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 32);
  };
  for (int i = 0; i < 600; ++i) patterns.push_back(1 + next() % 0x7F7FFFFEu);
  for (int i = 0; i < 100; ++i)
    patterns.push_back(1 + next() % 0x00FFFFFFu);  // subnormals and the lowest normals
  for (int i = 0; i < 100; ++i) patterns.push_back(0x7F000000u + next() % 0x7FFFFFu);  // the highest binade
  for (const std::uint32_t bits : patterns) {
    add_spellings(decimal_of(value_of_bits(bits).significand, value_of_bits(bits).exponent), form, tokens);
    const BinaryValue low = value_of_bits(bits - 1);
    const BinaryValue mid = midpoint(low, value_of_bits(bits));
    add_spellings(decimal_of(mid.significand, mid.exponent), form, tokens);
  }
  // 2^128 - 2^103, where a correctly rounded conversion overflows, and
  // 2^-150, half the smallest subnormal.
  add_spellings({"340282356779733661637539395458142568448", 0}, form, tokens);
  add_spellings(decimal_of(1, -150), form, tokens);
  // The limits of V and the doubles next to them.
  for (const double limit : {0x1.fffffefffffffp+127, 0x1.ffffffp-127, 0x1.0000000000001p-150}) {
    for (double v = std::nextafter(std::nextafter(limit, 0.0), 0.0), i = 0; i < 5;
         ++i, v = std::nextafter(v, HUGE_VAL)) {
      add_spellings(decimal_of(value_of_double(v).significand, value_of_double(v).exponent), form, tokens);
      const BinaryValue mid = midpoint(value_of_double(v), value_of_double(std::nextafter(v, HUGE_VAL)));
      add_spellings(decimal_of(mid.significand, mid.exponent), form, tokens);
    }
  }
  // M of up to nine digits times 10^k (k = 11 .. 22, P exact) exactly
  // halfway between two doubles: M * 5^k must end, in binary, in a one and
  // then the zeros of the bits a double drops. M is made so from a random
  // start by setting its low bits; M * 5^k is kept below 2^63.
  for (int k = 11; k <= 22; ++k) {
    std::uint64_t five_k = 1;
    for (int i = 0; i < k; ++i) five_k *= 5;
    const std::uint64_t largest = std::min<std::uint64_t>(999999999, (std::uint64_t{1} << 63) / five_k);
    for (int found = 0, tries = 0; found < 40 && tries < 20000; ++tries) {
      std::uint64_t m = largest / 2 + next() % (largest / 2);
      const int dropped = static_cast<int>(std::bit_width(m * five_k)) - 53;
      if (dropped < 2) continue;
      // The low `dropped` bits of M * 5^k become 100...0 for the M whose
      // low bits are those times the inverse of 5^k (odd, so invertible).
      const std::uint64_t mask = (std::uint64_t{1} << dropped) - 1;
      std::uint64_t inverse = 1;
      for (int i = 0; i < 6; ++i) inverse *= 2 - five_k * inverse;
      m = (m & ~mask) | (((std::uint64_t{1} << (dropped - 1)) * inverse) & mask);
      if (m > largest || static_cast<int>(std::bit_width(m * five_k)) - 53 != dropped) continue;
      if (((m * five_k) & mask) != (std::uint64_t{1} << (dropped - 1))) continue;
      ++found;
      for (const std::uint64_t written : {m - 1, m, m + 1}) {
        tokens.push_back(spelled(std::to_string(written), k, form++));
      }
    }
  }
  // Exponents at the limits of m, of four and five digits.
  for (const char* mantissa : {"1", "9.99", "123456789012345678901234567890", "0.0001"}) {
    for (const char* exponent : {"38", "39", "40", "-45", "-46", "-47", "-9999", "+9999", "-10000", "+10000",
                                 "-0045", "+00038", "-000010000", "308", "309", "-300"}) {
      tokens.push_back(std::string(mantissa) + "E" + exponent);
      if (exponent[0] == '-' || exponent[0] == '+') tokens.push_back(std::string(mantissa) + exponent);
    }
  }
  return tokens;
}

TEST(ConvertExactly, HardCasesAgreeWithTheReference) {
  const std::vector<std::string> tokens = hard_cases();
  expect_same_conversions(tokens);
}

// Tokens drawn at random from the grammar: signs, leading zeros, 1 to 45
// digits with or without a point, an exponent of each form placing m mostly
// around the binary32 range, sometimes far outside it or long.
TEST(ConvertExactly, RandomTokensAgreeWithTheReference) {
  std::uint64_t state = 0x853C49E6748FEA9Bu;
  auto next = [&state](std::uint32_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33) % bound;
  };
  static const char* const letters[] = {"E", "e", "D", "d", "Q", "q", ""};
  std::vector<std::string> tokens;
  for (int i = 0; i < 300000; ++i) {
    std::string token;
    const std::uint32_t sign = next(4);
    if (sign == 1) token += '-';
    if (sign == 2) token += '+';
    if (next(6) == 0) token.append(next(30), '0');
    const std::uint32_t digits = next(3) == 0 ? 10 + next(36) : 1 + next(12);
    const std::uint32_t point = next(4) == 0 ? digits + 1 : next(digits + 1);  // past the end: none
    std::int64_t fraction = 0;
    for (std::uint32_t d = 0; d < digits; ++d) {
      if (d == point) token += '.';
      if (d >= point) ++fraction;
      token += static_cast<char>('0' + (d == 0 ? 1 + next(9) : next(10)));
    }
    if (point == digits) token += '.';
    // m = digits + E - fraction lands mostly in -50 .. 45, or anywhere up
    // to 400, or the exponent is left out.
    const std::uint32_t shape = next(10);
    if (shape == 0) {
      tokens.push_back(token);
      continue;
    }
    const std::int64_t m =
        shape == 1 ? static_cast<std::int64_t>(next(800)) - 400 : static_cast<std::int64_t>(next(96)) - 50;
    const std::int64_t e = m - digits + fraction;
    const char* letter = letters[next(7)];
    std::string exponent = std::to_string(e < 0 ? -e : e);
    if (next(8) == 0) exponent.insert(0, next(6), '0');
    token += letter;
    if (e < 0) {
      token += '-';
    } else if (*letter == '\0' || next(2) == 0) {
      token += '+';
    }
    if (*letter != '\0' && e == 0 && next(3) == 0) {
      tokens.push_back(token.substr(0, token.size() - (token.back() == '+' ? 1 : 0)));  // a letter alone
      continue;
    }
    tokens.push_back(token + exponent);
  }
  expect_same_conversions(tokens);
}

}  // namespace
