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

// The order of two points by their coordinates from `first` to dims_ - 1:
// -1, 0 (equal) or 1.
int NeighbourTree::compare_from(std::size_t first, std::int32_t a, std::int32_t b) const {
  for (std::size_t k = first; k < static_cast<std::size_t>(dims_); ++k) {
    const double ca = coordinate(a, k);
    const double cb = coordinate(b, k);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

NeighbourTree::NeighbourTree(std::span<const double> x, int dims, int delay, int count, Workers* workers)
    : x_(x), dims_(dims), delay_(delay) {
  group(count, workers);
}

// Points 0 .. count - 1, which must have all dims_ coordinates, sorted by
// their coordinates, twins in ascending order, each run of twins one
// entry; then the tree over the entries. The first coordinates are sorted
// as pairs of value and index, side by side in memory (a sort through the
// points, which reads the series at random, took a sixth of the analysis of
// a continuous series); only runs of equal first coordinates are sorted
// further.
void NeighbourTree::group(int count, Workers* workers) {
  const auto compare = [&](std::int32_t a, std::int32_t b) { return compare_from(1, a, b); };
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
  // The entries by their smallest points in ascending order: the splits
  // then read the series from its start, as for a series without twins.
  std::vector<std::int32_t> entry_of(grouped.size(), -1);
  for (std::size_t g = 0; g < entries; ++g) {
    entry_of[static_cast<std::size_t>(grouped[static_cast<std::size_t>(bounds[g])])] =
        static_cast<std::int32_t>(g);
  }
  order_.clear();
  order_.reserve(entries);
  for (std::size_t p = 0; p < grouped.size(); ++p) {
    if (entry_of[p] >= 0) order_.push_back(static_cast<std::int32_t>(p));
  }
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
  parts_.resize(entries + 1);
  for (std::size_t p = 0; p <= entries; ++p) parts_[p] = static_cast<std::int32_t>(p);
  if (entries > 0) find_lowest(0, 0, static_cast<int>(entries));
  measure(workers);
}

std::int32_t NeighbourTree::find_lowest(std::size_t node, int lo, int hi) {
  Node& here = nodes_[node];
  if (here.dim < 0) {
    for (std::int32_t g = parts_[static_cast<std::size_t>(lo)]; g < parts_[static_cast<std::size_t>(hi)];
         ++g) {
      here.lowest = std::min(here.lowest, leads_[static_cast<std::size_t>(g)]);
    }
  } else {
    const int mid = lo + (hi - lo) / 2;
    here.lowest = std::min(find_lowest(2 * node + 1, lo, mid), find_lowest(2 * node + 2, mid, hi));
  }
  return here.lowest;
}

// The twins of each group that the new coordinates part become groups of
// their own, in the same entry of the tree: its splits still bound their
// distances. Where that multiplies the groups (a series of a few levels),
// the tree is built again over them, so that its splits part them too.
void NeighbourTree::widen(int dims, Workers* workers) {
  const std::size_t before = static_cast<std::size_t>(dims_);
  dims_ = dims;
  const std::size_t reach = static_cast<std::size_t>(dims - 1) * static_cast<std::size_t>(delay_);
  const std::int32_t measured =
      static_cast<std::int32_t>(std::min(members_.size(), x_.size() > reach ? x_.size() - reach : 0));
  const auto compare = [&](std::int32_t a, std::int32_t b) { return compare_from(before, a, b); };
  // Only the points that have every coordinate stay: the first members of
  // each group.
  std::vector<std::int32_t> members;
  members.reserve(static_cast<std::size_t>(measured));
  std::vector<std::int32_t> begin = {0};
  std::vector<std::int32_t> parts = {0};
  bool parted = false;
  for (std::size_t p = 0; p + 1 < parts_.size(); ++p) {
    for (std::int32_t g = parts_[p]; g < parts_[p + 1]; ++g) {
      const std::size_t from = members.size();
      for (std::int32_t q = begin_[static_cast<std::size_t>(g)];
           q < begin_[static_cast<std::size_t>(g) + 1] && members_[static_cast<std::size_t>(q)] < measured;
           ++q) {
        members.push_back(members_[static_cast<std::size_t>(q)]);
      }
      if (members.size() - from > 1) {
        const auto first = members.begin() + static_cast<std::ptrdiff_t>(from);
        std::stable_sort(first, members.end(),
                         [&](std::int32_t a, std::int32_t b) { return compare(a, b) < 0; });
        for (std::size_t q = from + 1; q < members.size(); ++q) {
          if (compare(members[q - 1], members[q]) == 0) continue;
          begin.push_back(static_cast<std::int32_t>(q));
          parted = true;
        }
      }
      if (members.size() > from) begin.push_back(static_cast<std::int32_t>(members.size()));
    }
    parts.push_back(static_cast<std::int32_t>(begin.size() - 1));
  }
  const std::size_t groups = begin.size() - 1;
  const std::size_t entries = parts.size() - 1;
  if (parted && groups > entries + entries / 8) {
    build(std::move(members), begin, workers);
    return;
  }
  members_.swap(members);
  begin_.swap(begin);
  parts_.swap(parts);
  leads_.resize(groups);
  for (std::size_t g = 0; g < groups; ++g) leads_[g] = members_[static_cast<std::size_t>(begin_[g])];
  measure(workers);
}

// The groups' coordinates over dims_, and the points that have them all.
void NeighbourTree::measure(Workers* workers) {
  const std::size_t groups = begin_.size() - 1;
  const std::size_t width = static_cast<std::size_t>(dims_);
  const std::size_t reach = static_cast<std::size_t>(dims_ - 1) * static_cast<std::size_t>(delay_);
  measured_ = static_cast<int>(std::min(members_.size(), x_.size() > reach ? x_.size() - reach : 0));
  // The coordinates of fewer dimensions go before the new ones take their
  // place, so that both are never held at once.
  std::vector<double>().swap(coords_);
  coords_.assign(groups * width, 0.0);
  Workers alone(1);
  Workers& team = workers != nullptr ? *workers : alone;
  team.for_slices(static_cast<int>(groups), [&](int begin, int end) {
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

// The smallest member of the group that lies below the limit and outside
// the window; none if there is none. The group's smallest point is looked
// at first: it is the one of nearly every group of a series with few twins.
std::int32_t NeighbourTree::first_qualifying(std::int32_t group, const Search& state) const {
  const std::int32_t lead = leads_[static_cast<std::size_t>(group)];
  if (lead >= state.limit) return none;
  if (std::abs(lead - state.index) > state.theiler) return lead;
  return first_beyond_window(group, state);
}

// The members above the window, for a group whose smallest point lies in
// it: out of the line of the search, which seldom needs it.
std::int32_t NeighbourTree::first_beyond_window(std::int32_t group, const Search& state) const {
  const std::size_t p = static_cast<std::size_t>(group);
  const std::int32_t* last = members_.data() + begin_[p + 1];
  const std::int32_t* above =
      std::upper_bound(members_.data() + begin_[p] + 1, last, state.index + state.theiler);
  return above != last && *above < state.limit ? *above : none;
}

// `lower` bounds the distance from the query to every entry of the node.
// A node at exactly the best distance is still entered if it holds a point
// of a smaller index: that point may lie at that distance.
void NeighbourTree::search(std::size_t node, int lo, int hi, double lower, Search& state) const {
  const Node& here = nodes_[node];
  if (here.dim < 0) {
    const std::size_t dims = static_cast<std::size_t>(dims_);
    for (std::int32_t g = parts_[static_cast<std::size_t>(lo)]; g < parts_[static_cast<std::size_t>(hi)];
         ++g) {
      const std::int32_t e = first_qualifying(g, state);
      if (e == none) continue;
      const double* c = &coords_[static_cast<std::size_t>(g) * dims];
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
  if (parts_.size() > 1) search(0, 0, static_cast<int>(parts_.size() - 1), 0.0, state);
  if (state.best.index == none) return Neighbour{-1, std::numeric_limits<double>::infinity(), state.twin};
  return Neighbour{state.best.index, state.best.distance, state.twin};
}

}  // namespace params
