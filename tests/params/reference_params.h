// Brute-force twins of the delay and dimension analysis, written straight
// from the definitions for the tests to hold the product against: every
// candidate of every query is measured, nothing is pruned, bounded or
// shared between dimensions. Quadratic in the length of the series: for
// series of a few thousand values only.
#pragma once

#include <span>
#include <vector>

namespace reference {

struct NearestPoint {
  int index = -1;  // -1: none qualifies
  double distance = 0.0;
};

// Point j of the embedding is (x(j), x(j + delay), ..., x(j + (dims-1)*delay)).
// The candidate e in 0 .. candidates - 1 with |e - query| > theiler and a
// maximum-norm distance above 0 that is closest to point `query`, the
// smallest index among the closest.
NearestPoint nearest(std::span<const double> x, int dims, int delay, int candidates, int query, int theiler);

std::vector<double> mutual_information(std::span<const double> x, int bins, int max_delay);

struct Curves {
  std::vector<double> false_fraction;
  std::vector<double> cao_e1;
  std::vector<double> cao_e2;
  std::vector<long long> counted;
};
Curves dimension_curves(std::span<const double> x, int max_dim, int delay, double ratio, int theiler);

}  // namespace reference
