// The quantities from which the delay and the embedding dimension of a
// series are chosen: the average mutual information over the delays, the
// fraction of false nearest neighbours and Cao's E1 and E2 over the
// dimensions, and the suggestions read off them. Pure: no I/O, no
// diagnostics. Every computation is in double precision from the values as
// loaded.
#pragma once

#include <span>
#include <vector>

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
// - a counted point is false when |x(i + m*d) - x(e + m*d)| / distance > R.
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
// 0 when there is none (the caller then takes T, with its note).
int first_minimum(std::span<const double> mi);

// The suggested dimension: the smallest m whose false-neighbour fraction
// (entry m - 1) is below threshold_percent / 100; NaN never qualifies.
// 0 when none does.
int first_dimension_below(std::span<const double> false_fraction, double threshold_percent);

}  // namespace params
