// The texts of delay-embed-params: the numbers of its tables, the whole
// tables with their comment lines, the refusals of a loaded series and the
// answer file.
#include "params/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// NaN compares unequal even to itself, so the tests here check it through the text it is written
// as, not as a double.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Seven significant digits with trailing zeros dropped. The rows on either side of each switch to
// exponent form fix where it happens: 1234567 stays plain while 12345678 becomes 1.234568e+07, and
// 0.000314159265 stays plain while 1.5e-5 does not.
TEST(ParamsReport, NumbersInGeneralFormWithSevenDigits) {
  struct Case {
    double value;
    const char* text;
  };
  // The last two rows require one spelling for NaN whatever its sign bit, since some C libraries
  // would print the negated one as "-nan".
  const Case cases[] = {
      {0.0, "0"},
      {1.0, "1"},
      {10.0, "10"},
      {2.0, "2"},
      {2.6234567891, "2.623457"},
      {0.99531251, "0.9953125"},
      {0.000314159265, "0.0003141593"},
      {0.0614, "0.0614"},
      {1.5e-5, "1.5e-05"},
      {1.0e-300, "1e-300"},
      {1234567.0, "1234567"},
      {12345678.0, "1.234568e+07"},
      {-0.25, "-0.25"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {nan, "nan"},
      {-nan, "nan"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(params::number_text(each.value), each.text) << each.text;
  }
}

// A small run: T = 3, M = 3, with a NaN in each curve.
struct Example {
  // The index is the delay, starting at 0, so four values reach T = 3. The value at 2 lies below
  // both neighbours (1.25 and 0.75), which agrees with first_minimum below.
  std::vector<double> mi{2.5, 1.25, 0.5, 0.75};
  // One list per column of the second table, with index 0 standing for m = 1. The false neighbour
  // shares are fractions while the threshold is in percent: 0.00625 is 0.625 %, below 1, so
  // dimension 2 is the first to pass.
  params::DimensionCurves curves{{0.5, 0.00625, nan}, {0.125, 1.0, nan}, {1.5e-5, nan, 0.9}};
  // The result points at this object's curves, so the Example must outlive it; the tests keep a
  // named one for that reason.
  params::Findings findings() const {
    params::Findings f;
    f.series_name = "/data/series one.dat";
    f.value_count = 123;
    f.bins = 16;
    f.mutual_information = mi;
    f.first_minimum = 2;
    f.delay = 2;
    f.ratio = 10;
    f.theiler = 0;
    f.threshold = 1;
    f.curves = &curves;
    f.dimension = 2;
    return f;
  }
};

TEST(ParamsReport, TablesWithBothSuggestions) {
  Example example;
  const std::string expected =
      "# delay-embed-params: /data/series one.dat, 123 values\n"
      "# delay 2: the first minimum of the mutual information (16 boxes)\n"
      "# dimension 2: the first with fewer than 1 % false nearest neighbours (delay 2, ratio 10, Theiler "
      "window 0)\n"
      "# tau  mutual_information\n"
      "0 2.5\n"
      "1 1.25\n"
      "2 0.5\n"
      "3 0.75\n"
      "\n"
      "\n"
      "# m  false_nearest  cao_E1  cao_E2\n"
      "1 0.5  0.125  1.5e-05\n"
      "2 0.00625  1  nan\n"
      "3 nan  nan  0.9\n";
  EXPECT_EQ(params::tables_text(example.findings(), "\n"), expected);
}

// The delay line and the dimension line take their delays from different places. Without a minimum
// the first names the last delay of the table, 3, while the second names the delay set here, 7.
TEST(ParamsReport, TablesWithoutMinimumOrDimensionAndTheLineEndGiven) {
  Example example;
  params::Findings f = example.findings();
  // Zero stands for "none found", here and in the dimension.
  f.first_minimum = 0;
  f.delay = 7;
  f.dimension = 0;
  f.ratio = 2.5;
  f.theiler = 12;
  // Keeps the data in step with dimension 0: the smallest share, 0.625 %, is no longer below the
  // threshold.
  f.threshold = 0.5;
  f.bins = 8;
  const std::string expected =
      "# delay-embed-params: /data/series one.dat, 123 values\r\n"
      "# delay 3: no minimum of the mutual information up to 3 (8 boxes)\r\n"
      "# no dimension up to 3 has fewer than 0.5 % false neighbours (delay 7, ratio 2.5, Theiler window "
      "12)\r\n"
      "# tau  mutual_information\r\n"
      "0 2.5\r\n"
      "1 1.25\r\n"
      "2 0.5\r\n"
      "3 0.75\r\n"
      "\r\n"
      "\r\n"
      "# m  false_nearest  cao_E1  cao_E2\r\n"
      "1 0.5  0.125  1.5e-05\r\n"
      "2 0.00625  1  nan\r\n"
      "3 nan  nan  0.9\r\n";
  EXPECT_EQ(params::tables_text(f, "\r\n"), expected);
  // The same sentence as in the table, but without the leading "# " and the line end.
  EXPECT_EQ(
      params::no_dimension_note(f),
      "no dimension up to 3 has fewer than 0.5 % false neighbours (delay 7, ratio 2.5, Theiler window 12)");
}

TEST(ParamsReport, SeriesThatCannotBeAnalysed) {
  struct Case {
    int count;
    bool all_equal;
    int max_delay;
    int max_dim;
    // Without a delay only the need for max_delay + 1 values and the check for a constant series
    // apply, so 199 values pass with none given but are refused at delay 18, where (10 + 1) * 18 +
    // 2 = 200 are needed.
    std::optional<int> delay;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {0, true, 20, 10, std::nullopt, "s: 0 values, too few for delays up to 20 (at least 21 are needed)"},
      {20, false, 20, 10, std::nullopt, "s: 20 values, too few for delays up to 20 (at least 21 are needed)"},
      {2, false, 1, 1, std::nullopt, std::nullopt},
      // Too few values is said before all equal.
      {5, true, 20, 10, 1, "s: 5 values, too few for delays up to 20 (at least 21 are needed)"},
      {21, true, 20, 10, std::nullopt,
       "s: all 21 values are equal: a constant series has no delay or dimension"},
      // (M + 1) * d + 2 values at least.
      {200, false, 20, 10, 18, std::nullopt},
      {199, false, 20, 10, 18,
       "s: 199 values, too few for dimensions up to 10 at delay 18 (at least 200 are "
       "needed)"},
      {199, false, 20, 10, std::nullopt, std::nullopt},
      {4, false, 1, 1, 1, std::nullopt},
      {3, false, 1, 1, 1, "s: 3 values, too few for dimensions up to 1 at delay 1 (at least 4 are needed)"},
      {50000, false, 20, 20, 10000,
       "s: 50000 values, too few for dimensions up to 20 at delay 10000 (at least 210002 are needed)"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.count);
    EXPECT_EQ(
        params::series_refusal("s", each.count, each.all_equal, each.max_delay, each.max_dim, each.delay),
        each.refusal);
  }
}

// Every answer, the last included, ends its line, and no line end is passed in as it is for the
// tables.
TEST(ParamsReport, AnswersEndWithCarriageReturnAndLineFed) {
  EXPECT_EQ(params::answers_text(2000, "examples/henon.dat", "henon.matrix", 2, 1),
            "2000\r\nexamples/henon.dat\r\nhenon.matrix\r\n2\r\n1\r\n");
}

// The matrix has count - (dimension - 1) * delay rows: 5 - 2 * 2 = 1 is accepted, 4 - 2 * 2 = 0 is
// not. Dimension 0 must be refused separately, because the formula would give 102 rows for 100
// values.
TEST(ParamsReport, AnswersThatWouldGiveNoMatrix) {
  // One character over the limit; the row with two names of 64 shows that the limit itself is
  // allowed. A line break inside a name is refused too, as it would split one answer into two and
  // shift those after it.
  const std::string long_name(65, 'x');
  struct Case {
    int count;
    std::string series;
    std::string matrix;
    int dimension;
    int delay;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {100, "s", "m", 3, 2, std::nullopt},
      {5, "s", "m", 3, 2, std::nullopt},  // one row: values 1, 3, 5
      {4, "s", "m", 3, 2, "--answers: dimension 3 at delay 2 gives no row of 4 values"},
      {100, "s", "m", 0, 2, "--answers: dimension 0 at delay 2 gives no row of 100 values"},
      {100, std::string(64, 's'), std::string(64, 'm'), 1, 1, std::nullopt},
      {100, long_name, "m", 1, 1, "--answers: the series name must have 1 to 64 characters on one line"},
      {100, "s", long_name, 1, 1, "--matrix: must be a name of 1 to 64 characters on one line"},
      {100, "s", "a\r\nb", 1, 1, "--matrix: must be a name of 1 to 64 characters on one line"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.count);
    EXPECT_EQ(params::answers_refusal(each.count, each.series, each.matrix, each.dimension, each.delay),
              each.refusal);
  }
}

}  // namespace
