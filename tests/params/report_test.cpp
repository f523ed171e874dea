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

// Compares the texts built by the report functions with strings written out by hand, so a changed
// word, digit or line end fails a test. Example holds a small set of curves and advice, and its
// findings() returns a Findings that points back into it. The tests alter those fields, then join
// the shared query line and tables to their own header lines to form the expected text. The advice
// is set by hand, so what is tested is how results are worded, not how they are found. An Example
// must outlive the Findings taken from it.
const double nan = std::numeric_limits<double>::quiet_NaN();

// The rows sit at the edges of the format: 1234567 has seven digits and stays plain, while
// 12345678 has eight and turns into 1.234568e+07. Trailing zeros are dropped, and a NaN reads
// "nan" whatever its sign.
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
  // The index is the delay, so T = 3 needs four values. The first minimum is at delay 2, since 0.5
  // lies below both 1.25 and 0.75.
  std::vector<double> mi{2.5, 1.25, 0.5, 0.75};
  // The four lists follow the columns of the second table, and entry i belongs to m = i + 1. The
  // false neighbours are fractions here: 0.00625 is 1 of 160 counted points, or 0.625 %, which is
  // below the threshold of 1 %.
  params::DimensionCurves curves{{0.5, 0.00625, nan}, {0.125, 1.0, nan}, {1.5e-5, nan, 0.9}, {120, 160, 0}};
  // 117 is 123 - 3 * 2, from the count of values, M and the delay in findings(). A dimension of 0
  // means that none was found, as with cao here. The last two numbers of false_neighbours are a
  // dimension and the points counted at it, which the refusals quote.
  params::Advice advice{.queries = 117,
                        .false_neighbours = {2, 2, 160},
                        .cao = 0,
                        .determinism = {params::Determinism::shown, 1},
                        .dimension = 2};
  // The rule is not set here, and the tests that leave it so expect the wording of the
  // false-neighbours rule.
  params::Findings findings() const {
    params::Findings f;
    f.series_name = "/data/series one.dat";
    f.value_count = 123;
    f.distinct = 97;
    f.bins = 16;
    f.mutual_information = mi;
    f.first_minimum = 2;
    // Goes together with first_minimum: equal values give the line "delay 2: the first minimum",
    // while a first_minimum of 0 beside a delay gives "no minimum ... up to 3".
    f.delay = 2;
    f.ratio = 10;
    f.theiler = 0;
    // In percent, unlike the fractions in the curves.
    f.threshold = 1;
    f.min_counted = 100;
    // Plain pointers into this Example: a later change to its curves or advice shows in a Findings
    // already handed out, which some tests rely on.
    f.curves = &curves;
    f.advice = &advice;
    return f;
  }
};

// Depends only on the mutual information and the curves, so tests that change just the settings or
// the advice can share it. The two blank lines between the tables are part of the text, and one
// test cuts the string at them.
const std::string tables =
    "# tau  mutual_information\n"
    "0 2.5\n"
    "1 1.25\n"
    "2 0.5\n"
    "3 0.75\n"
    "\n"
    "\n"
    "# m  false_nearest  cao_E1  cao_E2  counted\n"
    "1 0.5  0.125  1.5e-05  120\n"
    "2 0.00625  1  nan  160\n"
    "3 nan  nan  0.9  0\n";

// Holds only for a delay of 2; a test with another delay has to spell out its own line.
const std::string queries =
    "# query points: 117 for every m (n - M * d = 123 - 3 * 2); counted: those whose neighbour lies within "
    "sigma / R\n";

TEST(ParamsReport, TablesWithBothSuggestions) {
  Example example;
  const std::string expected =
      "# delay-embed-params: /data/series one.dat, 123 values, 97 distinct\n"
      "# delay 2: the first minimum of the mutual information (16 boxes)\n"
      "# dimension 2: the first with fewer than 1 % false nearest neighbours among at least 100 counted "
      "points (delay 2, ratio 10, Theiler window 0)\n"
      "# Cao's E1: no dimension up to 2 has E1 at least 0.95 and changing by less than 10 %\n"
      "# Cao's E2: 0.1 or more from 1 at m = 1: a sign of determinism\n" +
      queries + tables;
  EXPECT_EQ(params::tables_text(example.findings(), "\n"), expected);
  EXPECT_FALSE(params::no_suggestion_note(example.findings()).has_value());
}

// Covers a delay that was given although no minimum was found: the header says so, but the refusal
// is about the dimension alone.
TEST(ParamsReport, TablesWithoutMinimumOrDimensionAndTheLineEndGiven) {
  Example example;
  example.advice.dimension = 0;
  // Cleared together with the dimension above, so that the rule's own result agrees with there
  // being no suggestion.
  example.advice.false_neighbours = {0, 0, 0};
  params::Findings f = example.findings();
  f.first_minimum = 0;
  f.delay = 7;
  f.ratio = 2.5;
  f.theiler = 12;
  f.threshold = 0.5;
  f.bins = 8;
  // With a minimum of 1 the words "among at least ... counted points" are left out of the line.
  f.min_counted = 1;
  std::string expected =
      "# delay-embed-params: /data/series one.dat, 123 values, 97 distinct\n"
      "# no minimum of the mutual information up to 3 (8 boxes)\n"
      "# no dimension up to 3 has fewer than 0.5 % false neighbours (delay 7, ratio 2.5, Theiler window "
      "12)\n"
      "# Cao's E1: no dimension up to 2 has E1 at least 0.95 and changing by less than 10 %\n"
      "# Cao's E2: 0.1 or more from 1 at m = 1: a sign of determinism\n"
      "# query points: 117 for every m (n - M * d = 123 - 3 * 7); counted: those whose neighbour lies within "
      "sigma / R\n" +
      tables;
  std::string crlf;
  // Every line feed becomes a carriage return and line feed, so the line end passed in must be
  // used throughout, in the blank lines between the tables too.
  for (char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(params::tables_text(f, "\r\n"), crlf);
  // The note is the third line of the tables without its "# " and without a line end.
  EXPECT_EQ(
      params::no_suggestion_note(f),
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
  // Seven digits would change a value in each row but the first: 99.999999999 would read 100, and
  // 123456789.25 would read 1.234568e+08.
  const Case cases[] = {
      {10, 1, "10", "1"},
      {1.0000001, 0.5, "1.0000001", "0.5"},
      {2.5, 99.999999999, "2.5", "99.999999999"},
      {123456789.25, 1e-9, "123456789.25", "1e-09"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.ratio_text);
    Example example;
    example.advice.dimension = 0;
    example.advice.false_neighbours = {0, 0, 0};
    params::Findings f = example.findings();
    f.delay = 7;
    f.min_counted = 1;
    f.ratio = each.ratio;
    f.threshold = each.threshold;
    const std::string settings = " (delay 7, ratio " + each.ratio_text + ", Theiler window 0)";
    // Each row checks the settings in both places that print them: here in the refusal, and below
    // in the line of a suggested dimension.
    EXPECT_EQ(params::no_suggestion_note(f), "no dimension up to 3 has fewer than " + each.threshold_text +
                                                 " % false neighbours" + settings);
    // f sees the advice through its pointer.
    example.advice.dimension = 2;
    example.advice.false_neighbours = {2, 2, 160};
    // The line feeds at both ends make the search match a whole line, not a part of one.
    const std::string line = "\n# dimension 2: the first with fewer than " + each.threshold_text +
                             " % false nearest neighbours" + settings + "\n";
    const std::string text = params::tables_text(f, "\n");
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
}

// Every cause of status 3 with its own opening words, and the lines of the
// other rules beside it.
TEST(ParamsReport, EveryCauseOfNoSuggestionInItsOwnWords) {
  using params::Determinism;
  using params::DimensionRule;
  // An empty note marks a row in which a dimension is suggested after all.
  struct Case {
    const char* name;
    DimensionRule rule;
    params::Advice advice;
    int min_counted;
    int delay;
    std::string note;    // also the third line
    std::string others;  // the lines after it, before the query points
  };
  const params::DeterminismTest shown{Determinism::shown, 2};
  // The rows also fix which cause wins. Without a sign of determinism the refusal speaks of E2
  // even where a rule found a dimension, and that finding moves to the other lines. A minimum
  // count of 118 against 117 query points refuses under the false-neighbours rule, but not under
  // Cao's, which still suggests dimension 1. The rows with 1 and 2 counted points cover "point
  // was" and "points were".
  const Case cases[] = {
      {"no minimum",
       DimensionRule::false_neighbours,
       {},
       100,
       0,
       "no minimum of the mutual information up to 3 (16 boxes): give the delay with --delay, or search "
       "further with --max-delay",
       ""},
      {"E2 within 0.1 of 1",
       DimensionRule::false_neighbours,
       {117, {2, 2, 160}, 0, {Determinism::not_shown, 0}, 0},
       100,
       2,
       "Cao's E2: within 0.1 of 1 for every m: no sign of determinism (delay 2, Theiler window 0)",
       "# false neighbours: dimension 2 (fewer than 1 % among at least 100 counted points)\n"
       "# Cao's E1: no dimension up to 2 has E1 at least 0.95 and changing by less than 10 %\n"},
      {"E2 within 0.1 of 1 under Cao's rule",
       DimensionRule::cao,
       {117, {0, 2, 1}, 1, {Determinism::not_shown, 0}, 0},
       100,
       2,
       "Cao's E2: within 0.1 of 1 for every m: no sign of determinism (delay 2, Theiler window 0)",
       "# false neighbours: no dimension up to 3 has fewer than 1 % false neighbours among at least 100 "
       "counted points: at m = 2, 1 point was counted\n"
       "# Cao's E1: dimension 1 (E1 at least 0.95 and changing by less than 10 %)\n"},
      {"too few counted",
       DimensionRule::false_neighbours,
       {117, {0, 2, 2}, 0, shown, 0},
       100,
       2,
       "no dimension up to 3 has fewer than 1 % false neighbours among at least 100 counted points (delay 2, "
       "ratio 10, Theiler window 0): at m = 2, 2 points were counted",
       "# Cao's E1: no dimension up to 2 has E1 at least 0.95 and changing by less than 10 %\n"
       "# Cao's E2: 0.1 or more from 1 at m = 2: a sign of determinism\n"},
      {"K above the queries",
       DimensionRule::false_neighbours,
       {117, {0, 2, 2}, 2, shown, 0},
       118,
       2,
       "no dimension can qualify: --min-counted 118 is more than the 117 query points (delay 2, ratio 10, "
       "Theiler window 0)",
       "# Cao's E1: dimension 2 (E1 at least 0.95 and changing by less than 10 %)\n"
       "# Cao's E2: 0.1 or more from 1 at m = 2: a sign of determinism\n"},
      {"no Cao dimension",
       DimensionRule::cao,
       {117, {2, 2, 160}, 0, shown, 0},
       100,
       2,
       "Cao's E1: no dimension up to 2 has E1 at least 0.95 and changing by less than 10 % (delay 2, Theiler "
       "window 0)",
       "# false neighbours: dimension 2 (fewer than 1 % among at least 100 counted points)\n"
       "# Cao's E2: 0.1 or more from 1 at m = 2: a sign of determinism\n"},
      {"K above the queries under Cao's rule",
       DimensionRule::cao,
       {117, {0, 0, 0}, 1, shown, 1},
       118,
       2,
       "",
       "# false neighbours: no dimension can qualify: --min-counted 118 is more than the 117 query points\n"
       "# Cao's E2: 0.1 or more from 1 at m = 2: a sign of determinism\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Example example;
    example.advice = c.advice;
    params::Findings f = example.findings();
    f.rule = c.rule;
    f.min_counted = c.min_counted;
    f.delay = c.delay;
    // Without a delay there is no search over dimensions, so curves and advice are null and the
    // report has to do without them.
    if (c.delay == 0) {
      f.first_minimum = 0;
      f.curves = nullptr;
      f.advice = nullptr;
    }
    const std::string text = params::tables_text(f, "\n");
    const std::string head = "# delay-embed-params: /data/series one.dat, 123 values, 97 distinct\n";
    if (c.delay == 0) {
      EXPECT_EQ(params::no_suggestion_note(f), c.note);
      // The first "\n\n" begins with the line feed after "3 0.75"; adding 1 keeps that one and
      // cuts off the blank lines and the second table. The query line is absent as well.
      EXPECT_EQ(text, head + "# " + c.note + "\n" + tables.substr(0, tables.find("\n\n") + 1));
      continue;
    }
    const std::string delay = "# delay 2: the first minimum of the mutual information (16 boxes)\n";
    if (c.note.empty()) {
      EXPECT_FALSE(params::no_suggestion_note(f).has_value());
      // The position found must be the combined length of the first two lines, which proves that
      // the suggestion comes straight after them. The tables behind the query line are not
      // compared in this row.
      EXPECT_EQ(text.find("# dimension 1: the first with Cao's E1 at least 0.95 and changing by less than "
                          "10 % (delay 2, Theiler window 0)\n" +
                          c.others + queries),
                head.size() + delay.size());
      continue;
    }
    EXPECT_EQ(params::no_suggestion_note(f), c.note);
    EXPECT_EQ(text, head + delay + "# " + c.note + "\n" + c.others + queries + tables);
  }
}

TEST(ParamsReport, OneRuleAskedForTheOtherShownAndMEqualOne) {
  using params::Determinism;
  Example example;
  example.advice = {117, {2, 2, 160}, 2, {Determinism::shown, 1}, 2};
  params::Findings f = example.findings();
  f.rule = params::DimensionRule::cao;
  const std::string text = params::tables_text(f, "\n");
  // Running on to "\n# query" shows that no further line stands between the rules and the query
  // points.
  EXPECT_NE(text.find("\n# dimension 2: the first with Cao's E1 at least 0.95 and changing by less than 10 % "
                      "(delay 2, Theiler window 0)\n"
                      "# false neighbours: dimension 2 (fewer than 1 % among at least 100 counted points)\n"
                      "# Cao's E2: 0.1 or more from 1 at m = 1: a sign of determinism\n# query"),
            std::string::npos)
      << text;

  // M = 1: neither Cao's rule nor its test can say anything.
  params::DimensionCurves one{{0.0}, {0.98}, {1.0}, {117}};
  // f already points at this advice, so the assignment is enough. The false-neighbours rule finds
  // dimension 1, yet the suggestion stays 0 because Cao's rule is the one asked for.
  example.advice = {117, {1, 1, 117}, 0, {Determinism::not_tested, 0}, 0};
  f.curves = &one;
  EXPECT_EQ(params::no_suggestion_note(f),
            "Cao's E1: no dimension: the rule needs --max-dim 2 or more (delay 2, Theiler window 0)");
  EXPECT_NE(params::tables_text(f, "\n").find(
                "# false neighbours: dimension 1 (fewer than 1 % among at least 100 counted points)\n"
                "# Cao's E2: no test for determinism: it needs --max-dim 2 or more\n"),
            std::string::npos);
  // Only the reason for having no test changes, and with it the E2 line.
  example.advice.determinism = {Determinism::too_few, 0};
  EXPECT_NE(params::tables_text(f, "\n").find(
                "# Cao's E2: fewer than 2 of its values are numbers: no test for determinism\n"),
            std::string::npos);
}

TEST(ParamsReport, EveryReasonOfAnUnfitSeriesInWords) {
  using Reason = params::Unfit::Reason;
  struct Case {
    params::Unfit unfit;
    const char* text;
  };
  // The numbers after the reason are the count of values, the largest delay or dimension, the
  // delay and the count needed; a constant series adds its value. The counts needed fit 20 + 1 =
  // 21 and (20 + 1) * 10000 + 2 = 210002. The value 1e7 has eight digits and so reads 1e+07.
  const Case cases[] = {
      {{Reason::too_few_for_delays, 0, 20, 0, 21},
       "s: 0 values, too few for delays up to 20 (at least 21 are needed)"},
      {{Reason::too_few_for_delays, 1, 20, 0, 21},
       "s: 1 value, too few for delays up to 20 (at least 21 are needed)"},
      {{Reason::constant, 10000, 0, 0, 0, 1e7},
       "s: all 10000 values are 1e+07 as delay-embed keeps them (4-byte reals, about 7 significant digits), "
       "so there is no delay or dimension to find; a large offset hides a small variation: subtract the "
       "offset or rescale the values first"},
      {{Reason::constant, 21, 0, 0, 0, 1.5},
       "s: all 21 values are 1.5 as delay-embed keeps them (4-byte reals, about 7 significant digits), so "
       "there is no delay or dimension to find; a large offset hides a small variation: subtract the "
       "offset or rescale the values first"},
      {{Reason::too_few_for_dimensions, 50000, 20, 10000, 210002},
       "s: 50000 values, too few for dimensions up to 20 at delay 10000 (at least 210002 are needed)"},
  };
  for (const Case& each : cases) EXPECT_EQ(params::unfit_text("s", each.unfit), each.text);
}

// The call names no line end, unlike the one for the tables: the pair is fixed, and the last line
// has it too. The five answers keep the order of the arguments.
TEST(ParamsReport, AnswersEndWithCarriageReturnAndLineFed) {
  EXPECT_EQ(params::answers_text(2000, "examples/henon.dat", "henon.matrix", 2, 1),
            "2000\r\nexamples/henon.dat\r\nhenon.matrix\r\n2\r\n1\r\n");
}

}  // namespace
