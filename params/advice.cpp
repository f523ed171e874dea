/*
 * Scans each curve forward and returns the entry index plus one, since m counts from 1, or 0 when
 * nothing qualifies. The functions share no state: choose_delay uses the first two while widening
 * its search, choose_dimension passes finished curves to the others.
 */
#include "params/advice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace params {

int boxes_for(int value_count, int max_delay) {
  // floor(sqrt(p / 5)) is the largest b with 5 * b * b <= p for a whole p:
  // counted up in integers, with no rounding of a square root.
  const std::int64_t pairs = static_cast<std::int64_t>(value_count) - max_delay;
  // 500 pairs give 10, as 5 * 100 fits and 5 * 121 does not; fewer than 45 leave 2.
  int boxes = 2;
  while (boxes < most_boxes && 5 * static_cast<std::int64_t>(boxes + 1) * (boxes + 1) <= pairs) ++boxes;
  return boxes;
}

int next_search_limit(int value_count, int max_dim, int max_delay) {
  if (max_delay >= last_search_limit) return 0;
  const int next = std::min(2 * max_delay, last_search_limit);
  // From 640 the next delay is 1000; with max_dim 10 it needs 11 * 1000 + 2 = 11002 values.
  const std::int64_t needed = (static_cast<std::int64_t>(max_dim) + 1) * next + 2;
  return value_count >= needed ? next : 0;
}

FalseNeighbourAdvice false_neighbour_dimension(std::span<const double> false_fraction,
                                               std::span<const std::int64_t> counted,
                                               double threshold_percent, int min_counted) {
  const double threshold = threshold_percent / 100.0;
  FalseNeighbourAdvice advice;
  for (std::size_t m = 0; m < false_fraction.size(); ++m) {
    // Negated so that NaN is skipped too.
    if (!(false_fraction[m] < threshold)) continue;
    if (advice.first_below == 0) {
      advice.first_below = static_cast<int>(m) + 1;
      advice.counted_there = counted[m];
    }
    if (counted[m] >= min_counted) {
      advice.dimension = static_cast<int>(m) + 1;
      break;
    }
  }
  return advice;
}

int cao_dimension(std::span<const double> e1) {
  // With size() - 1 instead, an empty span would wrap the unsigned bound.
  for (std::size_t m = 0; m + 1 < e1.size(); ++m) {
    // A NaN on either side fails one of the comparisons.
    if (e1[m] >= cao_level && std::abs(e1[m + 1] - e1[m]) / e1[m] < cao_change) {
      return static_cast<int>(m) + 1;
    }
  }
  return 0;
}

DeterminismTest determinism_test(std::span<const double> e2) {
  if (e2.size() < 2) return {};
  int numbers = 0;
  for (std::size_t m = 0; m < e2.size(); ++m) {
    if (std::isnan(e2[m])) continue;
    ++numbers;
    // One outlier decides at once, even when it is the only number.
    if (!(std::abs(e2[m] - 1.0) < e2_margin)) return {Determinism::shown, static_cast<int>(m) + 1};
  }
  return {numbers < 2 ? Determinism::too_few : Determinism::not_shown, 0};
}

}  // namespace params
