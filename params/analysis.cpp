#include "params/analysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "params/neighbours.h"
#include "params/progress.h"

namespace params {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// numerator / denominator, or NaN where either is missing or the
// denominator is 0.
double quotient(double numerator, double denominator) {
  if (std::isnan(numerator) || std::isnan(denominator) || denominator == 0.0) return not_a_number;
  return numerator / denominator;
}

double gap(std::span<const double> x, int a, int b) {
  return std::abs(x[static_cast<std::size_t>(a)] - x[static_cast<std::size_t>(b)]);
}

}  // namespace

std::vector<double> rescaled(std::span<const float> values) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const float v : values) {
    low = std::min(low, static_cast<double>(v));
    high = std::max(high, static_cast<double>(v));
  }
  const double range = high - low;
  std::vector<double> x;
  x.reserve(values.size());
  for (const float v : values) x.push_back((static_cast<double>(v) - low) / range);
  return x;
}

std::vector<double> mutual_information(std::span<const double> x, int bins, int max_delay) {
  const std::size_t n = x.size();
  const std::size_t b = static_cast<std::size_t>(bins);
  std::vector<std::uint16_t> box(n);
  for (std::size_t i = 0; i < n; ++i) {
    // floor(x * B) for x in [0, 1), and the value 1 in the last box.
    const double scaled = std::floor(x[i] * bins);
    box[i] = static_cast<std::uint16_t>(std::min(scaled, static_cast<double>(bins - 1)));
  }
  std::vector<double> mi;
  mi.reserve(static_cast<std::size_t>(max_delay) + 1);
  // The pairs fill at most n of the B * B cells: a bit for each cell in
  // use lets the sum visit those alone, in the order of the cells, and
  // leave them empty for the next delay.
  std::vector<std::int32_t> joint(b * b);
  std::vector<std::uint64_t> in_use((b * b + 63) / 64);
  std::vector<std::int32_t> first(b);
  std::vector<std::int32_t> second(b);
  for (std::size_t tau = 0; tau <= static_cast<std::size_t>(max_delay); ++tau) {
    std::fill(first.begin(), first.end(), 0);
    std::fill(second.begin(), second.end(), 0);
    for (std::size_t i = tau; i < n; ++i) {
      const std::size_t cell = box[i - tau] * b + box[i];
      if (joint[cell]++ == 0) in_use[cell / 64] |= std::uint64_t{1} << (cell % 64);
      ++first[box[i - tau]];
      ++second[box[i]];
    }
    const double pairs = static_cast<double>(n - tau);
    double sum = 0.0;
    for (std::size_t word = 0; word < in_use.size(); ++word) {
      for (std::uint64_t bits = in_use[word]; bits != 0; bits &= bits - 1) {
        const std::size_t cell = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        const double p_joint = joint[cell] / pairs;
        const double p_first = first[cell / b] / pairs;
        const double p_second = second[cell % b] / pairs;
        sum += p_joint * std::log(p_joint / (p_first * p_second));
        joint[cell] = 0;
      }
      in_use[word] = 0;
    }
    mi.push_back(sum);
  }
  return mi;
}

DimensionCurves dimension_curves(std::span<const double> x, const NeighbourSettings& settings,
                                 Progress* progress) {
  const int n = static_cast<int>(x.size());
  const int max_dim = settings.max_dim;
  const int d = settings.delay;
  Workers workers(std::max(1, settings.threads));

  double sum = 0.0;
  double sum_squares = 0.0;
  for (const double v : x) {
    sum += v;
    sum_squares += v * v;
  }
  const double mean = sum / n;
  const double sigma = std::sqrt(std::abs(sum_squares / n - mean * mean));
  const double bound = sigma / settings.ratio;

  DimensionCurves curves;
  std::vector<double> e(static_cast<std::size_t>(max_dim) + 1);
  std::vector<double> e_star(static_cast<std::size_t>(max_dim) + 1);

  // For each dimension m = 1 .. M + 1 one search for each of Cao's points
  // 0 .. n - m*d - 1 among them. The false-neighbour queries
  // 0 .. n - M*d - 1 are Cao points of every m up to M, and their
  // candidates 0 .. n - (M+1)*d - 1 a part of them: where a point's
  // neighbour among all the points lies within that part, it is its
  // neighbour among the candidates too; only the others are searched
  // again, among the candidates alone.
  const int queries = n - max_dim * d;
  const int candidates = n - (max_dim + 1) * d;
  std::vector<Neighbour> cao;
  std::vector<Neighbour> fnn(static_cast<std::size_t>(queries));
  std::vector<Neighbour> previous_cao;
  std::vector<Neighbour> previous_fnn;
  std::optional<NeighbourTree> tree;
  for (int m = 1; m <= max_dim + 1; ++m) {
    if (progress != nullptr) progress->dimension(m, max_dim);
    const int points = n - m * d;
    // A tree is built for m = 1, 2, 4, 8, 16 and widened for the m
    // between: a search in a tree built for fewer coordinates is as
    // exact, and for a series that a few coordinates unfold, about as
    // quick.
    if ((m & (m - 1)) == 0) {
      tree.emplace(x, m, d, points, &workers);
    } else {
      tree->widen(m, &workers);
    }
    const std::span<const std::int32_t> order = tree->order();
    previous_cao.swap(cao);
    cao.assign(static_cast<std::size_t>(points), Neighbour{});
    // A point's neighbour in m - 1 coordinates, if it is still a point,
    // is a candidate in m (the candidates of m are among those of m - 1):
    // its distance in m coordinates bounds the search. Where the new
    // coordinate leaves that distance as it was, and the point had no
    // twin in m - 1 (which could be nearer in m), every other candidate
    // was at least as far in m - 1 already and, if as far, of a larger
    // index: it is the neighbour. A point without twins in m - 1 has none
    // in m.
    const auto nearest = [&](const std::vector<Neighbour>& before, int i, double most, int limit) {
      Neighbour start{-1, most};
      if (m > 1) {
        const Neighbour& was = before[static_cast<std::size_t>(i)];
        if (was.index >= 0 && was.index < limit) {
          const double distance = std::max(was.distance, gap(x, i + (m - 1) * d, was.index + (m - 1) * d));
          if (distance == was.distance && !was.twin) return was;
          if (distance <= most) start = Neighbour{was.index, distance};
        }
      }
      return tree->nearest(i, settings.theiler, start, limit);
    };
    // Cao's neighbours, and for m up to M the false-neighbour ones, within
    // sigma / R, in the same loop.
    const bool false_neighbours = m <= max_dim;
    previous_fnn.swap(fnn);
    if (false_neighbours) fnn.assign(static_cast<std::size_t>(queries), Neighbour{});
    workers.for_slices(static_cast<int>(order.size()), [&](int begin, int end) {
      for (int p = begin; p < end; ++p) {
        const int i = order[static_cast<std::size_t>(p)];
        if (i >= points) continue;
        const Neighbour all = nearest(previous_cao, i, std::numeric_limits<double>::infinity(), points);
        cao[static_cast<std::size_t>(i)] = all;
        if (!false_neighbours || i >= queries || all.index < 0) continue;
        Neighbour& found = fnn[static_cast<std::size_t>(i)];
        if (all.index < candidates) {
          if (all.distance <= bound) found = all;
        } else {
          found = nearest(previous_fnn, i, bound, candidates);
        }
      }
    });

    double sum_ratio = 0.0;
    double sum_growth = 0.0;
    std::int64_t with_neighbour = 0;
    for (int i = 0; i < points; ++i) {
      const Neighbour& nb = cao[static_cast<std::size_t>(i)];
      if (nb.index < 0) continue;
      ++with_neighbour;
      const double growth = gap(x, i + m * d, nb.index + m * d);
      sum_ratio += std::max(nb.distance, growth) / nb.distance;
      sum_growth += growth;
    }
    const double count = static_cast<double>(with_neighbour);
    e[static_cast<std::size_t>(m - 1)] = with_neighbour == 0 ? not_a_number : sum_ratio / count;
    e_star[static_cast<std::size_t>(m - 1)] = with_neighbour == 0 ? not_a_number : sum_growth / count;

    if (!false_neighbours) break;
    std::int64_t counted = 0;
    std::int64_t false_ones = 0;
    for (int i = 0; i < queries; ++i) {
      const Neighbour& nb = fnn[static_cast<std::size_t>(i)];
      if (nb.index < 0) continue;
      ++counted;
      if (gap(x, i + m * d, nb.index + m * d) / nb.distance > settings.ratio) ++false_ones;
    }
    curves.false_fraction.push_back(
        counted == 0 ? not_a_number : static_cast<double>(false_ones) / static_cast<double>(counted));
  }
  for (std::size_t m = 0; m < static_cast<std::size_t>(max_dim); ++m) {
    curves.cao_e1.push_back(quotient(e[m + 1], e[m]));
    curves.cao_e2.push_back(quotient(e_star[m + 1], e_star[m]));
  }
  return curves;
}

int first_minimum(std::span<const double> mi) {
  for (std::size_t tau = 1; tau + 1 < mi.size(); ++tau) {
    if (mi[tau] < mi[tau - 1] && mi[tau] <= mi[tau + 1]) return static_cast<int>(tau);
  }
  return 0;
}

int first_dimension_below(std::span<const double> false_fraction, double threshold_percent) {
  const double threshold = threshold_percent / 100.0;
  for (std::size_t m = 0; m < false_fraction.size(); ++m) {
    if (false_fraction[m] < threshold) return static_cast<int>(m) + 1;
  }
  return 0;
}

}  // namespace params
