#include "document/tables/aligned_rows.h"

#include <algorithm>
#include <cmath>

namespace oz::tables::aligned {

namespace {

// The nearest horizontal rule across at least 80% of [x0, x1] between y = from and y = to.
std::optional<Segment> rule_between(const std::vector<Segment>& rules, double x0, double x1, double from, double to,
                                    bool nearest_to_from) {
  std::optional<Segment> best;
  for (const Segment& r : rules) {
    if (r.at < from || r.at > to) continue;
    if (std::min(r.to, x1) - std::max(r.from, x0) < 0.8 * (x1 - x0)) continue;
    bool better = !best || (nearest_to_from ? std::fabs(r.at - from) < std::fabs(best->at - from)
                                            : std::fabs(r.at - to) < std::fabs(best->at - to));
    if (better) best = r;
  }
  return best;
}

}  // namespace

Rows row_edges(const std::vector<VisualLine>& lines, Run run, const std::vector<Segment>& rules, double x0, double x1) {
  Rows rows;
  const VisualLine& first = lines[run.first];
  const VisualLine& last = lines[run.last];
  auto above = rule_between(rules, x0, x1, first.box.y0 - 1.5 * first.height, first.box.y0 + 1, false);
  auto below = rule_between(rules, x0, x1, last.box.y1 - 1, last.box.y1 + 1.5 * last.height, true);
  rows.ruled_above = bool(above), rows.ruled_below = bool(below);
  for (const auto& rule : {above, below})
    if (rule) rows.rule_x0 = std::min(rows.rule_x0, rule->from), rows.rule_x1 = std::max(rows.rule_x1, rule->to);
  rows.edges.push_back(above ? above->at : first.box.y0);
  for (size_t k = run.first; k < run.last; ++k) {
    double gap_top = lines[k].box.y1, gap_bottom = lines[k + 1].box.y0;
    auto rule = rule_between(rules, x0, x1, std::min(gap_top, gap_bottom), std::max(gap_top, gap_bottom), true);
    rows.edges.push_back(rule ? rule->at : (gap_top + gap_bottom) / 2);
  }
  rows.edges.push_back(below ? below->at : last.box.y1);
  return rows;
}

namespace {

// A heading line's cells: each around the phrases that name its column. A phrase across a cut
// (left-aligned headings over right-aligned amounts leave only a space) names a column per word.
std::vector<std::optional<Rect>> heading_cells(const VisualLine& line, const Columns& cols, const std::vector<Span>& spans,
                                               double top, double bottom) {
  std::vector<std::optional<Rect>> row(spans.size());
  auto put = [&](const Rect& box, size_t c) {
    std::optional<Rect>& cell = row[c];
    cell = cell ? Rect{std::min(cell->x0, box.x0), top, std::max(cell->x1, box.x1), bottom} : Rect{box.x0, top, box.x1, bottom};
  };
  for (const Phrase& p : line.phrases) {
    if (cols.of(p.box.x0 + 1) == cols.of(p.box.x1 - 1)) {
      put(p.box, named_column(p.box, spans));
      continue;
    }
    for (const Rect& w : line.words)
      if (w.x0 >= p.box.x0 && w.x1 <= p.box.x1) put(w, cols.of(middle_x(w)));
  }
  for (size_t c = 0; c < spans.size(); ++c)
    if (!row[c]) row[c] = Rect{spans[c].x0, top, spans[c].x0, bottom};  // holds no word
  return row;
}

// Columns whose words are mostly dates, amounts or numbers: a row starts where they have text.
std::vector<bool> key_columns(const std::vector<VisualLine>& lines, Run run, size_t body, const Columns& cols) {
  size_t n = cols.count();
  std::vector<int> words(n, 0), keyed(n, 0);
  for (size_t k = body; k <= run.last; ++k)
    for (size_t w = 0; w < lines[k].words.size(); ++w) {
      size_t c = cols.of(middle_x(lines[k].words[w]));
      ++words[c];
      keyed[c] += digit_in(lines[k].texts[w]) || placeholder(lines[k].texts[w]);
    }
  std::vector<bool> out(n);
  for (size_t c = 0; c < n; ++c) out[c] = words[c] >= 2 && 2 * keyed[c] >= words[c];
  return out;
}

// The body's lines in table rows [first, last]. A row starts where the key columns have text;
// a line with nothing there, whose words stand only in columns that row fills, is a further line
// of its cells: of the row above, or of the row below when it sits clearly closer to that one
// (cells set at the bottom of their row, as Calc sets them by default).
std::vector<Run> row_groups(const std::vector<VisualLine>& lines, Run run, size_t body, const Columns& cols) {
  std::vector<bool> keys = key_columns(lines, run, body, cols);
  bool any_key = std::any_of(keys.begin(), keys.end(), [](bool b) { return b; });
  size_t n = cols.count();
  std::vector<std::vector<bool>> hits;
  std::vector<bool> further;  // a line that carries on a row's cells
  std::vector<std::vector<double>> starts(n);  // where each key column's text starts, line by line
  for (size_t k = run.first; k <= run.last; ++k) {
    std::vector<bool> hit(n, false);
    std::vector<double> start(n, INFINITY);
    for (const Rect& w : lines[k].words) {
      size_t c = cols.of(middle_x(w));
      hit[c] = true;
      start[c] = std::min(start[c], w.x0);
    }
    for (size_t c = 0; c < n; ++c)
      if (hit[c] && keys[c] && k >= body) starts[c].push_back(start[c]);
    bool only_text = any_key && k >= body;
    for (size_t c = 0; c < n && only_text; ++c) only_text = !(hit[c] && keys[c]);
    hits.push_back(std::move(hit));
    further.push_back(only_text);
  }
  // A date wrapped in a narrow column ("14/06/20" over "15") leaves the rest of its cell, set
  // left as the column's text is, on a line with no other key cell while rows fill several.
  size_t rows_keyed = 0, one_keyed = 0;
  for (size_t i = body - run.first; i < hits.size(); ++i) {
    size_t keyed = 0;
    for (size_t c = 0; c < n; ++c) keyed += hits[i][c] && keys[c];
    rows_keyed += keyed >= 2, one_keyed += keyed == 1;
  }
  auto set_left = [&](size_t c) {
    std::vector<double> v = starts[c];
    std::sort(v.begin(), v.end());
    size_t best = 0;
    for (size_t a = 0, b = 0; b < v.size(); ++b) {
      while (v[b] - v[a] > 1.0) ++a;
      best = std::max(best, b - a + 1);
    }
    return 4 * best >= 3 * v.size();
  };
  if (rows_keyed >= 2 && rows_keyed >= one_keyed)
    for (size_t i = std::max<size_t>(body - run.first, 1); i < hits.size(); ++i) {
      if (further[i]) continue;
      std::vector<size_t> keyed;
      for (size_t c = 0; c < n; ++c)
        if (hits[i][c] && keys[c]) keyed.push_back(c);
      further[i] = keyed.size() == 1 && hits[i - 1][keyed[0]] && !further[i - 1] && set_left(keyed[0]);
    }
  // whether the row's lines [row, row_last] have text in every column the block has; indexes from run.first
  auto fills = [&](size_t row, size_t block_first, size_t block_last, size_t row_last) {
    for (size_t k = block_first; k <= block_last; ++k)
      for (size_t c = 0; c < n; ++c) {
        bool filled = false;
        for (size_t r = row; r <= row_last && !filled; ++r) filled = hits[r][c];
        if (hits[k][c] && !filled) return false;
      }
    return true;
  };
  std::vector<Run> groups;
  size_t count = run.last - run.first + 1;
  for (size_t i = 0; i < count;) {
    if (!further[i]) {
      groups.push_back({run.first + i, run.first + i});
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < count && further[j + 1]) ++j;
    size_t above = groups.empty() ? 0 : groups.back().first - run.first;
    while (!groups.empty() && further[above] && above < groups.back().last - run.first) ++above;  // its key line
    bool can_up = !groups.empty() && groups.back().last + 1 == run.first + i && groups.back().first >= body;
    bool up = can_up && fills(groups.back().first - run.first, i, j, groups.back().last - run.first);
    bool down = j + 1 < count && fills(j + 1, i, j, j + 1);
    if (!(up && down) && j + 1 < count) {
      // cells set in the middle of their rows (as Writer sets them) have lines above and below
      // their key line, which may leave those columns empty: rows part where the white between
      // lines is clearly widest
      std::vector<double> gaps;  // above each line of the block, then below its last
      for (size_t k = i; k <= j + 1; ++k) gaps.push_back(lines[run.first + k].box.y0 - lines[run.first + k - 1].box.y1);
      size_t widest = size_t(std::max_element(gaps.begin(), gaps.end()) - gaps.begin());
      bool clear = i > 0 && gaps.size() >= 2 && (can_up || widest == 0);
      for (size_t m = 0; m < gaps.size() && clear; ++m) clear = m == widest || gaps[m] < 0.7 * gaps[widest];
      if (clear) {
        if (widest > 0) groups.back().last = run.first + i + widest - 1;
        if (widest + 1 < gaps.size()) {
          groups.push_back({run.first + i + widest, run.first + j + 1});
          ++j;
        }
        i = j + 1;
        continue;
      }
    }
    if (up && down) {
      double gap_up = lines[run.first + i].box.y0 - lines[run.first + i - 1].box.y1;
      double gap_down = lines[run.first + j + 1].box.y0 - lines[run.first + j].box.y1;
      down = gap_down < gap_up - 0.5;
      up = !down;
    }
    if (up) {
      groups.back().last = run.first + j;
    } else if (down) {
      groups.push_back({run.first + i, run.first + j + 1});
      ++j;
    } else {
      for (size_t k = i; k <= j; ++k) groups.push_back({run.first + k, run.first + k});
    }
    i = j + 1;
  }
  return groups;
}

}  // namespace

std::vector<std::vector<std::optional<Rect>>> cells(const std::vector<VisualLine>& lines, Run run,
                                                    const Columns& cols, const Rows& rows) {
  size_t n = cols.count();
  std::vector<Span> spans = column_spans(lines, run, cols);
  std::vector<std::vector<std::optional<Rect>>> out;
  size_t body = body_first(lines, run);
  for (Run group : row_groups(lines, run, body, cols)) {
    size_t k = group.first;
    double top = rows.edges[k - run.first], bottom = rows.edges[group.last - run.first + 1];
    if (k < body) {
      out.push_back(heading_cells(lines[k], cols, spans, top, bottom));
      continue;
    }
    std::vector<std::optional<Rect>> row(n);
    std::vector<bool> covered(n, false);
    for (const Rect& w : lines[k].words) {
      size_t a = cols.of(w.x0 + 1), b = cols.of(w.x1 - 1);
      if (b <= a || covered[a]) continue;
      row[a] = Rect{spans[a].x0, top, spans[b].x1, bottom};
      for (size_t c = a; c <= b; ++c) covered[c] = true;
    }
    for (size_t c = 0; c < n; ++c)
      if (!covered[c]) row[c] = Rect{spans[c].x0, top, spans[c].x1, bottom};
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace oz::tables::aligned
