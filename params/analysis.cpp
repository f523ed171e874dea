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

namespace {

// sqrt(|mean of squares - square of the mean|).
double standard_deviation(std::span<const double> x) {
  double sum = 0.0;
  double sum_squares = 0.0;
  for (const double v : x) {
    sum += v;
    sum_squares += v * v;
  }
  const double n = static_cast<double>(x.size());
  const double mean = sum / n;
  return std::sqrt(std::abs(sum_squares / n - mean * mean));
}

// The neighbour searches of m = 1 .. M + 1, one dimension after the other:
// for each m one search for each of Cao's points 0 .. n - m*d - 1 among
// them, and for m up to M the false-neighbour ones. The false-neighbour
// queries 0 .. n - M*d - 1 are Cao points of every m up to M, and their
// candidates 0 .. n - (M+1)*d - 1 a part of them: where a point's neighbour
// among all the points lies within that part, it is its neighbour among
// the candidates too; only the others are searched again, among the
// candidates alone. Each dimension starts from the tree and the neighbours
// of the one before.
class NeighbourSearches {
 public:
  NeighbourSearches(std::span<const double> x, const NeighbourSettings& settings, double bound,
                    Workers& workers)
      : x_(x),
        settings_(settings),
        bound_(bound),
        workers_(workers),
        queries_(static_cast<int>(x.size()) - settings.max_dim * settings.delay),
        candidates_(static_cast<int>(x.size()) - (settings.max_dim + 1) * settings.delay),
        fnn_(static_cast<std::size_t>(queries_)) {}

  // The searches of dimension m; m = 1, 2, ... in turn.
  void search(int m) {
    const int d = settings_.delay;
    const int points = static_cast<int>(x_.size()) - m * d;
    // A tree is built for m = 1, 2, 4, 8, 16 and widened for the m
    // between: a search in a tree built for fewer coordinates is as
    // exact, and for a series that a few coordinates unfold, about as
    // quick.
    if ((m & (m - 1)) == 0) {
      tree_.emplace(x_, m, d, points, &workers_);
    } else {
      tree_->widen(m, &workers_);
    }
    const std::span<const std::int32_t> order = tree_->order();
    previous_cao_.swap(cao_);
    cao_.assign(static_cast<std::size_t>(points), Neighbour{});
    // Cao's neighbours, and for m up to M the false-neighbour ones, within
    // sigma / R, in the same loop.
    const bool false_neighbours = m <= settings_.max_dim;
    previous_fnn_.swap(fnn_);
    if (false_neighbours) fnn_.assign(static_cast<std::size_t>(queries_), Neighbour{});
    workers_.for_slices(static_cast<int>(order.size()), [&](int begin, int end) {
      for (int p = begin; p < end; ++p) {
        const int i = order[static_cast<std::size_t>(p)];
        if (i >= points) continue;
        const Neighbour all = nearest(m, previous_cao_, i, std::numeric_limits<double>::infinity(), points);
        cao_[static_cast<std::size_t>(i)] = all;
        if (!false_neighbours || i >= queries_ || all.index < 0) continue;
        Neighbour& found = fnn_[static_cast<std::size_t>(i)];
        if (all.index < candidates_) {
          if (all.distance <= bound_) found = all;
        } else {
          found = nearest(m, previous_fnn_, i, bound_, candidates_);
        }
      }
    });
  }

  // Cao's neighbours of the last dimension searched, by point.
  const std::vector<Neighbour>& cao() const { return cao_; }
  // Its false-neighbour ones, by query.
  const std::vector<Neighbour>& false_neighbours() const { return fnn_; }

 private:
  // A point's neighbour in m - 1 coordinates, if it is still a point, is a
  // candidate in m (the candidates of m are among those of m - 1): its
  // distance in m coordinates bounds the search. Where the new coordinate
  // leaves that distance as it was, and the point had no twin in m - 1
  // (which could be nearer in m), every other candidate was at least as far
  // in m - 1 already and, if as far, of a larger index: it is the
  // neighbour. A point without twins in m - 1 has none in m.
  Neighbour nearest(int m, const std::vector<Neighbour>& before, int i, double most, int limit) const {
    const int d = settings_.delay;
    Neighbour start{-1, most};
    if (m > 1) {
      const Neighbour& was = before[static_cast<std::size_t>(i)];
      if (was.index >= 0 && was.index < limit) {
        const double distance = std::max(was.distance, gap(x_, i + (m - 1) * d, was.index + (m - 1) * d));
        if (distance == was.distance && !was.twin) return was;
        if (distance <= most) start = Neighbour{was.index, distance};
      }
    }
    return tree_->nearest(i, settings_.theiler, start, limit);
  }

  std::span<const double> x_;
  const NeighbourSettings& settings_;
  double bound_;  // sigma / R
  Workers& workers_;
  int queries_;
  int candidates_;
  std::optional<NeighbourTree> tree_;
  std::vector<Neighbour> cao_;
  std::vector<Neighbour> fnn_;
  std::vector<Neighbour> previous_cao_;
  std::vector<Neighbour> previous_fnn_;
};

// E(m) and E*(m): the means over Cao's points that have a neighbour; NaN
// when none has.
struct CaoMeans {
  double e;
  double e_star;
};

CaoMeans cao_means(std::span<const double> x, const std::vector<Neighbour>& cao, int m, int d) {
  double sum_ratio = 0.0;
  double sum_growth = 0.0;
  std::int64_t with_neighbour = 0;
  for (std::size_t i = 0; i < cao.size(); ++i) {
    const Neighbour& nb = cao[i];
    if (nb.index < 0) continue;
    ++with_neighbour;
    const double growth = gap(x, static_cast<int>(i) + m * d, nb.index + m * d);
    sum_ratio += std::max(nb.distance, growth) / nb.distance;
    sum_growth += growth;
  }
  if (with_neighbour == 0) return {not_a_number, not_a_number};
  const double count = static_cast<double>(with_neighbour);
  return {sum_ratio / count, sum_growth / count};
}

// The counted false-neighbour queries of dimension m and the fraction of
// false ones among them; NaN when none counts.
struct FalseCount {
  std::int64_t counted;
  double fraction;
};

FalseCount false_fraction(std::span<const double> x, const std::vector<Neighbour>& fnn, int m, int d,
                          double ratio) {
  std::int64_t counted = 0;
  std::int64_t false_ones = 0;
  for (std::size_t i = 0; i < fnn.size(); ++i) {
    const Neighbour& nb = fnn[i];
    if (nb.index < 0) continue;
    ++counted;
    if (gap(x, static_cast<int>(i) + m * d, nb.index + m * d) / nb.distance > ratio) ++false_ones;
  }
  return {counted,
          counted == 0 ? not_a_number : static_cast<double>(false_ones) / static_cast<double>(counted)};
}

}  // namespace

DimensionCurves dimension_curves(std::span<const double> x, const NeighbourSettings& settings,
                                 Progress* progress) {
  const int max_dim = settings.max_dim;
  const int d = settings.delay;
  Workers workers(std::max(1, settings.threads));
  NeighbourSearches searches(x, settings, standard_deviation(x) / settings.ratio, workers);
  DimensionCurves curves;
  std::vector<CaoMeans> means;
  for (int m = 1; m <= max_dim + 1; ++m) {
    if (progress != nullptr) progress->dimension(m, max_dim);
    searches.search(m);
    means.push_back(cao_means(x, searches.cao(), m, d));
    if (m <= max_dim) {
      const FalseCount count = false_fraction(x, searches.false_neighbours(), m, d, settings.ratio);
      curves.false_fraction.push_back(count.fraction);
      curves.counted.push_back(count.counted);
    }
  }
  for (std::size_t m = 0; m < static_cast<std::size_t>(max_dim); ++m) {
    curves.cao_e1.push_back(quotient(means[m + 1].e, means[m].e));
    curves.cao_e2.push_back(quotient(means[m + 1].e_star, means[m].e_star));
  }
  return curves;
}

int first_minimum(std::span<const double> mi) {
  for (std::size_t tau = 1; tau + 1 < mi.size(); ++tau) {
    if (mi[tau] < mi[tau - 1] && mi[tau] <= mi[tau + 1]) return static_cast<int>(tau);
  }
  return 0;
}

int distinct_values(std::span<const float> values) {
  std::vector<float> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  // -0 and 0 are one value, as every comparison of the analysis takes them.
  return static_cast<int>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

namespace {

// The refusal of a series of `value_count` values, of which `distinct`
// differ (the first of them `first`), with `delay` when it is known.
std::optional<Unfit> unfit_series(int value_count, int distinct, float first,
                                  const AnalysisSettings& settings, std::optional<int> delay) {
  const int max_delay = settings.max_delay.value_or(first_search_limit);
  if (value_count <= max_delay) {
    return Unfit{Unfit::Reason::too_few_for_delays, value_count, max_delay, 0, max_delay + 1};
  }
  if (distinct == 1) return Unfit{Unfit::Reason::constant, value_count, 0, 0, 0, first};
  if (delay) {
    const std::int64_t needed = (static_cast<std::int64_t>(settings.max_dim) + 1) * *delay + 2;
    if (value_count < needed) {
      return Unfit{Unfit::Reason::too_few_for_dimensions, value_count, settings.max_dim, *delay, needed};
    }
  }
  return std::nullopt;
}

// The mutual information up to T, and without d and T up to the first T
// of the search that shows a minimum, or its last.
DelayChoice choose_delay(std::vector<double> x, const AnalysisSettings& settings, Progress* progress) {
  const int n = static_cast<int>(x.size());
  DelayChoice choice;
  choice.x = std::move(x);
  const bool search = !settings.delay && !settings.max_delay;
  for (int max_delay = settings.max_delay.value_or(first_search_limit); max_delay != 0;
       max_delay = search ? next_search_limit(n, settings.max_dim, max_delay) : 0) {
    if (progress != nullptr) progress->mutual_information(max_delay);
    choice.bins = settings.bins.value_or(boxes_for(n, max_delay));
    choice.mutual_information = mutual_information(choice.x, choice.bins, max_delay);
    choice.first_minimum = first_minimum(choice.mutual_information);
    if (choice.first_minimum > 0) break;
  }
  choice.delay = settings.delay.value_or(choice.first_minimum);
  return choice;
}

}  // namespace

SeriesCheck check_series(std::span<const float> values, const AnalysisSettings& settings,
                         Progress* progress) {
  SeriesCheck check;
  const int value_count = static_cast<int>(values.size());
  check.distinct = distinct_values(values);
  const float first = values.empty() ? 0.0f : values[0];
  check.unfit = unfit_series(value_count, check.distinct, first, settings, settings.delay);
  if (check.unfit) return check;
  check.delay = choose_delay(rescaled(values), settings, progress);
  if (check.delay.delay == 0) return check;
  check.unfit = unfit_series(value_count, check.distinct, first, settings, check.delay.delay);
  return check;
}

DimensionChoice choose_dimension(const DelayChoice& delay, const AnalysisSettings& settings,
                                 Progress* progress) {
  const NeighbourSettings neighbours{.max_dim = settings.max_dim,
                                     .delay = delay.delay,
                                     .ratio = settings.ratio,
                                     .theiler = settings.theiler,
                                     .threads = settings.threads};
  DimensionChoice choice;
  choice.curves = dimension_curves(delay.x, neighbours, progress);
  const DimensionCurves& curves = choice.curves;
  Advice& advice = choice.advice;
  advice.queries = static_cast<int>(delay.x.size()) - settings.max_dim * delay.delay;
  advice.false_neighbours = false_neighbour_dimension(curves.false_fraction, curves.counted,
                                                      settings.threshold, settings.min_counted);
  advice.cao = cao_dimension(curves.cao_e1);
  advice.determinism = determinism_test(curves.cao_e2);
  if (advice.determinism.verdict != Determinism::not_shown) {
    advice.dimension = settings.rule == DimensionRule::cao ? advice.cao : advice.false_neighbours.dimension;
  }
  return choice;
}

}  // namespace params
