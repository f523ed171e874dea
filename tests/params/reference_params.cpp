/*
 * Computes the mutual information for each delay, and the false-neighbour and Cao curves for each
 * dimension, by plain loops over the series. Both kinds of curve rest on `nearest`, which measures
 * candidates with `distance`, but they give it different ranges of points. A mean or fraction
 * without any point behind it becomes NaN and stays NaN in the ratios built from it. Nothing is
 * kept between calls, and indices are not checked, so the loop bounds must keep them inside the
 * series.
 */
#include "tests/params/reference_params.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

namespace reference {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

double distance(std::span<const double> x, int dims, int delay, int a, int b) {
  double largest = 0.0;
  for (int k = 0; k < dims; ++k) {
    const double gap =
        std::abs(x[static_cast<std::size_t>(a + k * delay)] - x[static_cast<std::size_t>(b + k * delay)]);
    if (gap > largest) largest = gap;
  }
  return largest;
}

// Gives NaN where a plain division by zero could give infinity: 0.5 over 0.0 is NaN here.
double ratio_or_nan(double numerator, double denominator) {
  if (std::isnan(numerator) || std::isnan(denominator) || denominator == 0.0) return not_a_number;
  return numerator / denominator;
}

}  // namespace

NearestPoint nearest(std::span<const double> x, int dims, int delay, int candidates, int query, int theiler) {
  NearestPoint best;
  for (int e = 0; e < candidates; ++e) {
    // Leaves out the query and its neighbours in time: with query 5 and theiler 2, candidates 3 to
    // 7 are skipped. With theiler 0 only the query itself is.
    if (std::abs(e - query) <= theiler) continue;
    const double r = distance(x, dims, delay, query, e);
    // Exact repeats of the query do not qualify. The callers divide by the distance found and rely
    // on it being above 0.
    if (r == 0.0) continue;
    // Ascending e: a later candidate wins only when strictly closer.
    if (best.index < 0 || r < best.distance) best = NearestPoint{e, r};
  }
  return best;
}

std::vector<double> mutual_information(std::span<const double> x, int bins, int max_delay) {
  const int n = static_cast<int>(x.size());
  const auto box = [&](int i) {
    const int b = static_cast<int>(std::floor(x[static_cast<std::size_t>(i)] * bins));
    // A value of exactly 1 would land one box too far: with 4 bins, floor(1.0 * 4) is 4 and
    // becomes 3.
    return b >= bins ? bins - 1 : b;
  };
  std::vector<double> result;
  for (int tau = 0; tau <= max_delay; ++tau) {
    std::map<std::pair<int, int>, int> joint;
    std::map<int, int> earlier;
    std::map<int, int> later;
    for (int i = tau; i < n; ++i) {
      ++joint[{box(i - tau), box(i)}];
      ++earlier[box(i - tau)];
      ++later[box(i)];
    }
    const double pairs = n - tau;
    double sum = 0.0;
    // Only boxes that occur are in the map, so the logarithm never meets a zero. For 0.1, 0.9,
    // 0.1, 0.9 with 2 bins and tau 1, the pairs (0,1), (1,0), (0,1) give 2/3 ln 1.5 + 1/3 ln 3,
    // about 0.637.
    for (const auto& [boxes, count] : joint) {
      const double p_ij = count / pairs;
      const double p_i = earlier[boxes.first] / pairs;
      const double p_j = later[boxes.second] / pairs;
      sum += p_ij * std::log(p_ij / (p_i * p_j));
    }
    result.push_back(sum);
  }
  return result;
}

Curves dimension_curves(std::span<const double> x, int max_dim, int delay, double ratio, int theiler) {
  const int n = static_cast<int>(x.size());
  const int d = delay;
  double sum = 0.0;
  double squares = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += x[static_cast<std::size_t>(i)];
    squares += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
  }
  const double mean_of_squares = squares / n;
  const double mean = sum / n;
  // Rounding can push the difference slightly below zero for a nearly constant series; abs keeps
  // the root from becoming NaN.
  const double sigma = std::sqrt(std::abs(mean_of_squares - mean * mean));

  Curves curves;
  for (int m = 1; m <= max_dim; ++m) {
    int counted = 0;
    int false_ones = 0;
    // The ranges use max_dim, not m, so each dimension is judged on the same points. With n 10,
    // max_dim 2 and d 1, queries are 0 to 7 and candidates 0 to 6, and i + m * d stays at most 9.
    for (int i = 0; i < n - max_dim * d; ++i) {
      const NearestPoint e = nearest(x, m, d, n - (max_dim + 1) * d, i, theiler);
      if (e.index < 0 || !(e.distance <= sigma / ratio)) continue;
      ++counted;
      const double next =
          std::abs(x[static_cast<std::size_t>(i + m * d)] - x[static_cast<std::size_t>(e.index + m * d)]);
      if (next / e.distance > ratio) ++false_ones;
    }
    curves.false_fraction.push_back(counted == 0 ? not_a_number : static_cast<double>(false_ones) / counted);
    curves.counted.push_back(counted);
  }

  std::vector<double> e_mean;
  std::vector<double> e_star_mean;
  // Goes one dimension past max_dim, because the ratios below need the mean of m + 1. Unlike
  // above, the range of points here shrinks as m grows.
  for (int m = 1; m <= max_dim + 1; ++m) {
    const int points = n - m * d;
    double sum_a = 0.0;
    double sum_star = 0.0;
    int with_neighbour = 0;
    for (int i = 0; i < points; ++i) {
      const NearestPoint e = nearest(x, m, d, points, i, theiler);
      if (e.index < 0) continue;
      ++with_neighbour;
      sum_a += distance(x, m + 1, d, i, e.index) / e.distance;
      sum_star +=
          std::abs(x[static_cast<std::size_t>(i + m * d)] - x[static_cast<std::size_t>(e.index + m * d)]);
    }
    e_mean.push_back(with_neighbour == 0 ? not_a_number : sum_a / with_neighbour);
    e_star_mean.push_back(with_neighbour == 0 ? not_a_number : sum_star / with_neighbour);
  }
  for (int m = 1; m <= max_dim; ++m) {
    // Entry m - 1 belongs to dimension m, so this is the mean of m + 1 over that of m.
    curves.cao_e1.push_back(
        ratio_or_nan(e_mean[static_cast<std::size_t>(m)], e_mean[static_cast<std::size_t>(m - 1)]));
    curves.cao_e2.push_back(
        ratio_or_nan(e_star_mean[static_cast<std::size_t>(m)], e_star_mean[static_cast<std::size_t>(m - 1)]));
  }
  return curves;
}

}  // namespace reference
