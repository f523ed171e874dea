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
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/reference_convert.h"
#include "textio/real_token.h"

namespace {

using textio::convert_integer_token;
using textio::convert_real_token;
using textio::convert_repeat_count;
using textio::convert_to_double;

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
  const textio::PowerOfTenTable table = textio::power_of_ten_table();
  // The real steps use 10^-46 .. 10^38, the integer_item path the powers up
  // to the top of the double range.
  ASSERT_LE(table.first_exponent, -46);
  ASSERT_GE(table.first_exponent + static_cast<int>(table.nearest.size()) - 1, 308);
  for (std::size_t i = 0; i < table.nearest.size(); ++i) {
    const int k = table.first_exponent + static_cast<int>(i);
    SCOPED_TRACE("10^" + std::to_string(k));
    EXPECT_TRUE(is_nearest_double_to_power_of_ten(table.nearest[i], k));
  }
  EXPECT_TRUE(is_nearest_double_to_power_of_ten(table.minus_66, -66));
  EXPECT_TRUE(is_nearest_double_to_power_of_ten(table.minus_85, -85));
}

TEST(ConvertPowerOfTen, TheProofRejectsTheNeighbours) {
  const textio::PowerOfTenTable table = textio::power_of_ten_table();
  for (std::size_t i = 0; i < table.nearest.size(); ++i) {
    const int k = table.first_exponent + static_cast<int>(i);
    SCOPED_TRACE("10^" + std::to_string(k));
    EXPECT_FALSE(is_nearest_double_to_power_of_ten(std::nextafter(table.nearest[i], 0.0), k));
    EXPECT_FALSE(is_nearest_double_to_power_of_ten(std::nextafter(table.nearest[i], HUGE_VAL), k));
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
  const textio::RealConversion result = convert_real_token(c.token);
  ASSERT_EQ(result.ok, c.bits.has_value());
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
      {digits_then_zeros("1", 10000) + "E-10000", 0x00000000},  // m = 1: the value 1.0 underflows
      {digits_then_zeros("9", 9954) + "E-10000", 0x00000000},   // m = -45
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
          const textio::ItemToken<float> a =
              textio::read_real_token(alone.data(), alone.data() + alone.size());
          // With the record going on after a blank.
          const std::string record = token + " 12345678";
          const textio::ItemToken<float> b =
              textio::read_real_token(record.data(), record.data() + record.size());
          ASSERT_EQ(a.outcome, b.outcome);
          if (a.outcome == textio::TokenOutcome::invalid) continue;
          const bool repeat = a.outcome == textio::TokenOutcome::repeat_count;
          EXPECT_EQ(a.length, repeat ? token.find('*') : token.size());
          EXPECT_EQ(a.length, b.length);
          if (a.outcome != textio::TokenOutcome::value) continue;
          EXPECT_EQ(std::bit_cast<std::uint32_t>(a.value), std::bit_cast<std::uint32_t>(b.value));
          // The same value as the conversion of the token handed over whole.
          const textio::RealConversion whole = convert_real_token(token);
          ASSERT_TRUE(whole.ok);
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
    const textio::DoubleConversion result = convert_to_double(c.token);
    ASSERT_EQ(result.ok, c.bits.has_value());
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
                     textio::IntegerConversion (*convert)(std::string_view)) {
  for (const IntegerCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->token).substr(0, 40));
    const textio::IntegerConversion result = convert(c->token);
    ASSERT_EQ(result.ok, c->value.has_value());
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
    const textio::RealConversion general = textio::convert_real_token(std::string_view(c.text, plain.length));
    ASSERT_TRUE(general.ok);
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
    const textio::RealConversion general = textio::convert_real_token(token);
    ASSERT_TRUE(general.ok) << token;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(plain.value), std::bit_cast<std::uint32_t>(general.value))
        << token;
    ++compared;
  }
  EXPECT_GT(compared, 50000);  // the generator reaches the plain form often
}

}  // namespace
