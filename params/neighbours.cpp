#include "params/neighbours.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace params {

namespace {

// Points per leaf: the quickest of 6 to 48 on the benchmark series, by a
// little.
constexpr int leaf_size = 16;

}  // namespace

NeighbourTree::NeighbourTree(std::span<const double> x, int dims, int delay, int count, Workers* workers)
    : x_(x), dims_(dims), delay_(delay), order_(static_cast<std::size_t>(count)) {
  const std::size_t points = order_.size();
  const std::size_t width = static_cast<std::size_t>(dims);
  for (std::size_t p = 0; p < points; ++p) order_[p] = static_cast<std::int32_t>(p);
  Cell root{0, 0, count, {}, {}};
  std::fill_n(root.low, width, std::numeric_limits<double>::infinity());
  std::fill_n(root.high, width, -std::numeric_limits<double>::infinity());
  for (std::size_t p = 0; p < points; ++p) {
    for (std::size_t k = 0; k < width; ++k) {
      root.low[k] = std::min(root.low[k], coordinate(static_cast<std::int32_t>(p), k));
      root.high[k] = std::max(root.high[k], coordinate(static_cast<std::int32_t>(p), k));
    }
  }
  // The halves of a node differ by one point at most, so the depth of the
  // leaves is known beforehand, and the nodes can be written by several
  // threads at once.
  std::size_t depth = 0;
  for (std::size_t size = points; size > leaf_size; size = size - size / 2) ++depth;
  nodes_.assign((std::size_t{2} << depth) - 1, Node{0.0, -1});
  // The upper levels one level at a time, the cells of a level side by
  // side, then the subtrees below them side by side.
  Workers alone(1);
  Workers& team = workers != nullptr ? *workers : alone;
  std::vector<Cell> level = {root};
  while (team.threads() > 1 && level.size() < 4 * static_cast<std::size_t>(team.threads())) {
    std::vector<Cell> below(2 * level.size());
    std::vector<char> split_up(level.size());
    team.for_slices(
        static_cast<int>(level.size()),
        [&](int begin, int end) {
          for (std::size_t t = static_cast<std::size_t>(begin); t < static_cast<std::size_t>(end); ++t) {
            split_up[t] = split(level[t], below[2 * t], below[2 * t + 1]);
          }
        },
        1);
    std::vector<Cell> next;
    for (std::size_t t = 0; t < level.size(); ++t) {
      if (!split_up[t]) continue;
      next.push_back(below[2 * t]);
      next.push_back(below[2 * t + 1]);
    }
    if (next.empty()) break;
    level.swap(next);
  }
  team.for_slices(
      static_cast<int>(level.size()),
      [&](int begin, int end) {
        for (int t = begin; t < end; ++t) build(level[static_cast<std::size_t>(t)]);
      },
      1);
  widen(dims, workers);
}

void NeighbourTree::widen(int dims, Workers* workers) {
  dims_ = dims;
  const std::size_t points = order_.size();
  const std::size_t width = static_cast<std::size_t>(dims);
  const std::size_t reach = static_cast<std::size_t>(dims - 1) * static_cast<std::size_t>(delay_);
  measured_ = static_cast<int>(std::min(points, x_.size() > reach ? x_.size() - reach : 0));
  // The coordinates of fewer dimensions go before the new ones take their
  // place, so that both are never held at once.
  std::vector<double>().swap(coords_);
  coords_.assign(points * width, 0.0);
  Workers alone(1);
  Workers& team = workers != nullptr ? *workers : alone;
  team.for_slices(static_cast<int>(points), [&](int begin, int end) {
    for (std::size_t p = static_cast<std::size_t>(begin); p < static_cast<std::size_t>(end); ++p) {
      for (std::size_t k = 0; k < width; ++k) {
        const std::size_t at = static_cast<std::size_t>(order_[p]) + k * static_cast<std::size_t>(delay_);
        if (at < x_.size()) coords_[p * width + k] = x_[at];
      }
    }
  });
}

// The cell of a node is the box that its splits leave it: the node splits
// its points at their median along the cell's widest side, which costs no
// pass over its points but the one that finds the median. A cell of a few
// points is a leaf and is not split (false).
bool NeighbourTree::split(const Cell& cell, Cell& left, Cell& right) {
  const int lo = cell.lo;
  const int hi = cell.hi;
  if (hi - lo <= leaf_size) return false;
  std::size_t widest = 0;
  for (std::size_t k = 1; k < static_cast<std::size_t>(dims_); ++k) {
    if (cell.high[k] - cell.low[k] > cell.high[widest] - cell.low[widest]) widest = k;
  }
  const int mid = lo + (hi - lo) / 2;
  const double* column = x_.data() + widest * static_cast<std::size_t>(delay_);
  std::nth_element(order_.begin() + lo, order_.begin() + mid, order_.begin() + hi,
                   [column](std::int32_t a, std::int32_t b) { return column[a] < column[b]; });
  const double at = column[order_[static_cast<std::size_t>(mid)]];
  nodes_[cell.node] = Node{at, static_cast<int>(widest)};
  left = cell;
  left.node = 2 * cell.node + 1;
  left.hi = mid;
  left.high[widest] = at;
  right = cell;
  right.node = 2 * cell.node + 2;
  right.lo = mid;
  right.low[widest] = at;
  return true;
}

void NeighbourTree::build(const Cell& cell) {
  Cell left;
  Cell right;
  if (!split(cell, left, right)) return;
  build(left);
  build(right);
}

struct NeighbourTree::Search {
  double query[max_dims];
  int index;
  int theiler;
  int limit;
  bool twin;
  Neighbour best;  // index INT32_MAX: none yet
};

// `lower` bounds the distance from the query to every point of the node.
// A node at exactly the best distance is still entered: it may hold a
// point of that distance with a smaller index.
void NeighbourTree::search(std::size_t node, int lo, int hi, double lower, Search& state) const {
  const Node& here = nodes_[node];
  if (here.dim < 0) {
    const std::size_t dims = static_cast<std::size_t>(dims_);
    for (int p = lo; p < hi; ++p) {
      const std::int32_t e = order_[static_cast<std::size_t>(p)];
      if (e >= state.limit || std::abs(e - state.index) <= state.theiler) continue;
      const double* c = &coords_[static_cast<std::size_t>(p) * dims];
      // The last coordinates first: along a trajectory they have grown
      // apart the most, so a point too far is told soonest.
      double distance = 0.0;
      std::size_t k = dims;
      while (k > 0 && distance <= state.best.distance) {
        --k;
        distance = std::max(distance, std::abs(state.query[k] - c[k]));
      }
      if (distance > state.best.distance) continue;
      if (distance == 0.0) {
        state.twin = true;
        continue;
      }
      if (distance < state.best.distance || e < state.best.index) state.best = Neighbour{e, distance};
    }
    return;
  }
  const int mid = lo + (hi - lo) / 2;
  const double gap = state.query[here.dim] - here.split;
  const double far_lower = std::max(lower, std::abs(gap));
  if (gap < 0.0) {
    search(2 * node + 1, lo, mid, lower, state);
    if (far_lower <= state.best.distance) search(2 * node + 2, mid, hi, far_lower, state);
  } else {
    search(2 * node + 2, mid, hi, lower, state);
    if (far_lower <= state.best.distance) search(2 * node + 1, lo, mid, far_lower, state);
  }
}

Neighbour NeighbourTree::nearest(int query, int theiler, Neighbour start, int limit) const {
  constexpr std::int32_t none = std::numeric_limits<std::int32_t>::max();
  Search state;
  for (int k = 0; k < dims_; ++k) state.query[k] = x_[static_cast<std::size_t>(query + k * delay_)];
  state.index = query;
  state.theiler = theiler;
  state.limit = std::min(limit, measured_);
  state.twin = false;
  state.best = Neighbour{start.index < 0 ? none : start.index, start.distance};
  if (!order_.empty()) search(0, 0, static_cast<int>(order_.size()), 0.0, state);
  if (state.best.index == none) return Neighbour{-1, std::numeric_limits<double>::infinity(), state.twin};
  return Neighbour{state.best.index, state.best.distance, state.twin};
}

}  // namespace params
