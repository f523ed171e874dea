// The texts of delay-embed-params: the numbers of its tables, the whole
// tables with their comment lines, the refusal of a series in words and the
// answer file.
#include "params/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ParamsReport, NumbersInGeneralFormWithSevenDigits) {
  struct Case {
    double value;
    const char* text;
  };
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
  std::vector<double> mi{2.5, 1.25, 0.5, 0.75};
  params::DimensionCurves curves{{0.5, 0.00625, nan}, {0.125, 1.0, nan}, {1.5e-5, nan, 0.9}};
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

TEST(ParamsReport, TablesWithoutMinimumOrDimensionAndTheLineEndGiven) {
  Example example;
  params::Findings f = example.findings();
  f.first_minimum = 0;
  f.delay = 7;
  f.dimension = 0;
  f.ratio = 2.5;
  f.theiler = 12;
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
  EXPECT_EQ(
      params::no_dimension_note(f),
      "no dimension up to 3 has fewer than 0.5 % false neighbours (delay 7, ratio 2.5, Theiler window 12)");
}

TEST(ParamsReport, SettingsInTheShortestFormThatReadsBackTheSame) {
  // The ratio and the threshold as the options took them: 7 digits would
  // show --ratio 1.0000001 as "ratio 1", which the option refuses.
  struct Case {
    double ratio;
    double threshold;
    std::string ratio_text;
    std::string threshold_text;
  };
  const Case cases[] = {
      {10, 1, "10", "1"},
      {1.0000001, 0.5, "1.0000001", "0.5"},
      {2.5, 99.999999999, "2.5", "99.999999999"},
      {123456789.25, 1e-9, "123456789.25", "1e-09"},
  };
  Example example;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.ratio_text);
    params::Findings f = example.findings();
    f.delay = 7;
    f.ratio = each.ratio;
    f.threshold = each.threshold;
    const std::string settings = " (delay 7, ratio " + each.ratio_text + ", Theiler window 0)";
    EXPECT_EQ(params::no_dimension_note(f), "no dimension up to 3 has fewer than " + each.threshold_text +
                                                " % false neighbours" + settings);
    f.dimension = 2;
    const std::string line = "\n# dimension 2: the first with fewer than " + each.threshold_text +
                             " % false nearest neighbours" + settings + "\n";
    const std::string tables = params::tables_text(f, "\n");
    EXPECT_NE(tables.find(line), std::string::npos) << tables;
  }
}

TEST(ParamsReport, EveryReasonOfAnUnfitSeriesInWords) {
  using Reason = params::Unfit::Reason;
  struct Case {
    params::Unfit unfit;
    const char* text;
  };
  const Case cases[] = {
      {{Reason::too_few_for_delays, 0, 20, 0, 21},
       "s: 0 values, too few for delays up to 20 (at least 21 are needed)"},
      {{Reason::too_few_for_delays, 1, 20, 0, 21},
       "s: 1 value, too few for delays up to 20 (at least 21 are needed)"},
      {{Reason::constant, 21, 0, 0, 0},
       "s: all 21 values are equal: a constant series has no delay or dimension"},
      {{Reason::too_few_for_dimensions, 50000, 20, 10000, 210002},
       "s: 50000 values, too few for dimensions up to 20 at delay 10000 (at least 210002 are needed)"},
  };
  for (const Case& each : cases) EXPECT_EQ(params::unfit_text("s", each.unfit), each.text);
}

TEST(ParamsReport, AnswersEndWithCarriageReturnAndLineFed) {
  EXPECT_EQ(params::answers_text(2000, "examples/henon.dat", "henon.matrix", 2, 1),
            "2000\r\nexamples/henon.dat\r\nhenon.matrix\r\n2\r\n1\r\n");
}

}  // namespace
