// Tests of the output fields: the fixed-point field at the row's 15 wide and
// 3 digits and at other widths and digit counts, and the 12-column integer
// field. Values are given as binary32 bit patterns so that every case names
// exactly the number it formats; the comment beside each is that number's
// exact decimal value. The sweeps at the end compare the field with the
// reference formatters of the test support.
#include "textio/fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/reference_fields.h"

namespace {

constexpr char guard = '\x7f';

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

std::string hex(std::uint32_t bits) {
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += "0123456789abcdef"[(bits >> shift) & 0xF];
  return s;
}

// The field's bytes, and whether the byte after it was left alone.
struct Written {
  std::string field;
  bool overrun;
};

// The second 15/3 formatter of the test support.
Written second_opinion(std::uint32_t bits) {
  char out[15 + 1];
  std::memset(out, guard, sizeof out);
  reference::format_15_3(from_bits(bits), out);
  return {std::string(out, 15), out[15] != guard};
}

Written fixed_point(std::uint32_t bits, int width, int digits) {
  std::vector<char> out(static_cast<std::size_t>(width) + 1, guard);
  textio::format_fixed_point(from_bits(bits), width, digits, out.data());
  return {std::string(out.data(), static_cast<std::size_t>(width)), out.back() != guard};
}

struct RowCase {
  std::uint32_t bits;
  const char* expected;  // exactly 15 characters
  const char* why;
};

// The row field's texts (width 15, 3 digits), each checked through the
// field, the second 15/3 formatter and the reference.
const RowCase row_cases[] = {
    {0x3F800000, "          1.000", "1"},
    {0xBF000000, "         -0.500", "-0.5: a 0 before the point"},
    {0x3DCCCCCD, "          0.100", "0.100000001490116119384765625"},
    {0x47F12065, "     123456.789", "123456.7890625"},
    {0x60AD78EC, "***************", "100000002004087734272"},
    {0x00000000, "          0.000", "0"},
    {0x80000000, "          0.000", "-0: no sign"},
    {0xB9D1B717, "          0.000", "-0.00039999998989515006542205810546875: rounds to zero, no sign"},
    {0xBA1D4952, "         -0.001", "-0.000600000028498470783233642578125"},
    {0x3D800000, "          0.062", "0.0625: tie to even"},
    {0x3E400000, "          0.188", "0.1875: tie to even"},
    {0xC0240000, "         -2.562", "-2.5625: tie to even"},
    {0x411FFDF4, "         10.000", "9.999500274658203125: carry into the integer part"},
    {0x3F7FDF3B, "          0.999", "0.999499976634979248046875"},
    {0x501502F9, "10000000000.000", "10000000000: 15 characters, no blank"},
    {0x51BA43B7, "99999997952.000", "99999997952: the value stored for 1.0E11"},
    {0x51BA43B8, "***************", "100000006144: the next larger value"},
    {0x50DF8476, "30000001024.000", "30000001024: all integer digits exact"},
    {0x4CEB79A3, "  123456792.000", "123456792: the value stored for 123456789.0"},
    {0xCE6E6B28, "-1000000000.000", "-1000000000: 15 characters with the sign"},
    {0xD01502F9, "***************", "-10000000000: 16 characters with the sign"},
    {0x7FC00000, " NaN           ", "quiet NaN"},
    {0x7F800000, " Infinity      ", "+infinity"},
    {0xFF800000, " -Infinity     ", "-infinity"},
    // NaN whatever its sign and payload.
    {0xFFC00000, " NaN           ", "negative quiet NaN"},
    {0x7F800001, " NaN           ", "signalling NaN, smallest payload"},
    {0xFFFFFFFF, " NaN           ", "negative NaN, all payload bits"},
    // Subnormals read as zero for either sign.
    {0x00000001, "          0.000", "2^-149, the smallest subnormal"},
    {0x80000001, "          0.000", "-2^-149"},
    {0x007FFFFF, "          0.000", "the largest subnormal"},
    {0x807FFFFF, "          0.000", "minus the largest subnormal"},
    {0x00800000, "          0.000", "2^-126, the smallest normal value"},
    // Largest magnitudes.
    {0x7F7FFFFF, "***************", "340282346638528859811704183484516925440"},
    {0xFF7FFFFF, "***************", "-340282346638528859811704183484516925440"},
    {0x51FFFFFF, "***************", "137438945280: just below 2^37"},
    {0xD0000000, "-8589934592.000", "-8589934592 = -2^33"},
    // More ties at the fourth decimal: odd multiples of 1/16.
    {0x3EA00000, "          0.312", "0.3125"},
    {0x3EE00000, "          0.438", "0.4375"},
    {0xBD800000, "         -0.062", "-0.0625"},
    {0x49000001, "     524288.062", "524288.0625"},
    {0x48FFFFFE, "     524287.938", "524287.9375"},
    // Not ties: the stored values lie beside the halfway points.
    {0x3A03126F, "          0.001", "0.0005000000237487256526947021484375"},
    {0x3AC49BA6, "          0.002", "0.00150000001303851604461669921875"},
    {0x3A83126F, "          0.001", "0.001000000047497451305389404296875"},
};

TEST(FieldsRowField, TextsOfTheRowField) {
  for (const RowCase& c : row_cases) {
    SCOPED_TRACE(hex(c.bits) + " " + c.why);
    const Written field = fixed_point(c.bits, 15, 3);
    EXPECT_EQ(field.field, c.expected);
    EXPECT_FALSE(field.overrun);
    const Written second = second_opinion(c.bits);
    EXPECT_EQ(second.field, c.expected);
    EXPECT_FALSE(second.overrun);
    // The sweeps below trust the reference; it must give these texts too.
    EXPECT_EQ(reference::field_text(c.bits, 15, 3), c.expected);
  }
}

struct GeneralCase {
  std::uint32_t bits;
  int width;
  int digits;
  const char* expected;
  const char* why;
};

const GeneralCase general_cases[] = {
    // No digits: the point stays, ties go to the even integer.
    {0x3F000000, 5, 0, "   0.", "0.5 -> 0"},
    {0x3FC00000, 5, 0, "   2.", "1.5 -> 2"},
    {0x40200000, 5, 0, "   2.", "2.5 -> 2"},
    {0x41180000, 5, 0, "  10.", "9.5 -> 10, carry"},
    {0xBF000000, 5, 0, "   0.", "-0.5 rounds to zero: no sign"},
    {0xBECCCCCD, 2, 0, "0.", "-0.4 rounds to zero: fits without the sign"},
    {0xBF19999A, 2, 0, "**", "-0.6 needs the sign"},
    {0xBF400000, 5, 0, "  -1.", "-0.75"},
    // One digit.
    {0x3E800000, 4, 1, " 0.2", "0.25, tie"},
    {0x3F400000, 4, 1, " 0.8", "0.75, tie"},
    {0x411C0000, 4, 1, " 9.8", "9.75, tie"},
    {0xC11C0000, 4, 1, "-9.8", "-9.75, exactly 4 characters"},
    {0xC11C0000, 3, 1, "***", "-9.75 needs 4"},
    // Nine digits.
    {0x3DCCCCCD, 12, 9, " 0.100000001", "0.100000001490116119384765625"},
    {0x3A800000, 12, 9, " 0.000976562", "0.0009765625 = 2^-10, tie to even"},
    {0x3B400000, 12, 9, " 0.002929688", "0.0029296875 = 3 * 2^-10, tie to even"},
    {0xB0000000, 12, 9, " 0.000000000", "-2^-31 = -0.0000000004656...: rounds to zero, no sign"},
    {0xB0800000, 12, 9, "-0.000000001", "-2^-30 = -0.00000000093132..."},
    {0x80000001, 12, 9, " 0.000000000", "-2^-149, subnormal"},
    {0x007FFFFF, 12, 9, " 0.000000000", "the largest subnormal"},
    // The largest finite values in full.
    {0x7F7FFFFF, 64, 0, "                        340282346638528859811704183484516925440.",
     "340282346638528859811704183484516925440"},
    {0xFF7FFFFF, 64, 9, "              -340282346638528859811704183484516925440.000000000",
     "-340282346638528859811704183484516925440"},
    {0x7F7FFFFF, 40, 0, "340282346638528859811704183484516925440.", "exactly 40 characters"},
    {0x7F7FFFFF, 39, 0, "***************************************", "one too few"},
    // Narrow widths.
    {0x00000000, 2, 0, "0.", "zero, no digits"},
    {0x00000000, 1, 0, "*", "zero needs 2"},
    {0x3F800000, 1, 3, "*", "1.000 needs 5"},
    {0xB9D1B717, 5, 3, "0.000", "-0.0004 rounds to zero: fits without the sign"},
    {0xBA1D4952, 5, 3, "*****", "-0.0006 needs 6"},
    {0xBA1D4952, 6, 3, "-0.001", "-0.0006, exactly 6"},
    {0x501502F9, 20, 3, "     10000000000.000", "1E10 with room"},
    {0x50DF8476, 10, 2, "**********", "30000001024.00 needs 14"},
    // NaN and infinities are cut to narrow widths.
    {0x7FC00000, 4, 3, " NaN", "exactly fits"},
    {0x7FC00000, 3, 3, " Na", "cut"},
    {0x7FC00000, 1, 3, " ", "cut to the blank"},
    {0x7F800000, 9, 3, " Infinity", "exactly fits"},
    {0xFF800000, 8, 3, " -Infini", "cut"},
    {0xFF800000, 12, 0, " -Infinity  ", "padded"},
    {0x7FC00000, 64, 9, " NaN                                                            ", "padded to 64"},
};

TEST(FieldsFixedPoint, OtherWidthsAndDigits) {
  for (const GeneralCase& c : general_cases) {
    SCOPED_TRACE(hex(c.bits) + " width " + std::to_string(c.width) + " digits " + std::to_string(c.digits) +
                 " " + c.why);
    const Written w = fixed_point(c.bits, c.width, c.digits);
    EXPECT_EQ(w.field, c.expected);
    EXPECT_FALSE(w.overrun);
    EXPECT_EQ(reference::field_text(c.bits, c.width, c.digits), c.expected);
  }
}

TEST(FieldsFixedPoint, DigitCountOutsideTheSupportedRangeGivesAsterisks) {
  EXPECT_EQ(fixed_point(0x3F800000, 6, 10).field, "******");
  EXPECT_EQ(fixed_point(0x3F800000, 6, -1).field, "******");
}

TEST(FieldsFixedPoint, WidthBelowOneWritesNothing) {
  char out[4];
  std::memset(out, guard, sizeof out);
  textio::format_fixed_point(1.0f, 0, 3, out);
  textio::format_fixed_point(1.0f, -5, 3, out);
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, guard));
}

struct IntegerCase {
  std::int32_t value;
  const char* expected;  // exactly 12 characters
};

TEST(FieldsIntegerField, TextsOfTheIntegerField) {
  const IntegerCase cases[] = {
      {0, "           0"}, {-5, "          -5"},  {1000, "        1000"},    {50000, "       50000"},
      {9, "           9"}, {-10, "         -10"}, {INT_MAX, "  2147483647"}, {INT_MIN, " -2147483648"},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    char out[textio::integer_field_width + 1];
    std::memset(out, guard, sizeof out);
    textio::format_integer_field(c.value, out);
    EXPECT_EQ(std::string(out, textio::integer_field_width), c.expected);
    EXPECT_EQ(out[textio::integer_field_width], guard);
  }
}

// The field and the second 15/3 formatter against the reference for one bit
// pattern; stops the sweep at the first difference so that one fault gives
// one report.
bool agrees_with_reference(std::uint32_t bits) {
  const std::string expected = reference::field_text(bits, 15, 3);
  const Written second = second_opinion(bits);
  const Written field = fixed_point(bits, 15, 3);
  if (second.field == expected && field.field == expected && !second.overrun && !field.overrun) return true;
  ADD_FAILURE() << hex(bits) << " expected [" << expected << "] field [" << field.field << "] second 15/3 ["
                << second.field << "]";
  return false;
}

// Bit patterns within `radius` units in the last place of `bits`, both signs.
std::vector<std::uint32_t> neighbours(std::uint32_t bits, std::uint32_t radius) {
  std::vector<std::uint32_t> result;
  const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  for (std::uint32_t k = magnitude > radius ? magnitude - radius : 0; k <= magnitude + radius; ++k) {
    result.push_back(k);
    result.push_back(k | 0x80000000u);
  }
  return result;
}

TEST(FieldsSweep, SpreadOfAllBitPatternsMatchesReference) {
  // Every 997th pattern touches every exponent and both signs.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 997)
    if (!agrees_with_reference(static_cast<std::uint32_t>(bits))) return;
}

TEST(FieldsSweep, PatternsNearPowersOfTenAndRoundingPointsMatchReference) {
  std::vector<std::uint32_t> centres;
  for (int k = -12; k <= 38; ++k) {
    const double power = std::pow(10.0, k);
    // The power itself, where the digit count changes, and the points
    // where the rounded value reaches it.
    centres.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(power)));
    centres.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(power - 0.0005)));
    centres.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(power + 0.0005)));
  }
  for (std::uint32_t centre : centres)
    for (std::uint32_t bits : neighbours(centre, 512))
      if (!agrees_with_reference(bits)) return;
}

TEST(FieldsSweep, TiesAtTheFourthDecimalMatchReference) {
  // Exact ties at 3 digits are the odd multiples of 1/16; every one below
  // 2^16, then a spread up to 2^20 where the last one fits in 24 bits.
  for (std::uint32_t r = 1; r < (1u << 24); r += (r < (1u << 20) ? 2 : 34)) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(r) / 16.0f);
    if (!agrees_with_reference(bits) || !agrees_with_reference(bits | 0x80000000u)) return;
  }
}

// The field against the reference for one bit pattern, width and digit
// count; a difference is reported.
bool general_field_agrees(std::uint32_t bits, int width, int digits) {
  const std::string expected = reference::field_text(bits, width, digits);
  const Written w = fixed_point(bits, width, digits);
  if (w.field == expected && !w.overrun) return true;
  ADD_FAILURE() << hex(bits) << " width " << width << " digits " << digits << " expected [" << expected
                << "] got [" << w.field << "]";
  return false;
}

TEST(FieldsSweep, EveryWidthAndDigitCountMatchesReference) {
  // Width 64 shows every digit the value has; the narrower widths cross the
  // limit where asterisks take over.
  const int widths[] = {1, 2, 7, 8, 12, 15, 16, 17, 20, 40, 64};
  for (std::uint64_t b = 0; b <= 0xFFFFFFFFu; b += 99991)
    for (int width : widths)
      for (int digits = 0; digits <= 9; ++digits)
        if (!general_field_agrees(static_cast<std::uint32_t>(b), width, digits)) return;
}

TEST(FieldsSweep, ScaledMagnitudesWhereTheBinary64StepsChangeMatchReference) {
  // value * 10^digits is rounded by a binary64 sum whose unit changes at
  // 2^51 and 2^52, and the magnitudes from 2^63 on take the 128-bit digits:
  // the patterns around these points for every digit count, in fields with
  // room for every digit (64) and at the limit near 2^63, where the text
  // has 20 characters without the sign.
  for (int digits = 0; digits <= 9; ++digits) {
    const double scale = std::pow(10.0, digits);
    for (const double point : {0x1p51 / scale, 0x1p52 / scale, 0x1p63 / scale})
      for (std::uint32_t bits : neighbours(std::bit_cast<std::uint32_t>(static_cast<float>(point)), 64))
        for (int width : {20, 21, 64})
          if (!general_field_agrees(bits, width, digits)) return;
  }
}

}  // namespace
