// The quantities from which the delay and the embedding dimension of a
// series are chosen: the average mutual information over the delays, the
// fraction of false nearest neighbours and Cao's E1 and E2 over the
// dimensions, and the suggestions read off them, with the one check of
// which series can be analysed. No I/O, no diagnostics; dimension_curves
// (and choose_dimension, which calls it) starts the worker threads of its
// neighbour searches and ends them before it returns, everything else runs
// on the calling thread. Every computation is in double precision from the
// values as loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "params/advice.h"

namespace params {

class Progress;

// The values rescaled to [0, 1] as (x - min) / (max - min). The values must
// not all be equal (the caller refuses such a series first).
std::vector<double> rescaled(std::span<const float> values);

// The average mutual information I(tau), in nats, for tau = 0 .. max_delay
// (entry tau), over `bins` equal boxes of [0, 1]: a value goes to box
// floor(x * bins), the value 1 to box bins - 1. For each tau the pairs
// (x(i - tau), x(i)), i = tau .. n - 1, give p_i, p_j and p_ij, and
// I(tau) = sum of p_ij * ln(p_ij / (p_i * p_j)).
// Needs 1 <= max_delay < n and bins >= 2.
std::vector<double> mutual_information(std::span<const double> x, int bins, int max_delay);

// What the neighbour searches of one delay give, for m = 1 .. max_dim
// (entry m - 1). A value that the definitions leave without a number (no
// counted point, a mean over no point, a quotient by zero) is a quiet NaN.
struct DimensionCurves {
  std::vector<double> false_fraction;  // false nearest neighbours over counted points
  std::vector<double> cao_e1;          // E(m + 1) / E(m)
  std::vector<double> cao_e2;          // E*(m + 1) / E*(m)
  std::vector<std::int64_t> counted;   // the points that count: the fraction's denominator
};

struct NeighbourSettings {
  int max_dim = 10;     // M, 1 .. 20
  int delay = 1;        // d, >= 1
  double ratio = 10.0;  // R, > 1
  int theiler = 0;      // W, >= 0: a neighbour e of i needs |e - i| > W
  int threads = 1;      // >= 1; the results are the same for any number
};

// False nearest neighbours, for m = 1 .. M at delay d:
// - query points i = 0 .. n - M*d - 1, candidates e = 0 .. n - (M+1)*d - 1,
//   the same for every m;
// - the neighbour of i: the candidate with the smallest maximum-norm
//   distance over the m coordinates x(i + k*d), k = 0 .. m-1, among those
//   with |e - i| > W and a distance above 0; of several at that distance,
//   the one with the smallest index;
// - a point counts only when that distance is at most sigma / R, sigma the
//   standard deviation of x, sqrt(|mean of squares - square of the mean|);
// - a counted point is false when |x(i + m*d) - x(e + m*d)| / distance > R;
//   the queries are the same for every m, the counted points are not.
// Cao's E1 and E2, for m = 1 .. M (so E up to M + 1): for dimension m the
// points are i = 0 .. n - m*d - 1 and the neighbour of i among those points
// is found as above; a(i, m) is the maximum-norm distance of the same two
// points in m + 1 coordinates over their distance in m; E(m) is the mean of
// a(i, m) and E*(m) the mean of |x(i + m*d) - x(e + m*d)|, both over the
// points that have a neighbour; E1(m) = E(m+1) / E(m), E2(m) = E*(m+1) / E*(m).
// Needs n >= (M + 1) * d + 2. The searches are exact. `progress`, if
// given, is told of each dimension as its searches begin.
DimensionCurves dimension_curves(std::span<const double> x, const NeighbourSettings& settings,
                                 Progress* progress = nullptr);

// The suggested delay: the smallest tau in 1 .. T - 1 with
// I(tau) < I(tau - 1) and I(tau) <= I(tau + 1), where T = mi.size() - 1;
// 0 when there is none.
int first_minimum(std::span<const double> mi);

// How many different values the series holds, as 4-byte reals.
int distinct_values(std::span<const float> values);

// Which rule gives the suggested dimension.
enum class DimensionRule { false_neighbours, cao };

// The settings of one analysis, as the command line gives them.
struct AnalysisSettings {
  std::optional<int> bins;       // B; none: boxes_for the length and T
  std::optional<int> max_delay;  // T; none: first_search_limit, searched further
  int max_dim = 10;              // M
  std::optional<int> delay;      // d; none: the suggested delay
  double ratio = 10.0;           // R
  int theiler = 0;               // W
  double threshold = 1.0;        // P, in percent
  int min_counted = 100;         // K
  DimensionRule rule = DimensionRule::false_neighbours;
  int threads = 1;  // >= 1; the results are the same for any number
};

// Why a loaded series cannot give the tables asked for.
struct Unfit {
  enum class Reason {
    too_few_for_delays,      // value_count <= T: `needed` is T + 1
    constant,                // all values equal
    too_few_for_dimensions,  // value_count < (M + 1) * delay + 2 = `needed`
  };
  Reason reason;
  int value_count;
  int limit;            // T for the delays, M for the dimensions
  int delay;            // the delay of the dimension curves
  std::int64_t needed;  // the values needed
  double value = 0;     // constant: the one value
};

// The delay of the dimension curves and what it is chosen from. Without
// d and T the search for a first minimum goes on past T = 20, with T
// doubled up to 1000 (next_search_limit), until it finds one; the boxes
// follow each T when B is not given. Without d, a search that ends without
// a minimum gives no delay.
struct DelayChoice {
  std::vector<double> x;                   // the series rescaled
  int bins = 0;                            // B of the mutual information
  std::vector<double> mutual_information;  // tau = 0 .. T, the whole search
  int first_minimum = 0;                   // 0: none up to T
  int delay = 0;                           // d as given, else the first minimum; 0: none
};

// Whether the series can be analysed with these settings, and the delay
// of its dimension curves: the check needs that delay, which the mutual
// information gives when d is not given. A series of T values or fewer,
// a constant one, and one with fewer than (M + 1) * d + 2 values are
// refused, in that order; the rest of the result then means nothing.
// `progress`, if given, is told of each T of the mutual information as
// its computation begins.
struct SeriesCheck {
  std::optional<Unfit> unfit;
  int distinct = 0;  // the different values, as 4-byte reals
  DelayChoice delay;
};
SeriesCheck check_series(std::span<const float> values, const AnalysisSettings& settings,
                         Progress* progress = nullptr);

// What both rules read off the curves, and the dimension the run suggests:
// the chosen rule's, unless Cao's E2 shows no sign of determinism.
struct Advice {
  int queries = 0;  // the false-neighbour queries, n - M * d
  FalseNeighbourAdvice false_neighbours;
  int cao = 0;  // Cao's dimension; 0: none
  DeterminismTest determinism;
  int dimension = 0;  // the suggestion; 0: none
};

// The dimension curves of a series that check_series took, at its delay
// (which must be one), and the advice read off them; `progress` as for
// dimension_curves.
struct DimensionChoice {
  DimensionCurves curves;
  Advice advice;
};
DimensionChoice choose_dimension(const DelayChoice& delay, const AnalysisSettings& settings,
                                 Progress* progress = nullptr);

}  // namespace params
