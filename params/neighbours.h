// The exact nearest neighbour of a delay vector among the delay vectors of
// a series, in the maximum norm. Point j of an embedding of `dims`
// coordinates at delay d is (x(j), x(j + d), ..., x(j + (dims - 1) * d)).
//
// The order of the candidates is total: by distance, then by index, so that
// the neighbour found does not depend on how the search is arranged (the
// tree's shape, the order of the queries, the threads). A candidate e of
// query i qualifies when |e - i| > theiler and its distance is above 0.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

namespace params {

struct Neighbour {
  std::int32_t index = -1;  // -1: none qualifies within the bound
  double distance = std::numeric_limits<double>::infinity();
};

// A k-d tree over points 0 .. count - 1 of one embedding: median splits on
// the coordinate of the largest spread, leaves of a few points whose
// coordinates lie side by side. The series must outlive the tree.
class NeighbourTree {
 public:
  NeighbourTree(std::span<const double> x, int dims, int delay, int count);

  // The qualifying candidate of the smallest distance (the smallest index
  // of those at that distance) among those at most `bound` from point
  // `query` of the same embedding; `query` may lie beyond the tree's points
  // as long as its coordinates lie within the series.
  Neighbour nearest(int query, int theiler, double bound = std::numeric_limits<double>::infinity()) const;

 private:
  struct Node {
    double split;  // coordinate `dim` of the points: at most split on the left, at least on the right
    int dim;       // -1: a leaf
  };
  struct Search;

  void build(std::size_t node, int lo, int hi);
  void search(std::size_t node, int lo, int hi, double lower, Search& state) const;

  std::span<const double> x_;
  int dims_;
  int delay_;
  std::vector<std::int32_t> order_;  // the points in tree order
  std::vector<double> coords_;       // their coordinates, point after point, in tree order
  std::vector<Node> nodes_;          // node k has children 2k + 1 and 2k + 2
};

// Calls task(begin, end) over consecutive slices of 0 .. count - 1 from
// `threads` threads (the calling one among them); every index is in exactly
// one slice. The task must write only what belongs to its own indices.
void for_slices(int count, int threads, const std::function<void(int, int)>& task);

}  // namespace params
