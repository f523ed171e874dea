#include "params/neighbours.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace params {

namespace {

// Points per leaf: enough that a leaf's scan outweighs the descent to it.
constexpr int kLeafSize = 8;

}  // namespace

NeighbourTree::NeighbourTree(std::span<const double> x, int dims, int delay, int count)
    : x_(x), dims_(dims), delay_(delay), order_(static_cast<std::size_t>(count)) {
  for (int j = 0; j < count; ++j) order_[static_cast<std::size_t>(j)] = j;
  if (count > 0) build(0, 0, count);
  coords_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(dims));
  for (std::size_t p = 0; p < order_.size(); ++p) {
    for (int k = 0; k < dims; ++k) {
      coords_[p * static_cast<std::size_t>(dims) + static_cast<std::size_t>(k)] =
          x_[static_cast<std::size_t>(order_[p] + k * delay)];
    }
  }
}

void NeighbourTree::build(std::size_t node, int lo, int hi) {
  if (nodes_.size() <= node) nodes_.resize(node + 1, Node{0.0, -1});
  if (hi - lo <= kLeafSize) return;
  int widest = 0;
  double widest_spread = -1.0;
  for (int k = 0; k < dims_; ++k) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int p = lo; p < hi; ++p) {
      const double c = x_[static_cast<std::size_t>(order_[static_cast<std::size_t>(p)] + k * delay_)];
      low = std::min(low, c);
      high = std::max(high, c);
    }
    if (high - low > widest_spread) {
      widest_spread = high - low;
      widest = k;
    }
  }
  const int mid = lo + (hi - lo) / 2;
  const std::size_t offset = static_cast<std::size_t>(widest * delay_);
  const auto coordinate = [&](std::int32_t j) { return x_[static_cast<std::size_t>(j) + offset]; };
  std::nth_element(order_.begin() + lo, order_.begin() + mid, order_.begin() + hi,
                   [&](std::int32_t a, std::int32_t b) { return coordinate(a) < coordinate(b); });
  nodes_[node] = Node{coordinate(order_[static_cast<std::size_t>(mid)]), widest};
  build(2 * node + 1, lo, mid);
  build(2 * node + 2, mid, hi);
}

struct NeighbourTree::Search {
  double query[32];
  int index;
  int theiler;
  Neighbour best;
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
      if (std::abs(e - state.index) <= state.theiler) continue;
      const double* c = &coords_[static_cast<std::size_t>(p) * dims];
      double distance = 0.0;
      std::size_t k = 0;
      for (; k < dims; ++k) {
        distance = std::max(distance, std::abs(state.query[k] - c[k]));
        if (distance > state.best.distance) break;
      }
      if (k < dims || distance == 0.0) continue;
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

Neighbour NeighbourTree::nearest(int query, int theiler, double bound) const {
  Search state;
  for (int k = 0; k < dims_; ++k) state.query[k] = x_[static_cast<std::size_t>(query + k * delay_)];
  state.index = query;
  state.theiler = theiler;
  // Nothing found yet: any candidate at the bound itself still qualifies.
  state.best = Neighbour{std::numeric_limits<std::int32_t>::max(), bound};
  if (!order_.empty()) search(0, 0, static_cast<int>(order_.size()), 0.0, state);
  if (state.best.index == std::numeric_limits<std::int32_t>::max()) return Neighbour{};
  return state.best;
}

void for_slices(int count, int threads, const std::function<void(int, int)>& task) {
  // Small slices handed out in turn, so that a thread that met easy queries
  // takes more of them.
  constexpr int kSlice = 256;
  std::atomic<int> next{0};
  const auto work = [&] {
    for (;;) {
      const int begin = next.fetch_add(kSlice);
      if (begin >= count) return;
      task(begin, std::min(count, begin + kSlice));
    }
  };
  const int helpers = std::max(0, std::min(threads, (count + kSlice - 1) / kSlice) - 1);
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(helpers));
  for (int t = 0; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace params
