#include "document/tables/ruled_tables.h"

#include <algorithm>
#include <numeric>

namespace oz::tables {

namespace {

// A grid of more slots than this is a drawing (graph paper, a chart), not a table.
constexpr size_t kMaxSlots = 100000;

class UnionFind {
 public:
  explicit UnionFind(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), size_t(0)); }
  size_t find(size_t k) {
    while (parent_[k] != k) k = parent_[k] = parent_[parent_[k]];
    return k;
  }
  void join(size_t a, size_t b) { parent_[find(a)] = find(b); }

 private:
  std::vector<size_t> parent_;
};

bool crosses(const Segment& h, const Segment& v) {
  return v.at >= h.from - kJoin && v.at <= h.to + kJoin && h.at >= v.from - kJoin && h.at <= v.to + kJoin;
}

// Edges that cross, directly or through others, belong together.
struct Group {
  std::vector<const Segment*> horizontal, vertical;
  std::vector<Segment> implied;  // outer sides the group's rules imply (reserved, never moved)
};

std::vector<Group> crossing_groups(const Edges& edges) {
  const auto& hs = edges.horizontal;
  std::vector<const Segment*> vs;
  for (const Segment& v : edges.vertical) vs.push_back(&v);
  std::sort(vs.begin(), vs.end(), [](const Segment* a, const Segment* b) { return a->at < b->at; });
  UnionFind sets(hs.size() + vs.size());
  std::vector<bool> crossed(hs.size() + vs.size(), false);
  for (size_t h = 0; h < hs.size(); ++h) {
    auto first = std::lower_bound(vs.begin(), vs.end(), hs[h].from - kJoin,
                                  [](const Segment* v, double x) { return v->at < x; });
    for (auto it = first; it != vs.end() && (*it)->at <= hs[h].to + kJoin; ++it) {
      if (!crosses(hs[h], **it)) continue;
      size_t v = hs.size() + size_t(it - vs.begin());
      sets.join(h, v);
      crossed[h] = crossed[v] = true;
    }
  }
  std::vector<Group> groups;
  std::vector<long> group_of(hs.size() + vs.size(), -1);
  auto group = [&](size_t k) -> Group& {
    size_t root = sets.find(k);
    if (group_of[root] < 0) {
      group_of[root] = long(groups.size());
      groups.emplace_back();
    }
    return groups[size_t(group_of[root])];
  };
  for (size_t h = 0; h < hs.size(); ++h)
    if (crossed[h]) group(h).horizontal.push_back(&hs[h]);
  for (size_t v = 0; v < vs.size(); ++v)
    if (crossed[hs.size() + v]) group(hs.size() + v).vertical.push_back(vs[v]);
  return groups;
}

// Where two or more rules run on past the outermost crossing line on one side, they imply the
// table's missing outer side there (a table ruled above and below, with lines only between its
// columns, is closed on its left and right).
void imply_side(const std::vector<const Segment*>& rules, const std::vector<const Segment*>& crossing, bool at_start,
                std::vector<Segment>& implied, std::vector<const Segment*>& into) {
  if (crossing.empty()) return;
  double outer = crossing.front()->at;
  for (const Segment* c : crossing) outer = at_start ? std::min(outer, c->at) : std::max(outer, c->at);
  std::vector<const Segment*> beyond;
  for (const Segment* r : rules)
    if (at_start ? r->from < outer - kSnap : r->to > outer + kSnap) beyond.push_back(r);
  if (beyond.size() < 2) return;
  Segment side{at_start ? beyond[0]->from : beyond[0]->to, beyond[0]->at, beyond[0]->at};
  for (const Segment* r : beyond) {
    side.at = at_start ? std::max(side.at, r->from) : std::min(side.at, r->to);
    side.from = std::min(side.from, r->at), side.to = std::max(side.to, r->at);
  }
  implied.push_back(side);
  into.push_back(&implied.back());
}

void imply_outer_sides(Group& g) {
  g.implied.reserve(4);
  std::vector<const Segment*> horizontal = g.horizontal, vertical = g.vertical;
  imply_side(horizontal, vertical, true, g.implied, g.vertical);
  imply_side(horizontal, vertical, false, g.implied, g.vertical);
  imply_side(vertical, horizontal, true, g.implied, g.horizontal);
  imply_side(vertical, horizontal, false, g.implied, g.horizontal);
}

std::vector<double> positions(const std::vector<const Segment*>& lines) {
  std::vector<double> at;
  for (const Segment* s : lines) at.push_back(s->at);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// The grid a group spans: which slot sides are drawn.
class Grid {
 public:
  explicit Grid(const Group& group) : xs_(positions(group.vertical)), ys_(positions(group.horizontal)) {
    if (xs_.size() < 2 || ys_.size() < 2 || (xs_.size() - 1) * (ys_.size() - 1) > kMaxSlots) return;
    cols_ = xs_.size() - 1;
    rows_ = ys_.size() - 1;
    across_.assign(ys_.size() * cols_, false);
    down_.assign(xs_.size() * rows_, false);
    for (const Segment* h : group.horizontal) mark(*h, ys_, xs_, across_, cols_);
    for (const Segment* v : group.vertical) mark(*v, xs_, ys_, down_, rows_);
  }

  size_t cols() const { return cols_; }
  size_t rows() const { return rows_; }
  // The drawn line above slot row j (j == rows() is the bottom line) in column i.
  bool top(size_t i, size_t j) const { return across_[j * cols_ + i]; }
  // The drawn line left of column i (i == cols() is the right line) in slot row j.
  bool left(size_t i, size_t j) const { return down_[i * rows_ + j]; }
  Rect box(size_t i0, size_t j0, size_t i1, size_t j1) const { return {xs_[i0], ys_[j0], xs_[i1], ys_[j1]}; }

 private:
  // Marks the slot sides that a line covers from end to end.
  static void mark(const Segment& s, const std::vector<double>& at, const std::vector<double>& along,
                   std::vector<bool>& sides, size_t span) {
    size_t line = size_t(std::lower_bound(at.begin(), at.end(), s.at) - at.begin());
    size_t k = size_t(std::lower_bound(along.begin(), along.end(), s.from - kJoin) - along.begin());
    for (; k + 1 < along.size() && along[k + 1] <= s.to + kJoin; ++k)
      if (s.from <= along[k] + kJoin && s.to >= along[k + 1] - kJoin) sides[line * span + k] = true;
  }

  std::vector<double> xs_, ys_;
  size_t cols_ = 0, rows_ = 0;
  std::vector<bool> across_, down_;
};

// One closed box of the grid: slots [i0, i1) x [j0, j1).
struct Box {
  size_t i0, j0, i1, j1;
};

// Floods the slots that no drawn line separates; a flood that leaks out of the grid or is not
// a rectangle is no cell.
std::vector<Box> closed_boxes(const Grid& grid) {
  size_t cols = grid.cols(), rows = grid.rows();
  std::vector<long> seen(cols * rows, -1);
  std::vector<Box> boxes;
  std::vector<std::pair<size_t, size_t>> stack;
  for (size_t j = 0; j < rows; ++j) {
    for (size_t i = 0; i < cols; ++i) {
      if (seen[j * cols + i] >= 0) continue;
      long mark = long(j * cols + i);
      bool leaks = false;
      size_t count = 0;
      Box box{i, j, i + 1, j + 1};
      stack.assign(1, {i, j});
      seen[j * cols + i] = mark;
      while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        ++count;
        box = {std::min(box.i0, x), std::min(box.j0, y), std::max(box.i1, x + 1), std::max(box.j1, y + 1)};
        auto visit = [&](bool open, bool inside, size_t nx, size_t ny) {
          if (!open) return;
          if (!inside) {
            leaks = true;
            return;
          }
          if (seen[ny * cols + nx] >= 0) return;
          seen[ny * cols + nx] = mark;
          stack.push_back({nx, ny});
        };
        visit(!grid.left(x, y), x > 0, x - 1, y);
        visit(!grid.left(x + 1, y), x + 1 < cols, x + 1, y);
        visit(!grid.top(x, y), y > 0, x, y - 1);
        visit(!grid.top(x, y + 1), y + 1 < rows, x, y + 1);
      }
      if (!leaks && count == (box.i1 - box.i0) * (box.j1 - box.j0)) boxes.push_back(box);
    }
  }
  return boxes;
}

// Lays the boxes out as rows of slots, dropping outer rows and columns that no box starts in.
std::optional<FoundTable> table_of(const Grid& grid, const std::vector<Box>& boxes) {
  if (boxes.size() < 2) return std::nullopt;  // a frame or a boxed note
  size_t i0 = grid.cols(), j0 = grid.rows(), i1 = 0, j1 = 0;
  for (const Box& b : boxes) {
    i0 = std::min(i0, b.i0), j0 = std::min(j0, b.j0);
    i1 = std::max(i1, b.i1), j1 = std::max(j1, b.j1);
  }
  if (i1 - i0 < 2 || j1 - j0 < 2) return std::nullopt;
  FoundTable table;
  table.columns = int(i1 - i0);
  table.rows.assign(j1 - j0, std::vector<std::optional<Rect>>(i1 - i0));
  for (const Box& b : boxes) table.rows[b.j0 - j0][b.i0 - i0] = grid.box(b.i0, b.j0, b.i1, b.j1);
  table.bbox = grid.box(i0, j0, i1, j1);
  return table;
}

}  // namespace

std::vector<FoundTable> ruled_tables(const Edges& edges) {
  std::vector<FoundTable> tables;
  for (Group& group : crossing_groups(edges)) {
    imply_outer_sides(group);
    Grid grid(group);
    if (grid.cols() < 2 || grid.rows() < 2) continue;
    if (auto table = table_of(grid, closed_boxes(grid))) tables.push_back(std::move(*table));
  }
  return tables;
}

}  // namespace oz::tables
