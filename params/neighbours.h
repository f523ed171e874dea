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
#include <limits>
#include <span>
#include <vector>

#include "params/workers.h"

namespace params {

struct Neighbour {
  std::int32_t index = -1;  // -1: none qualifies within the bound
  double distance = std::numeric_limits<double>::infinity();
  // Whether a candidate at distance 0 (a twin, which does not qualify) but
  // otherwise qualifying was met; every one is met, whatever the bound.
  bool twin = false;
};

// A k-d tree over points 0 .. count - 1 of one embedding of 1 .. 32
// coordinates: median splits, leaves of a few entries whose coordinates lie
// side by side. Points with equal coordinates (twins, common in rounded
// series) are one group, with their indices in ascending order: a search
// meets each group once, whatever the number of its twins, and a node
// knows its smallest point, so that among ties only the nodes that could
// hold a smaller index are entered. The series must outlive the tree.
class NeighbourTree {
 public:
  static constexpr int max_dims = 32;

  // Built by the workers, or by this thread alone; the tree does not
  // depend on their number.
  NeighbourTree(std::span<const double> x, int dims, int delay, int count, Workers* workers = nullptr);

  // The qualifying candidate e < limit of the smallest distance (the
  // smallest index of those at that distance) from point `query` of the
  // same embedding, if it is closer than `start`, or as close with a
  // smaller index; else `start`. A `start` with index -1 bounds the
  // search only: candidates at its distance still qualify. `query` may lie
  // beyond the tree's points as long as its coordinates lie within the
  // series.
  Neighbour nearest(int query, int theiler, Neighbour start = {},
                    int limit = std::numeric_limits<int>::max()) const;

  // The same tree, its distances taken over `dims` coordinates from now
  // on, at least as many as it was built for: its splits still bound the
  // distances. Points whose last coordinate would lie beyond the series
  // are no candidates then. Twins that the new coordinates part become
  // groups of their own.
  void widen(int dims, Workers* workers = nullptr);

  // The points in the order of the tree: neighbouring positions hold
  // points close to each other, so queries taken in this order find the
  // same parts of the tree in the cache. After a widening, only the points
  // that have every coordinate.
  std::span<const std::int32_t> order() const { return members_; }

 private:
  struct Node {
    double split;         // coordinate `dim` of the entries: at most split on the left, at least on the right
    int dim;              // -1: a leaf
    std::int32_t lowest;  // the smallest point index below the node
  };
  struct Search;
  struct Cell {
    std::size_t node;
    int lo, hi;  // its entries: positions lo .. hi - 1 of the order
    double low[max_dims], high[max_dims];
  };
  int compare_from(std::size_t first, std::int32_t a, std::int32_t b) const;
  void group(int count, Workers* workers);
  void build(std::vector<std::int32_t> grouped, const std::vector<std::int32_t>& bounds, Workers* workers);
  bool split(const Cell& cell, Cell& left, Cell& right);
  void build_below(const Cell& cell);
  std::int32_t find_lowest(std::size_t node, int lo, int hi);
  void measure(Workers* workers);
  std::int32_t first_qualifying(std::int32_t group, const Search& state) const;
  [[gnu::noinline]] std::int32_t first_beyond_window(std::int32_t group, const Search& state) const;
  void search(std::size_t node, int lo, int hi, double lower, Search& state) const;
  double coordinate(std::int32_t point, std::size_t k) const {
    return x_[static_cast<std::size_t>(point) + k * static_cast<std::size_t>(delay_)];
  }

  std::span<const double> x_;
  int dims_;
  int delay_;
  // An entry of the tree holds the points that are equal in the
  // coordinates that the tree was built for: one group of twins, or after a
  // widening, the groups that the new coordinates parted.
  std::vector<std::int32_t> order_;    // while the tree is built: each entry's smallest point, in tree order
  std::vector<std::int32_t> parts_;    // entry p holds groups parts_[p] .. parts_[p + 1] - 1
  std::vector<std::int32_t> members_;  // the points, group after group in tree order, each group's ascending
  std::vector<std::int32_t> begin_;    // group g holds members_[begin_[g] .. begin_[g + 1] - 1]
  std::vector<std::int32_t> leads_;    // group g's smallest point, members_[begin_[g]]
  int measured_ = 0;                   // the points 0 .. measured_ - 1 have all their coordinates
  std::vector<double> coords_;         // the groups', group after group, 0 past the series
  std::vector<Node> nodes_;            // node k has children 2k + 1 and 2k + 2
};

}  // namespace params
