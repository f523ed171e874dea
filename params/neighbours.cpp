#include "params/neighbours.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace params {

namespace {

// Points per leaf: the quickest of 6 to 48 on the benchmark series, by a
// little.
constexpr int leaf_size = 16;

// No point: larger than every index.
constexpr std::int32_t none = std::numeric_limits<std::int32_t>::max();

}  // namespace

NeighbourTree::NeighbourTree(std::span<const double> x, int dims, int delay, int count, Workers* workers)
    : x_(x), dims_(dims), delay_(delay) {
  group(count, workers);
}

// Points 0 .. count - 1, which must have all dims_ coordinates, sorted by
// their coordinates, twins in ascending order, each run of twins one
// entry; then the tree over the entries. The first coordinate is sorted as
// pairs of value and index (a tenth of the cost of a sort through the
// points); only runs of equal first coordinates are sorted further.
void NeighbourTree::group(int count, Workers* workers) {
  const std::size_t width = static_cast<std::size_t>(dims_);
  const auto compare = [&](std::int32_t a, std::int32_t b) {
    for (std::size_t k = 1; k < width; ++k) {
      const double ca = coordinate(a, k);
      const double cb = coordinate(b, k);
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
  };
  std::vector<std::pair<double, std::int32_t>> firsts(static_cast<std::size_t>(count));
  for (std::size_t p = 0; p < firsts.size(); ++p) firsts[p] = {x_[p], static_cast<std::int32_t>(p)};
  std::sort(firsts.begin(), firsts.end());
  std::vector<std::int32_t> points(firsts.size());
  std::vector<std::int32_t> bounds = {0};
  for (std::size_t run = 0; run < firsts.size();) {
    std::size_t end = run + 1;
    while (end < firsts.size() && firsts[end].first == firsts[run].first) ++end;
    for (std::size_t p = run; p < end; ++p) points[p] = firsts[p].second;
    if (end - run > 1) {
      const auto begin_at = points.begin() + static_cast<std::ptrdiff_t>(run);
      const auto end_at = points.begin() + static_cast<std::ptrdiff_t>(end);
      std::stable_sort(begin_at, end_at, [&](std::int32_t a, std::int32_t b) { return compare(a, b) < 0; });
      for (std::size_t p = run + 1; p < end; ++p) {
        if (compare(points[p - 1], points[p]) != 0) bounds.push_back(static_cast<std::int32_t>(p));
      }
    }
    bounds.push_back(static_cast<std::int32_t>(end));
    run = end;
  }
  build(std::move(points), bounds, workers);
}

// `grouped` holds points 0 .. its size - 1, entry g at positions bounds[g]
// .. bounds[g + 1] - 1, in ascending order.
void NeighbourTree::build(std::vector<std::int32_t> grouped, const std::vector<std::int32_t>& bounds,
                          Workers* workers) {
  const std::size_t entries = bounds.size() - 1;
  const std::size_t width = static_cast<std::size_t>(dims_);
  order_.resize(entries);
  for (std::size_t g = 0; g < entries; ++g) order_[g] = grouped[static_cast<std::size_t>(bounds[g])];
  Cell root{0, 0, static_cast<int>(entries), {}, {}};
  std::fill_n(root.low, width, std::numeric_limits<double>::infinity());
  std::fill_n(root.high, width, -std::numeric_limits<double>::infinity());
  for (const std::int32_t point : order_) {
    for (std::size_t k = 0; k < width; ++k) {
      root.low[k] = std::min(root.low[k], coordinate(point, k));
      root.high[k] = std::max(root.high[k], coordinate(point, k));
    }
  }
  // The halves of a node differ by one entry at most, so the depth of the
  // leaves is known beforehand, and the nodes can be written by several
  // threads at once.
  std::size_t depth = 0;
  for (std::size_t size = entries; size > leaf_size; size = size - size / 2) ++depth;
  nodes_.assign((std::size_t{2} << depth) - 1, Node{0.0, -1, none});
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
        for (int t = begin; t < end; ++t) build_below(level[static_cast<std::size_t>(t)]);
      },
      1);

  // The members of the entries laid out in the order of the tree.
  std::vector<std::int32_t> entry_of(grouped.size());
  for (std::size_t g = 0; g < entries; ++g) {
    entry_of[static_cast<std::size_t>(grouped[static_cast<std::size_t>(bounds[g])])] =
        static_cast<std::int32_t>(g);
  }
  members_.clear();
  members_.reserve(grouped.size());
  begin_.assign(1, 0);
  for (const std::int32_t point : order_) {
    const std::size_t g = static_cast<std::size_t>(entry_of[static_cast<std::size_t>(point)]);
    members_.insert(members_.end(), grouped.begin() + bounds[g], grouped.begin() + bounds[g + 1]);
    begin_.push_back(static_cast<std::int32_t>(members_.size()));
  }
  order_.swap(leads_);
  std::vector<std::int32_t>().swap(order_);
  if (entries > 0) find_lowest(0, 0, static_cast<int>(entries));
  measure(workers);
}

std::int32_t NeighbourTree::find_lowest(std::size_t node, int lo, int hi) {
  Node& here = nodes_[node];
  if (here.dim < 0) {
    for (int p = lo; p < hi; ++p) {
      here.lowest = std::min(here.lowest, leads_[static_cast<std::size_t>(p)]);
    }
  } else {
    const int mid = lo + (hi - lo) / 2;
    here.lowest = std::min(find_lowest(2 * node + 1, lo, mid), find_lowest(2 * node + 2, mid, hi));
  }
  return here.lowest;
}

void NeighbourTree::widen(int dims, Workers* workers) {
  const std::size_t before = static_cast<std::size_t>(dims_);
  dims_ = dims;
  const std::size_t reach = static_cast<std::size_t>(dims - 1) * static_cast<std::size_t>(delay_);
  const std::int32_t measured =
      static_cast<std::int32_t>(std::min(members_.size(), x_.size() > reach ? x_.size() - reach : 0));
  // The members of an entry that have every coordinate are its first ones.
  for (std::size_t p = 0; p + 1 < begin_.size(); ++p) {
    const std::size_t first = static_cast<std::size_t>(begin_[p]);
    for (std::size_t q = first + 1; q < static_cast<std::size_t>(begin_[p + 1]) && members_[q] < measured;
         ++q) {
      for (std::size_t k = before; k < static_cast<std::size_t>(dims); ++k) {
        if (coordinate(members_[q], k) != coordinate(members_[first], k)) {
          group(measured, workers);
          return;
        }
      }
    }
  }
  measure(workers);
}

// The entries' coordinates over dims_, and the points that have them all.
void NeighbourTree::measure(Workers* workers) {
  const std::size_t entries = begin_.size() - 1;
  const std::size_t width = static_cast<std::size_t>(dims_);
  const std::size_t reach = static_cast<std::size_t>(dims_ - 1) * static_cast<std::size_t>(delay_);
  measured_ = static_cast<int>(std::min(members_.size(), x_.size() > reach ? x_.size() - reach : 0));
  // The coordinates of fewer dimensions go before the new ones take their
  // place, so that both are never held at once.
  std::vector<double>().swap(coords_);
  coords_.assign(entries * width, 0.0);
  Workers alone(1);
  Workers& team = workers != nullptr ? *workers : alone;
  team.for_slices(static_cast<int>(entries), [&](int begin, int end) {
    for (std::size_t p = static_cast<std::size_t>(begin); p < static_cast<std::size_t>(end); ++p) {
      const std::size_t point = static_cast<std::size_t>(leads_[p]);
      for (std::size_t k = 0; k < width; ++k) {
        const std::size_t at = point + k * static_cast<std::size_t>(delay_);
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
  nodes_[cell.node] = Node{at, static_cast<int>(widest), none};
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

void NeighbourTree::build_below(const Cell& cell) {
  Cell left;
  Cell right;
  if (!split(cell, left, right)) return;
  build_below(left);
  build_below(right);
}

struct NeighbourTree::Search {
  double query[max_dims];
  int index;
  int theiler;
  int limit;
  bool twin;
  Neighbour best;  // index none: none yet
};

// The smallest member of the entry that lies below the limit and outside
// the window; none if there is none. The entry's smallest point is looked
// at first: it is the one of nearly every entry of a series with few twins.
std::int32_t NeighbourTree::first_qualifying(int entry, const Search& state) const {
  const std::size_t p = static_cast<std::size_t>(entry);
  const std::int32_t lead = leads_[p];
  if (lead >= state.limit) return none;
  if (std::abs(lead - state.index) > state.theiler) return lead;
  const std::int32_t* last = members_.data() + begin_[p + 1];
  const std::int32_t* above =
      std::upper_bound(members_.data() + begin_[p], last, state.index + state.theiler);
  return above != last && *above < state.limit ? *above : none;
}

// `lower` bounds the distance from the query to every entry of the node.
// A node at exactly the best distance is still entered if it holds a point
// of a smaller index: that point may lie at that distance.
void NeighbourTree::search(std::size_t node, int lo, int hi, double lower, Search& state) const {
  const Node& here = nodes_[node];
  if (here.dim < 0) {
    const std::size_t dims = static_cast<std::size_t>(dims_);
    for (int p = lo; p < hi; ++p) {
      const std::int32_t e = first_qualifying(p, state);
      if (e == none) continue;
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
  // A child is entered below the best distance, or at it where it holds
  // a point of a smaller index: among the many ties of rounded values,
  // most of the tree is left out that way.
  const auto enters = [&](std::size_t child, double bound) {
    return bound < state.best.distance ||
           (bound == state.best.distance && nodes_[child].lowest < state.best.index);
  };
  const int mid = lo + (hi - lo) / 2;
  const double gap = state.query[here.dim] - here.split;
  const double far_lower = std::max(lower, std::abs(gap));
  if (gap < 0.0) {
    if (enters(2 * node + 1, lower)) search(2 * node + 1, lo, mid, lower, state);
    if (enters(2 * node + 2, far_lower)) search(2 * node + 2, mid, hi, far_lower, state);
  } else {
    if (enters(2 * node + 2, lower)) search(2 * node + 2, mid, hi, lower, state);
    if (enters(2 * node + 1, far_lower)) search(2 * node + 1, lo, mid, far_lower, state);
  }
}

Neighbour NeighbourTree::nearest(int query, int theiler, Neighbour start, int limit) const {
  Search state;
  for (int k = 0; k < dims_; ++k) state.query[k] = x_[static_cast<std::size_t>(query + k * delay_)];
  state.index = query;
  state.theiler = theiler;
  state.limit = std::min(limit, measured_);
  state.twin = false;
  state.best = Neighbour{start.index < 0 ? none : start.index, start.distance};
  if (begin_.size() > 1) search(0, 0, static_cast<int>(begin_.size() - 1), 0.0, state);
  if (state.best.index == none) return Neighbour{-1, std::numeric_limits<double>::infinity(), state.twin};
  return Neighbour{state.best.index, state.best.distance, state.twin};
}

}  // namespace params
