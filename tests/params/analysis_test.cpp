// Tests of the delay and dimension analysis: small cases computed by hand,
// then the neighbour search and the three curves against the brute-force
// twins of tests/support/reference_params on series of 2000 values of
// different kinds, for several embeddings and for one and four threads.
//
// The product and the twins add the same terms in the same order (the
// pairs of boxes in ascending order, the points in ascending order) and
// take maxima, which are exact, so they agree to the last bit: the
// comparisons are exact, NaN matching NaN.
#include "params/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "params/neighbours.h"
#include "params/progress.h"
#include "tests/params/reference_params.h"

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Equal as bit patterns, except that any NaN matches any NaN.
void expect_same(const std::vector<double>& got, const std::vector<double>& expected,
                 const std::string& what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (std::isnan(expected[k])) {
      EXPECT_TRUE(std::isnan(got[k])) << what << " entry " << k << ": " << got[k];
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k]), std::bit_cast<std::uint64_t>(expected[k]))
          << what << " entry " << k << ": " << got[k] << " against " << expected[k];
    }
  }
}

// ---------------------------------------------------------------------------
// Series

std::vector<float> henon(int n) {
  std::vector<float> v;
  double x = 0.1;
  double y = 0.1;
  for (int k = -100; k < n; ++k) {
    const double next = 1.0 - 1.4 * x * x + y;
    y = 0.3 * x;
    x = next;
    if (k >= 0) v.push_back(static_cast<float>(x));
  }
  return v;
}

// The x coordinate of the Lorenz system (10, 28, 8/3), fourth-order
// Runge-Kutta steps of 0.01, every fifth step after a transient.
std::vector<float> lorenz_x(int n) {
  struct State {
    double x, y, z;
  };
  const auto slope = [](State s) {
    return State{10.0 * (s.y - s.x), s.x * (28.0 - s.z) - s.y, s.x * s.y - 8.0 / 3.0 * s.z};
  };
  const auto plus = [](State s, State t, double h) {
    return State{s.x + h * t.x, s.y + h * t.y, s.z + h * t.z};
  };
  constexpr double h = 0.01;
  State s{1.0, 1.0, 1.0};
  std::vector<float> v;
  for (int step = -2000; static_cast<int>(v.size()) < n; ++step) {
    const State k1 = slope(s);
    const State k2 = slope(plus(s, k1, h / 2));
    const State k3 = slope(plus(s, k2, h / 2));
    const State k4 = slope(plus(s, k3, h));
    s = State{s.x + h / 6 * (k1.x + 2 * k2.x + 2 * k3.x + k4.x),
              s.y + h / 6 * (k1.y + 2 * k2.y + 2 * k3.y + k4.y),
              s.z + h / 6 * (k1.z + 2 * k2.z + 2 * k3.z + k4.z)};
    if (step >= 0 && step % 5 == 0) v.push_back(static_cast<float>(s.x));
  }
  return v;
}

// Uniform values in [0, 1) from a fixed-seed 64-bit generator (splitmix64),
// the same on every system.
std::vector<float> uniform_noise(int n, std::uint64_t seed) {
  std::vector<float> v;
  for (int k = 0; k < n; ++k) {
    seed += 0x9E3779B97F4A7C15u;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    v.push_back(static_cast<float>(z >> 40) * 0x1p-24f);
  }
  return v;
}

// Five levels only: many points at distance 0 from each other and many
// candidates at the same distance from a query.
std::vector<float> many_ties(int n) {
  std::vector<float> v = uniform_noise(n, 7);
  for (float& value : v) value = std::floor(value * 5.0f);
  return v;
}

// The Henon series with 400 equal values in its middle.
std::vector<float> constant_stretch(int n) {
  std::vector<float> v = henon(n);
  for (int k = n / 3; k < n / 3 + 400; ++k) v[static_cast<std::size_t>(k)] = 0.25f;
  return v;
}

// Rounded series, as instruments give them: points at distance 0 from
// each other (twins) by the thousand, and many candidates at the least
// distance. `levels` values of the noise: 0 .. levels - 1.
std::vector<float> noise_levels(int n, int levels) {
  std::vector<float> v = uniform_noise(n, 99);
  for (float& value : v) value = std::floor(value * static_cast<float>(levels));
  return v;
}

// The Henon series as integer counts from 0 to 200.
std::vector<float> counts(int n) {
  std::vector<float> v = henon(n);
  for (float& value : v) value = std::round((value + 1.3f) / 2.6f * 200.0f);
  return v;
}

// The Henon series rounded to 2 significant digits.
std::vector<float> two_digits(int n) {
  std::vector<float> v = henon(n);
  for (float& value : v) {
    const double scale = std::pow(10.0, 1.0 - std::floor(std::log10(std::abs(static_cast<double>(value)))));
    value = static_cast<float>(std::round(value * scale) / scale);
  }
  return v;
}

// Zeros but for one 1.
std::vector<float> all_but_one_equal(int n) {
  std::vector<float> v(static_cast<std::size_t>(n), 0.0f);
  v[static_cast<std::size_t>(n) / 3] = 1.0f;
  return v;
}

struct Series {
  const char* name;
  std::vector<double> x;  // rescaled
};

const std::vector<Series>& all_series() {
  constexpr int n = 2000;
  static const std::vector<Series> series = {
      {"henon", params::rescaled(henon(n))},
      {"lorenz_x", params::rescaled(lorenz_x(n))},
      {"uniform_noise", params::rescaled(uniform_noise(n, 12345))},
      {"many_ties", params::rescaled(many_ties(n))},
      {"constant_stretch", params::rescaled(constant_stretch(n))},
      {"zero_or_one", params::rescaled(noise_levels(n, 2))},
      {"three_levels", params::rescaled(noise_levels(n, 3))},
      {"counts_to_200", params::rescaled(counts(n))},
      {"two_digits", params::rescaled(two_digits(n))},
      {"all_but_one_equal", params::rescaled(all_but_one_equal(n))},
  };
  return series;
}

// ---------------------------------------------------------------------------
// Hand-computed cases

TEST(ParamsRescaled, MapsTheBinary32ValuesOntoZeroToOneInDouble) {
  const std::vector<float> values = {0.3f, 0.1f, 0.7f, 0.1f};
  const double low = static_cast<double>(0.1f);
  const double range = static_cast<double>(0.7f) - low;
  const std::vector<double> expected = {(static_cast<double>(0.3f) - low) / range, 0.0, 1.0, 0.0};
  expect_same(params::rescaled(values), expected, "rescaled");
}

TEST(ParamsMutualInformation, HandComputedCases) {
  struct Case {
    const char* what;
    std::vector<double> x;
    int bins;
    std::vector<double> expected;
  };
  const Case cases[] = {
      // tau 0: two boxes, each half the pairs; tau 1: the earlier values
      // (0, 1, 0) and the later ones (1, 0, 1) have marginals of their own.
      {"alternating",
       {0.0, 1.0, 0.0, 1.0},
       2,
       {std::log(2.0), 2.0 / 3.0 * std::log(1.5) + 1.0 / 3.0 * std::log(3.0), std::log(2.0), 0.0}},
      // 0.5 * 2 = 1 and the value 1 share the last box.
      {"value one in the last box",
       {0.0, 0.5, 1.0},
       2,
       {1.0 / 3.0 * std::log(3.0) + 2.0 / 3.0 * std::log(1.5), 0.0, 0.0}},
      // Boxes 0, 3, 1, 3 of four: at tau 0 three in use; at tau 1 three
      // pairs, the later values in boxes 3, 1, 3; at tau 2 two pairs.
      {"four boxes",
       {0.0, 1.0, 0.25, 0.75},
       4,
       {0.5 * std::log(2.0) + 2.0 * 0.25 * std::log(4.0),
        2.0 / 3.0 * std::log(1.5) + 1.0 / 3.0 * std::log(3.0), std::log(2.0), 0.0}},
  };
  // The expected sums are formed from other logarithms than the ones the
  // product takes (ln 2 for ln(0.5 / 0.25)), so they may differ in their
  // last bits: 1e-15 is under ten units in the last place of values below
  // 1, far below any wrong count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> got = params::mutual_information(c.x, c.bins, static_cast<int>(c.x.size()) - 1);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t tau = 0; tau < got.size(); ++tau) {
      EXPECT_NEAR(got[tau], c.expected[tau], 1e-15) << "tau " << tau;
    }
  }
}

TEST(ParamsFirstMinimum, Table) {
  struct Case {
    std::vector<double> mi;
    int expected;
  };
  const Case cases[] = {
      {{3, 2, 1, 2}, 2},
      {{3, 2, 2, 1}, 1},             // equal to the next one still counts
      {{2, 2, 1, 3}, 2},             // equal to the previous one does not
      {{3, 3, 3, 3}, 0},             // flat: none
      {{1, 2, 3, 4}, 0},             // rising: none
      {{4, 3, 2, 1}, 0},             // falling to T: T itself is not a candidate
      {{2, 1}, 0},                   // T = 1: no tau in 1 .. T - 1
      {{not_a_number, 1, 2, 0}, 0},  // nothing is below a NaN
      {{3, 1, not_a_number, 0}, 0},  // nor at most a NaN
      {{5, 4, 6, 1, 2}, 1},          // the first of two minima
  };
  for (const Case& c : cases) {
    std::string shown;
    for (double v : c.mi) shown += std::to_string(v) + " ";
    EXPECT_EQ(params::first_minimum(c.mi), c.expected) << shown;
  }
}

// With one counted point enough, the false-neighbour rule is the first
// fraction below the threshold.
TEST(ParamsFalseNeighbourDimension, BelowTheThreshold) {
  struct Case {
    std::vector<double> fractions;
    double percent;
    int expected;
  };
  const Case cases[] = {
      {{0.5, 0.01, 0.005}, 1.0, 3},   // exactly 1 % is not below 1 %
      {{not_a_number, 0.0}, 1.0, 2},  // NaN never qualifies
      {{not_a_number, not_a_number}, 1.0, 0},
      {{0.5, 0.2}, 1.0, 0},  // none
      {{0.5, 0.4}, 50.0, 2},
      {{0.0, 0.0}, 1.0, 1},  // the smallest m
      {{0.6, 0.49999}, 50.0, 2},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (double v : c.fractions) shown += std::to_string(v) + " ";
    const std::vector<std::int64_t> counted(c.fractions.size(), 1);
    EXPECT_EQ(params::false_neighbour_dimension(c.fractions, counted, c.percent, 1).dimension, c.expected)
        << shown << "at " << c.percent;
  }
}

// The support of the false-neighbour rule: a fraction below the threshold
// qualifies from the K-th counted point on.
TEST(ParamsFalseNeighbourDimension, NeedsKCountedPoints) {
  struct Case {
    const char* name;
    std::vector<double> fractions;
    std::vector<std::int64_t> counted;
    int min_counted;
    params::FalseNeighbourAdvice expected;
  };
  const Case cases[] = {
      {"K counted", {0.5, 0.0, 0.0}, {900, 100, 90}, 100, {2, 2, 100}},
      {"K - 1 counted: the next m", {0.5, 0.0, 0.0}, {900, 99, 100}, 100, {3, 2, 99}},
      {"none with K", {0.5, 0.0, 0.0}, {900, 2, 1}, 100, {0, 2, 2}},
      {"supported but not below", {0.5, 0.02, 0.0}, {900, 800, 1}, 100, {0, 3, 1}},
      {"none below", {0.5, 0.02}, {900, 800}, 100, {0, 0, 0}},
      {"NaN: no counted point", {not_a_number, 0.0}, {0, 150}, 100, {2, 2, 150}},
      {"one is enough", {0.5, 0.0}, {900, 1}, 1, {2, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const params::FalseNeighbourAdvice got =
        params::false_neighbour_dimension(c.fractions, c.counted, 1.0, c.min_counted);
    EXPECT_EQ(got.dimension, c.expected.dimension);
    EXPECT_EQ(got.first_below, c.expected.first_below);
    EXPECT_EQ(got.counted_there, c.expected.counted_there);
  }
}

// Cao's rule: E1(m) at least 0.95, and E1(m + 1) within 10 % of it.
TEST(ParamsCaoDimension, LevelAndChangeAtTheirEdges) {
  const double below_level = std::nextafter(0.95, 0.0);
  struct Case {
    const char* name;
    std::vector<double> e1;
    int expected;
  };
  const Case cases[] = {
      {"0.95 itself", {0.5, 0.95, 0.95}, 2},
      {"just below 0.95", {0.5, below_level, below_level}, 0},
      {"a change of 0.0999999", {1.0, 1.0999999}, 1},
      {"a change of 0.1000001", {1.0, 1.1000001}, 0},
      {"a fall of 0.0999999", {1.0, 0.9000001}, 1},
      {"a fall of 0.1000001", {1.0, 0.8999999}, 0},
      // 0.125 / 1.25 is the double 0.1: not below 10 %; a hair less is.
      {"exactly 10 %", {1.25, 1.125}, 0},
      {"a hair under 10 %", {1.25, std::nextafter(1.125, 2.0)}, 1},
      {"the first of several", {0.2, 0.97, 0.99, 0.98}, 2},
      {"the last E1 has no next one", {0.2, 0.5, 0.99}, 0},
      {"a NaN next", {0.99, not_a_number, 0.99, 0.99}, 3},
      {"a NaN itself", {not_a_number, 0.99, 0.99}, 2},
      {"M = 1", {0.99}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(params::cao_dimension(c.e1), c.expected) << c.name;
}

// Cao's test for determinism: every E2 that is a number strictly within
// 0.1 of 1, at least two of them.
TEST(ParamsDeterminismTest, E2Within01Of1OnBothSides) {
  using params::Determinism;
  struct Case {
    const char* name;
    std::vector<double> e2;
    Determinism verdict;
    int at;
  };
  const Case cases[] = {
      {"0.0999999 above and below", {1.0999999, 0.9000001, 1.0}, Determinism::not_shown, 0},
      {"0.1000001 above", {1.0, 1.1000001, 1.0}, Determinism::shown, 2},
      {"0.1000001 below", {0.8999999, 1.0}, Determinism::shown, 1},
      {"far from 1", {0.03, 1.4}, Determinism::shown, 1},
      {"NaN left out", {not_a_number, 1.05, 0.95}, Determinism::not_shown, 0},
      {"one number only", {not_a_number, 1.0}, Determinism::too_few, 0},
      {"no number", {not_a_number, not_a_number}, Determinism::too_few, 0},
      {"a NaN before a far value", {not_a_number, 1.0, 2.0}, Determinism::shown, 3},
      {"M = 1", {1.0}, Determinism::not_tested, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const params::DeterminismTest got = params::determinism_test(c.e2);
    EXPECT_EQ(got.verdict, c.verdict);
    EXPECT_EQ(got.at, c.at);
  }
}

// The suggestion follows the rule asked for, and neither rule where E2
// shows no sign of determinism: a ramp's E2 is 1 at every m, while both
// rules find m = 1.
TEST(ParamsChooseDimension, TheRuleAskedForUnlessE2ShowsNoDeterminism) {
  std::vector<float> ramp;
  for (int k = 0; k < 600; ++k) ramp.push_back(static_cast<float>(k) + 0.25f);
  struct Case {
    const char* name;
    std::vector<float> values;
    params::DimensionRule rule;
    int false_neighbours, cao, dimension;
  };
  using params::DimensionRule;
  const Case cases[] = {
      {"Henon, false neighbours", henon(2000), DimensionRule::false_neighbours, 2, 2, 2},
      {"Henon, Cao", henon(2000), DimensionRule::cao, 2, 2, 2},
      {"ramp, false neighbours", ramp, DimensionRule::false_neighbours, 1, 1, 0},
      {"ramp, Cao", ramp, DimensionRule::cao, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params::AnalysisSettings settings;
    settings.max_dim = 3;
    settings.delay = 1;
    settings.rule = c.rule;
    const params::SeriesCheck check = params::check_series(c.values, settings);
    ASSERT_FALSE(check.unfit.has_value());
    const params::Advice advice = params::choose_dimension(check.delay, settings).advice;
    EXPECT_EQ(advice.queries, static_cast<int>(c.values.size()) - 3);
    EXPECT_EQ(advice.false_neighbours.dimension, c.false_neighbours);
    EXPECT_EQ(advice.cao, c.cao);
    EXPECT_EQ(advice.dimension, c.dimension);
  }
}

// Which series can be analysed: every rule, at the edges, in its order.
TEST(ParamsCheckSeries, RefusesTooFewConstantAndTooShortForTheDimensionsInThatOrder) {
  using Reason = params::Unfit::Reason;
  // Rising values, all different; the same values but all equal.
  const auto rising = [](int n) {
    std::vector<float> v;
    for (int k = 0; k < n; ++k) v.push_back(static_cast<float>(k) + 0.25f);
    return v;
  };
  const auto equal = [](int n) { return std::vector<float>(static_cast<std::size_t>(n), 1.5f); };
  struct Case {
    const char* name;
    std::vector<float> values;
    int max_delay;
    int max_dim;
    std::optional<int> delay;
    std::optional<params::Unfit> unfit;
  };
  const Case cases[] = {
      {"empty", {}, 20, 10, std::nullopt, params::Unfit{Reason::too_few_for_delays, 0, 20, 0, 21}},
      {"T values", rising(20), 20, 10, std::nullopt,
       params::Unfit{Reason::too_few_for_delays, 20, 20, 0, 21}},
      {"too few before equal", equal(5), 20, 10, 1, params::Unfit{Reason::too_few_for_delays, 5, 20, 0, 21}},
      {"equal", equal(21), 20, 10, std::nullopt, params::Unfit{Reason::constant, 21, 0, 0, 0, 1.5}},
      // Different values as text, one value as 4-byte reals: 1e7 + 0.25
      // and 1e7 - 0.25 round to 1e7.
      {"equal as 4-byte reals",
       {1e7f + 0.25f, 1e7f, 1e7f - 0.25f},
       2,
       1,
       std::nullopt,
       params::Unfit{Reason::constant, 3, 0, 0, 0, 1e7}},
      {"(M + 1) d + 2 values at the delay chosen", rising(4), 1, 1, std::nullopt, std::nullopt},
      {"(M + 1) d + 2 values", rising(200), 20, 10, 18, std::nullopt},
      {"one value fewer", rising(199), 20, 10, 18,
       params::Unfit{Reason::too_few_for_dimensions, 199, 10, 18, 200}},
      // T = 1 leaves the mutual information no minimum: no delay, and no
      // dimension to refuse.
      {"no delay", rising(3), 1, 1, std::nullopt, std::nullopt},
      // The ramp's first minimum at T = 40 over 10 boxes is 32.
      {"too few at the delay chosen", rising(600), 40, 20, std::nullopt,
       params::Unfit{Reason::too_few_for_dimensions, 600, 20, 32, 674}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params::AnalysisSettings settings;
    settings.max_delay = c.max_delay;
    settings.max_dim = c.max_dim;
    settings.delay = c.delay;
    const params::SeriesCheck check = params::check_series(c.values, settings);
    ASSERT_EQ(check.unfit.has_value(), c.unfit.has_value());
    if (!c.unfit) continue;
    EXPECT_EQ(check.unfit->reason, c.unfit->reason);
    EXPECT_EQ(check.unfit->value_count, c.unfit->value_count);
    EXPECT_EQ(check.unfit->limit, c.unfit->limit);
    EXPECT_EQ(check.unfit->delay, c.unfit->delay);
    EXPECT_EQ(check.unfit->needed, c.unfit->needed);
    EXPECT_EQ(check.unfit->value, c.unfit->value);
  }
}

TEST(ParamsDistinctValues, CountsTheValuesAsFourByteReals) {
  struct Case {
    std::vector<float> values;
    int distinct;
  };
  const Case cases[] = {
      {{}, 0},
      {{2.5f}, 1},
      {{2.5f, 2.5f, 1.0f, 2.5f}, 2},
      {{0.0f, -0.0f}, 1},  // one value to every comparison
      {{1e7f + 0.25f, 1e7f, 1e7f - 0.25f, 1e7f + 1.0f}, 2},
      {{3.0f, 1.0f, 2.0f, 1.0f, 3.0f}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(params::distinct_values(c.values), c.distinct) << c.values.size() << " values";
  }
}

// B = min(16, max(2, floor(sqrt((n - T) / 5)))): the edges of each step.
TEST(ParamsBoxesFor, FollowThePairsAtTheLongestDelay) {
  struct Case {
    int value_count, max_delay, boxes;
  };
  const Case cases[] = {
      {21, 20, 2},        // one pair
      {64, 20, 2},        // 44 pairs: sqrt(8.8) < 3
      {65, 20, 3},        // 45 pairs: sqrt(9) = 3
      {1299, 20, 15},     // 1279 pairs: sqrt(255.8) < 16
      {1300, 20, 16},     // 1280 pairs: sqrt(256) = 16
      {1280, 0, 16},      //
      {1279, 0, 15},      //
      {50000, 1000, 16},  // at most 16
      {2000, 1000, 14},   // 1000 pairs: sqrt(200) = 14.1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(params::boxes_for(c.value_count, c.max_delay), c.boxes)
        << c.value_count << " values, T " << c.max_delay;
  }
}

// T doubles from 20 up to 1000 while n >= (M + 1) * T + 2 for the new T.
TEST(ParamsNextSearchLimit, DoublesUpTo1000WhileTheSeriesIsLongEnough) {
  struct Case {
    int value_count, max_dim, max_delay, next;
  };
  const Case cases[] = {
      {442, 10, 20, 40},       // 11 * 40 + 2 = 442
      {441, 10, 20, 0},        //
      {50000, 10, 20, 40},     //
      {50000, 10, 320, 640},   //
      {50000, 10, 640, 1000},  // not 1280
      {50000, 10, 1000, 0},    // the end of the search
      {11002, 10, 640, 1000},  // 11 * 1000 + 2
      {11001, 10, 640, 0},     //
      {50000, 20, 1000, 0},    //
      {50000, 20, 640, 1000},  // 21 * 1000 + 2 = 21002
      {2002, 1, 640, 1000},    // 2 * 1000 + 2
      {2001, 1, 640, 0},       //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(params::next_search_limit(c.value_count, c.max_dim, c.max_delay), c.next)
        << c.value_count << " values, M " << c.max_dim << ", T " << c.max_delay;
  }
}

// A sawtooth of period L over B boxes: the mutual information falls from
// tau = 0 to a first minimum near L / (2 B), so that a long period moves it
// past 20, and a short series moves it as well (a ramp of n values over
// its boxes).
std::vector<float> sawtooth(int n, int period) {
  std::vector<float> v;
  for (int k = 0; k < n; ++k) v.push_back(static_cast<float>(k % period) / static_cast<float>(period));
  return v;
}

TEST(ParamsCheckSeries, TheDelaySearchGoesOnWithoutAMinimumAndNeverFallsBack) {
  struct Case {
    const char* name;
    std::vector<float> values;
    std::optional<int> max_delay;
    std::optional<int> delay;
    int searched;  // the longest delay of the table
    int bins;
    bool minimum;      // a first minimum past the T before
    int delay_chosen;  // 0: none; -1: the first minimum
  };
  const Case cases[] = {
      {"one doubling", sawtooth(5000, 960), std::nullopt, std::nullopt, 40, 16, true, -1},
      {"the series too short to double", sawtooth(441, 960), std::nullopt, std::nullopt, 20, 9, false, 0},
      {"just long enough to double", sawtooth(442, 960), std::nullopt, std::nullopt, 40, 8, true, -1},
      {"up to 1000", sawtooth(30000, 26000), std::nullopt, std::nullopt, 1000, 16, true, -1},
      {"no minimum up to 1000", sawtooth(45000, 40000), std::nullopt, std::nullopt, 1000, 16, false, 0},
      {"T given: no search", sawtooth(5000, 960), 20, std::nullopt, 20, 16, false, 0},
      {"d given: no search, d kept", sawtooth(5000, 960), std::nullopt, 5, 20, 16, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params::AnalysisSettings settings;
    settings.max_delay = c.max_delay;
    settings.delay = c.delay;
    const params::SeriesCheck check = params::check_series(c.values, settings);
    ASSERT_FALSE(check.unfit.has_value());
    const params::DelayChoice& choice = check.delay;
    EXPECT_EQ(choice.bins, c.bins);
    ASSERT_EQ(choice.mutual_information.size(), static_cast<std::size_t>(c.searched) + 1);
    expect_same(choice.mutual_information, params::mutual_information(choice.x, c.bins, c.searched),
                "the table of the whole search");
    if (c.minimum) {
      // Found only in the last range searched.
      EXPECT_GT(choice.first_minimum, c.searched / 2);
      EXPECT_LT(choice.first_minimum, c.searched);
    } else {
      EXPECT_EQ(choice.first_minimum, 0);
    }
    EXPECT_EQ(choice.delay, c.delay_chosen < 0 ? choice.first_minimum : c.delay_chosen);
  }
}

// A reporter that keeps the steps it is told of.
class StepRecord final : public params::Progress {
 public:
  void mutual_information(int max_delay) override { steps.push_back("I to " + std::to_string(max_delay)); }
  void dimension(int m, int max_dim) override {
    steps.push_back("m " + std::to_string(m) + " of " + std::to_string(max_dim));
  }
  std::vector<std::string> steps;
};

// The reporter hears of every step as it begins: each T of the delay
// search, then each dimension of the neighbour searches, Cao's last one
// M + 1 among them.
TEST(ParamsProgressSteps, EveryTOfTheDelaySearchThenEveryDimension) {
  const std::vector<std::string> dimensions = {"m 1 of 3", "m 2 of 3", "m 3 of 3", "m 4 of 3"};
  const auto then_dimensions = [&](std::vector<std::string> steps) {
    steps.insert(steps.end(), dimensions.begin(), dimensions.end());
    return steps;
  };
  struct Case {
    const char* name;
    std::vector<float> values;
    std::optional<int> delay;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"d given: one T", sawtooth(5000, 960), 5, then_dimensions({"I to 20"})},
      {"one doubling", sawtooth(5000, 960), std::nullopt, then_dimensions({"I to 20", "I to 40"})},
      {"no minimum up to 1000: no dimensions",
       sawtooth(45000, 40000),
       std::nullopt,
       {"I to 20", "I to 40", "I to 80", "I to 160", "I to 320", "I to 640", "I to 1000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params::AnalysisSettings settings;
    settings.max_dim = 3;
    settings.delay = c.delay;
    StepRecord record;
    const params::SeriesCheck check = params::check_series(c.values, settings, &record);
    ASSERT_FALSE(check.unfit.has_value());
    if (check.delay.delay > 0) params::choose_dimension(check.delay, settings, &record);
    EXPECT_EQ(record.steps, c.steps);
  }
}

// Point 0 (0.5) has three candidates at 0.25 (1, 2 and 4), one at 0 (3,
// which does not qualify) and one at 0.5 (5).
TEST(ParamsNeighbourTree, TiesTheilerWindowAndBoundByHand) {
  const std::vector<double> x = {0.5, 0.25, 0.75, 0.5, 0.25, 1.0};
  const params::NeighbourTree tree(x, 1, 1, 6);
  struct Case {
    int theiler;
    double bound;
    int index;
    double distance;
    bool twin;  // 3, at distance 0, met
  };
  const Case cases[] = {
      {0, infinity, 1, 0.25, true},        // the smallest index of the three closest
      {1, infinity, 2, 0.25, true},        // 1 lies within the window
      {2, infinity, 4, 0.25, true},        //
      {3, infinity, 4, 0.25, false},       // the twin lies within the window
      {4, infinity, 5, 0.5, false},        //
      {5, infinity, -1, infinity, false},  // every candidate within the window
      {0, 0.25, 1, 0.25, true},            // a neighbour at the bound itself is found
      {0, 0.2, -1, infinity, true},        // none within the bound, but the twin is met
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("theiler " + std::to_string(c.theiler) + ", bound " + std::to_string(c.bound));
    const params::Neighbour found = tree.nearest(0, c.theiler, {-1, c.bound});
    EXPECT_EQ(found.index, c.index);
    EXPECT_EQ(found.distance, c.distance);
    EXPECT_EQ(found.twin, c.twin);
  }
}

// Widened to two coordinates, a tree of the six points of one keeps point
// 5, which has no second coordinate, out: from point 0 (0.5, 0), point 2
// (1, 0.3) is the nearest at 0.5, where 5 would be at 0.01 by its first
// coordinate alone.
TEST(ParamsNeighbourTree, WidenedKeepsOutPointsWithoutTheNewCoordinatesByHand) {
  const std::vector<double> x = {0.5, 0.0, 1.0, 0.3, 0.7, 0.51};
  params::NeighbourTree tree(x, 1, 1, 6);
  EXPECT_EQ(tree.nearest(0, 0).index, 5);
  tree.widen(2);
  const params::Neighbour found = tree.nearest(0, 0);
  EXPECT_EQ(found.index, 2);
  EXPECT_EQ(found.distance, 0.5);
}

TEST(ParamsDimensionCurves, NanWhereNoPointCountsOrHasANeighbour) {
  const std::vector<double> x = all_series()[0].x;
  const int n = static_cast<int>(x.size());
  // A window as long as the series leaves every point without a neighbour.
  const params::DimensionCurves alone = params::dimension_curves(x, {3, 1, 10.0, n, 2});
  for (int m = 0; m < 3; ++m) {
    EXPECT_TRUE(std::isnan(alone.false_fraction[static_cast<std::size_t>(m)])) << m;
    EXPECT_TRUE(std::isnan(alone.cao_e1[static_cast<std::size_t>(m)])) << m;
    EXPECT_TRUE(std::isnan(alone.cao_e2[static_cast<std::size_t>(m)])) << m;
    EXPECT_EQ(alone.counted[static_cast<std::size_t>(m)], 0) << m;
  }
  // A ratio so large that no neighbour lies within sigma / R: no counted
  // point, while Cao's quantities, which have no bound, stay numbers.
  const params::DimensionCurves far = params::dimension_curves(x, {3, 1, 1e300, 0, 2});
  for (int m = 0; m < 3; ++m) {
    EXPECT_TRUE(std::isnan(far.false_fraction[static_cast<std::size_t>(m)])) << m;
    EXPECT_FALSE(std::isnan(far.cao_e1[static_cast<std::size_t>(m)])) << m;
    EXPECT_FALSE(std::isnan(far.cao_e2[static_cast<std::size_t>(m)])) << m;
    EXPECT_EQ(far.counted[static_cast<std::size_t>(m)], 0) << m;
  }
}

// With the window 2, in one coordinate: 0 and 3 are each other's
// neighbours (0 and 0.25) and 4's is 0 (1 and 0); 1 has only 4, at
// distance 0, and 2 none. Each pair's next values are equal (1 and 1), so
// E(1) = 1 and E*(1) = 0. In two coordinates only 0 and 3 have neighbours,
// each other at 0.25, with next values 0.5 and 1: E(2) = 2, E*(2) = 0.5.
// Within sigma / 1.5 (about 0.27) lie the neighbours of 0 and 3, neither
// false.
TEST(ParamsDimensionCurves, QuotientByZeroIsNanByHand) {
  const std::vector<double> x = {0.0, 1.0, 0.5, 0.25, 1.0, 1.0};
  const params::DimensionCurves curves = params::dimension_curves(x, {1, 1, 1.5, 2, 1});
  expect_same(curves.cao_e1, {2.0}, "cao_e1");
  expect_same(curves.cao_e2, {not_a_number}, "cao_e2");
  expect_same(curves.false_fraction, {0.0}, "false_fraction");
  EXPECT_EQ(curves.counted, std::vector<std::int64_t>{2});
}

// ---------------------------------------------------------------------------
// Against the brute-force twins

double distance(const std::vector<double>& x, int dims, int delay, int a, int b) {
  double largest = 0.0;
  for (int k = 0; k < dims; ++k) {
    largest = std::max(largest, std::abs(x[static_cast<std::size_t>(a + k * delay)] -
                                         x[static_cast<std::size_t>(b + k * delay)]));
  }
  return largest;
}

// The three curves and the counted points, against the twins'.
void expect_same_curves(const params::DimensionCurves& got, const reference::Curves& expected,
                        const std::string& what) {
  expect_same(got.false_fraction, expected.false_fraction, what + ": false_fraction");
  expect_same(got.cao_e1, expected.cao_e1, what + ": cao_e1");
  expect_same(got.cao_e2, expected.cao_e2, what + ": cao_e2");
  EXPECT_EQ(got.counted, std::vector<std::int64_t>(expected.counted.begin(), expected.counted.end()))
      << what << ": counted";
}

// One test per series, so that the runner can take them side by side.
class ParamsAgainstBruteForce : public testing::TestWithParam<std::size_t> {
 protected:
  const Series& series() const { return all_series()[GetParam()]; }
};

TEST_P(ParamsAgainstBruteForce, NeighbourTreeOnEveryQuery) {
  struct Case {
    int dims, delay, theiler;
  };
  const Case cases[] = {{1, 1, 0}, {2, 1, 0}, {3, 4, 10}, {6, 2, 0}, {5, 1, 50}};
  const Series& s = series();
  const int n = static_cast<int>(s.x.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(s.name) + ", dims " + std::to_string(c.dims) + ", delay " +
                 std::to_string(c.delay) + ", theiler " + std::to_string(c.theiler));
    // Queries beyond the candidates as well, as the false-neighbour count
    // has them.
    const int queries = n - c.dims * c.delay;
    const int candidates = queries - c.delay;
    const int limit = candidates - 3 * c.delay - 17;
    const params::NeighbourTree tree(s.x, c.dims, c.delay, candidates);
    int mismatches = 0;
    const auto check = [&](const char* how, int i, params::Neighbour got, reference::NearestPoint expected) {
      if (got.index == expected.index && (expected.index < 0 || got.distance == expected.distance)) return;
      if (++mismatches > 5) return;
      ADD_FAILURE() << how << ", query " << i << ": " << got.index << " at " << got.distance << " against "
                    << expected.index << " at " << expected.distance;
    };
    // Whether a candidate below the limit at distance 0 outside the window
    // was met.
    const auto check_twin = [&](const char* how, int i, params::Neighbour got, int below) {
      bool twin = false;
      for (int e = 0; e < below && !twin; ++e) {
        twin = std::abs(e - i) > c.theiler && distance(s.x, c.dims, c.delay, i, e) == 0.0;
      }
      if (got.twin != twin && ++mismatches <= 5)
        ADD_FAILURE() << how << ", query " << i << ": twin " << !twin;
    };
    for (int i = 0; i < queries; ++i) {
      const reference::NearestPoint expected =
          reference::nearest(s.x, c.dims, c.delay, candidates, i, c.theiler);
      const params::Neighbour unbounded = tree.nearest(i, c.theiler);
      check("unbounded", i, unbounded, expected);
      check_twin("unbounded", i, unbounded, candidates);
      // With a bound just below the true distance, none; at it, the same.
      check("bound below", i, tree.nearest(i, c.theiler, {-1, std::nextafter(expected.distance, 0.0)}), {});
      check("bound at", i, tree.nearest(i, c.theiler, {-1, expected.distance}), expected);
      // From a qualifying candidate as far or farther away, the same.
      const int other = (i * 7919 + 13) % candidates;
      const double r = distance(s.x, c.dims, c.delay, i, other);
      if (std::abs(other - i) > c.theiler && r > 0) {
        check("from a candidate", i, tree.nearest(i, c.theiler, {other, r}), expected);
      }
      // Among the candidates below a limit only.
      const params::Neighbour below_limit = tree.nearest(i, c.theiler, {}, limit);
      check("below a limit", i, below_limit, reference::nearest(s.x, c.dims, c.delay, limit, i, c.theiler));
      check_twin("below a limit", i, below_limit, limit);
    }
    // The same tree widened by two coordinates: its splits still bound the
    // distances, and the points that lack the new coordinates are no
    // candidates.
    params::NeighbourTree wide(s.x, c.dims, c.delay, candidates);
    wide.widen(c.dims + 2);
    const int wide_queries = n - (c.dims + 1) * c.delay;
    const int wide_candidates = std::min(candidates, wide_queries);
    for (int i = 0; i < wide_queries; ++i) {
      check("widened", i, wide.nearest(i, c.theiler),
            reference::nearest(s.x, c.dims + 2, c.delay, wide_candidates, i, c.theiler));
    }
  }
}

TEST_P(ParamsAgainstBruteForce, MutualInformation) {
  const Series& s = series();
  for (const int bins : {2, 16, 97}) {
    const std::string what = std::string(s.name) + ", " + std::to_string(bins) + " boxes";
    expect_same(params::mutual_information(s.x, bins, 30), reference::mutual_information(s.x, bins, 30),
                what);
  }
}

TEST_P(ParamsAgainstBruteForce, DimensionCurvesForAnyThreadCount) {
  struct Case {
    int max_dim, delay;
    double ratio;
    int theiler;
  };
  const Case cases[] = {{5, 1, 10.0, 0}, {4, 2, 2.0, 0}, {3, 5, 10.0, 20}, {6, 1, 3.0, 3}};
  const Series& s = series();
  for (const Case& c : cases) {
    const std::string what = std::string(s.name) + ", M " + std::to_string(c.max_dim) + ", d " +
                             std::to_string(c.delay) + ", R " + std::to_string(c.ratio) + ", W " +
                             std::to_string(c.theiler);
    const reference::Curves expected =
        reference::dimension_curves(s.x, c.max_dim, c.delay, c.ratio, c.theiler);
    for (const int threads : {1, 3, 4}) {
      const params::DimensionCurves got =
          params::dimension_curves(s.x, {c.max_dim, c.delay, c.ratio, c.theiler, threads});
      expect_same_curves(got, expected, what + ", " + std::to_string(threads) + " threads");
    }
  }
}

// The shortest series the curves accept, n = (M + 1) * d + 2: two points
// in the last dimension of Cao's, a few queries, and threads with nothing
// to do.
TEST(ParamsDimensionCurves, ShortestSeriesMatchBruteForce) {
  struct Case {
    int max_dim, delay;
    double ratio;
    int theiler;
  };
  const Case cases[] = {{1, 1, 10.0, 0}, {3, 2, 2.0, 0}, {5, 7, 10.0, 1}, {20, 1, 1.5, 0}};
  for (const Case& c : cases) {
    const std::size_t n = static_cast<std::size_t>((c.max_dim + 1) * c.delay + 2);
    const std::vector<double> x(all_series()[1].x.begin(),
                                all_series()[1].x.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string what = "M " + std::to_string(c.max_dim) + ", d " + std::to_string(c.delay);
    const reference::Curves expected = reference::dimension_curves(x, c.max_dim, c.delay, c.ratio, c.theiler);
    for (const int threads : {1, 4}) {
      const params::DimensionCurves got =
          params::dimension_curves(x, {c.max_dim, c.delay, c.ratio, c.theiler, threads});
      expect_same_curves(got, expected, what);
    }
  }
}

double standard_deviation(const std::vector<double>& x) {
  const double n = static_cast<double>(x.size());
  double sum = 0.0;
  double squares = 0.0;
  for (const double v : x) {
    sum += v;
    squares += v * v;
  }
  return std::sqrt(std::abs(squares / n - (sum / n) * (sum / n)));
}

// A point whose neighbour lies at exactly sigma / R counts: R is chosen so
// that sigma / R is the distance of point 0's neighbour in one coordinate.
TEST(ParamsDimensionCurves, NeighbourAtExactlySigmaOverRCounts) {
  const std::vector<double>& x = all_series()[0].x;
  const int n = static_cast<int>(x.size());
  const double sigma = standard_deviation(x);
  const double at = reference::nearest(x, 1, 1, n - 3, 0, 0).distance;
  double ratio = sigma / at;
  for (int step = 0; step < 8 && sigma / ratio != at; ++step) {
    ratio = std::nextafter(ratio, sigma / ratio < at ? 0.0 : infinity);
  }
  ASSERT_EQ(sigma / ratio, at);
  const params::DimensionCurves got = params::dimension_curves(x, {2, 1, ratio, 0, 1});
  const reference::Curves expected = reference::dimension_curves(x, 2, 1, ratio, 0);
  expect_same(got.false_fraction, expected.false_fraction, "false_fraction");
}

// A counted neighbour whose next coordinates lie exactly R times as far
// apart as the two points is not false: the criterion is a ratio above R.
// Integers from 0 to 8, rescaled by 8 (exact in binary), give such pairs
// by the dozen at R = 2.
TEST(ParamsDimensionCurves, NextDistanceOfExactlyRTimesIsNotFalse) {
  std::vector<float> values = noise_levels(400, 9);
  values[0] = 0.0f;
  values[1] = 8.0f;
  const std::vector<double> x = params::rescaled(values);
  const int n = static_cast<int>(x.size());
  constexpr int max_dim = 3;
  constexpr double ratio = 2.0;
  const double bound = standard_deviation(x) / ratio;
  int exact = 0;
  for (int m = 1; m <= max_dim; ++m) {
    for (int i = 0; i < n - max_dim; ++i) {
      const reference::NearestPoint e = reference::nearest(x, m, 1, n - max_dim - 1, i, 0);
      if (e.index < 0 || e.distance > bound) continue;
      const double next =
          std::abs(x[static_cast<std::size_t>(i + m)] - x[static_cast<std::size_t>(e.index + m)]);
      if (next == ratio * e.distance) ++exact;
    }
  }
  ASSERT_GT(exact, 0);
  const reference::Curves expected = reference::dimension_curves(x, max_dim, 1, ratio, 0);
  expect_same(params::dimension_curves(x, {max_dim, 1, ratio, 0, 2}).false_fraction, expected.false_fraction,
              "false_fraction");
}

INSTANTIATE_TEST_SUITE_P(Series, ParamsAgainstBruteForce, testing::Range<std::size_t>(0, 10),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                           return std::string(all_series()[param.param].name);
                         });

}  // namespace
