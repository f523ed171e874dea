// The rules that read a delay and a dimension off the curves of the
// analysis, each with the support it rests on, and the number of boxes of
// the mutual information for a series of a given length. Pure: no I/O, no
// threads.
#pragma once

#include <cstdint>
#include <span>

namespace params {

// The longest delay of the mutual information when none is given, and the
// farthest that its search goes when that shows no minimum.
inline constexpr int first_search_limit = 20;
inline constexpr int last_search_limit = 1000;

// The boxes of the mutual information when none are given: about five
// pairs a cell at the longest delay T when the values spread evenly,
// B = min(16, max(2, floor(sqrt((n - T) / 5)))); 16 from n - T = 1280 on.
inline constexpr int most_boxes = 16;
int boxes_for(int value_count, int max_delay);

// The next longest delay of a search that found no minimum up to
// `max_delay`: twice it, at most 1000, while the series still holds
// (M + 1) * T + 2 values for the new T; 0 when the search ends there.
int next_search_limit(int value_count, int max_dim, int max_delay);

// The false-neighbour rule: the smallest m whose fraction (entry m - 1) is
// below threshold_percent / 100 and rests on at least `min_counted`
// counted points. NaN never qualifies.
struct FalseNeighbourAdvice {
  int dimension = 0;               // 0: none qualifies
  int first_below = 0;             // the first m below the threshold, whatever its support; 0: none
  std::int64_t counted_there = 0;  // the counted points at first_below
};
FalseNeighbourAdvice false_neighbour_dimension(std::span<const double> false_fraction,
                                               std::span<const std::int64_t> counted,
                                               double threshold_percent, int min_counted);

// Cao's rule: the smallest m in 1 .. M - 1 with E1(m) >= 0.95 and
// |E1(m + 1) - E1(m)| / E1(m) < 0.10 (E1(m) is entry m - 1); 0 when none
// does. NaN never qualifies.
inline constexpr double cao_level = 0.95;
inline constexpr double cao_change = 0.10;
int cao_dimension(std::span<const double> e1);

// Cao's E2 for random data stays near 1 for every m: a series whose E2(m)
// that are numbers, at least two of them, all lie strictly within 0.1 of 1
// shows no sign of determinism.
inline constexpr double e2_margin = 0.1;
enum class Determinism {
  not_tested,  // M = 1: a single E2 shows nothing
  too_few,     // fewer than two E2 are numbers
  shown,       // an E2 lies 0.1 or more from 1
  not_shown,   // every E2 that is a number lies within 0.1 of 1
};
struct DeterminismTest {
  Determinism verdict = Determinism::not_tested;
  int at = 0;  // shown: the first m whose E2 lies 0.1 or more from 1
};
DeterminismTest determinism_test(std::span<const double> e2);

}  // namespace params
