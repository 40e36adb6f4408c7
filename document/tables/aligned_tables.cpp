#include "document/tables/aligned_tables.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>
#include <string>

namespace oz::tables {

namespace {

// Lines [first, last] that may form one table.
struct Run {
  size_t first, last;
};

bool close_below(const VisualLine& a, const VisualLine& b) {
  return b.box.y0 - a.box.y1 <= kMaxRowGap * std::max(a.height, b.height);
}

// Stretches of close lines of two or more phrases; up to three lines of one phrase (a section
// heading inside a table, the further lines of a wrapped cell) may stand between them.
std::vector<Run> candidate_runs(const std::vector<VisualLine>& lines) {
  std::vector<Run> runs;
  size_t k = 0;
  while (k < lines.size()) {
    if (lines[k].phrases.size() < 2) {
      ++k;
      continue;
    }
    size_t last = k;
    for (size_t j = k + 1; j < lines.size() && close_below(lines[j - 1], lines[j]) && j - last <= 4; ++j)
      if (lines[j].phrases.size() >= 2) last = j;
    runs.push_back({k, last});
    k = last + 1;
  }
  return runs;
}

double left_of(const std::vector<VisualLine>& lines, Run run) {
  double x = lines[run.first].box.x0;
  for (size_t k = run.first; k <= run.last; ++k) x = std::min(x, lines[k].box.x0);
  return x;
}
double right_of(const std::vector<VisualLine>& lines, Run run) {
  double x = lines[run.first].box.x1;
  for (size_t k = run.first; k <= run.last; ++k) x = std::max(x, lines[k].box.x1);
  return x;
}

// The first line of the table's body: a first line without figures over figures below is its
// heading, whose words sit where the layout puts them (left-aligned over right-aligned amounts),
// so the columns come from the body alone.
size_t body_first(const std::vector<VisualLine>& lines, Run run) {
  if (run.last - run.first < 2 || lines[run.first].any_digit) return run.first;
  for (size_t k = run.first + 1; k <= run.last; ++k)
    if (lines[k].any_digit) return run.first + 1;
  return run.first;
}

constexpr double kBin = 0.25;       // resolution of the column search, in points
constexpr double kMinGutter = 1.0;  // narrowest white gap between columns
constexpr double kAlign = 1.0;      // edges this close line up
constexpr double kMaxWidth = 14400; // PDF's largest page side

// How many of the values agree within kAlign with one of them.
size_t most_aligned(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t best = 0;
  for (size_t a = 0, b = 0; b < values.size(); ++b) {
    while (values[b] - values[a] > kAlign) ++a;
    best = std::max(best, b - a + 1);
  }
  return best;
}

bool placeholder(const std::string& text) { return text == "\u2014" || text == "\u2013" || text == "-"; }

// A currency sign set apart from its amount ("-12,50 €", "£ 4.00") belongs to the amount.
bool currency_sign(const std::string& text) {
  static const char* const signs[] = {"\u20AC", "$", "\u00A3", "\u00A5", "EUR", "GBP", "USD", "CHF"};
  return std::any_of(std::begin(signs), std::end(signs), [&](const char* s) { return text == s; });
}

double middle_x(const Rect& r) { return (r.x0 + r.x1) / 2; }

bool agree(const std::vector<double>& values) {
  auto [least, most] = std::minmax_element(values.begin(), values.end());
  return *most - *least <= kAlign;
}

// Words of one cell ("02 Mar 2026", "TESCO STORES 2041") share white only where the words before
// it are the same in every line: they start at one place and leave the same word space. Amounts
// set right against left-aligned text also leave a narrow even gap, but start where their widths
// put them.
// gaps: the word spaces the lines leave there, where they leave no wider gap.
bool in_one_cell(const std::vector<double>& gaps, const std::vector<double>& starts_before) {
  return gaps.size() >= 2 && agree(gaps) && agree(starts_before);
}

// A white gap is a column cut when the lines show it: most of them leave a wide gap there, or
// the words beside it line up (right-aligned amounts next to left-aligned text leave only a
// space between them, but their edges agree line after line).
// The heading marks a cut when one of its words ends where the words left of it end (set right)
// or starts where the words right of it start (set left), and none of its words covers it.
bool heading_marks(const VisualLine& heading, double cut, const std::vector<double>& rights,
                   const std::vector<double>& lefts) {
  auto common = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  if (rights.empty()) return false;
  double right = common(rights), left = common(lefts);
  bool marked = false;
  for (const Rect& w : heading.words) {
    if (w.x0 < cut && w.x1 > cut) return false;
    marked = marked || std::fabs(w.x1 - right) <= 2 * kAlign || std::fabs(w.x0 - left) <= 2 * kAlign;
  }
  return marked;
}

bool lines_show_cut(const std::vector<VisualLine>& lines, Run run, double cut) {
  size_t both = 0, wide = 0, signs_left = 0, signs_right = 0;
  std::vector<double> lefts, rights, gaps, starts_before;
  std::vector<std::string> texts_before;
  bool dashed = false;
  size_t body = body_first(lines, run);
  for (size_t k = body; k <= run.last; ++k) {
    const std::vector<Rect>& words = lines[k].words;
    size_t after = 0;
    while (after < words.size() && (words[after].x0 + words[after].x1) / 2 < cut) ++after;
    if (after == 0 || after == words.size()) continue;
    const Rect& left = words[after - 1];
    const Rect& right = words[after];
    ++both;
    signs_left += currency_sign(lines[k].texts[after - 1]);
    signs_right += currency_sign(lines[k].texts[after]);
    bool is_wide = right.x0 - left.x1 > kPhraseGap * lines[k].height;
    wide += is_wide;
    rights.push_back(left.x1);
    lefts.push_back(right.x0);
    if (is_wide) continue;
    gaps.push_back(right.x0 - left.x1), starts_before.push_back(left.x0);
    texts_before.push_back(lines[k].texts[after - 1]);
    // a dash stands for an amount: a cell of its own
    dashed = dashed || placeholder(lines[k].texts[after - 1]) || placeholder(lines[k].texts[after]);
  }
  if (both == 0 || signs_left == both || signs_right == both) return false;
  // Words that differ line by line but start alike and leave the same space (right-aligned dates
  // of one width beside left-aligned text) are two columns when the heading says so.
  bool same_words = std::all_of(texts_before.begin(), texts_before.end(), [&](const std::string& t) { return t == texts_before[0]; });
  bool headed = body > run.first && !same_words && heading_marks(lines[run.first], cut, rights, lefts);
  if (!dashed && !headed && in_one_cell(gaps, starts_before)) return false;
  size_t needed = std::max<size_t>(3, (both + 1) / 2);
  // one line's wide gap is no column: a justified line stretches a space after a full stop
  return (wide >= 2 && 2 * wide >= both) || most_aligned(lefts) >= needed || most_aligned(rights) >= needed;
}

// A cut in the body's white [from, to] moved off the heading's words where the white allows:
// a heading set left over right-aligned amounts starts left of the white's middle.
double off_heading(const std::vector<VisualLine>& lines, Run run, double cut, double from, double to) {
  if (body_first(lines, run) == run.first) return cut;
  // a heading word that starts in the white starts its column ("Paid in" over amounts set right)
  double first_start = INFINITY;
  for (const Rect& w : lines[run.first].words)
    if (w.x0 - 0.5 > from && w.x0 < to) first_start = std::min(first_start, w.x0);
  if (first_start < INFINITY) return first_start - 0.5;
  for (const Rect& w : lines[run.first].words) {
    if (!(w.x0 < cut && w.x1 > cut)) continue;
    if (w.x0 - 0.5 > from) return w.x0 - 0.5;
    if (w.x1 + 0.5 < to) return w.x1 + 0.5;
  }
  return cut;
}

// The white [from, to] that few lines cover, as gaps: words lying wholly inside it (a column
// that only a few rows fill, such as money paid in) leave a gap on each side of them.
std::vector<std::pair<double, double>> whites_around_few(const std::vector<VisualLine>& lines, Run run, double from,
                                                         double to) {
  double lo = INFINITY, hi = -INFINITY;
  for (size_t k = body_first(lines, run); k <= run.last; ++k) {
    if (lines[k].phrases.size() < 2) continue;
    for (const Rect& w : lines[k].words)
      if (w.x0 > from + kMinGutter && w.x1 < to - kMinGutter) lo = std::min(lo, w.x0), hi = std::max(hi, w.x1);
  }
  if (!(lo < hi)) return {{from, to}};
  return {{from, lo}, {hi, to}};
}

// Cuts between columns: the middles of the x-ranges that (nearly) no word of the lines of
// several phrases covers, where the lines show a column edge. A word spanning columns in one
// line in ten does not close a gap.
std::vector<double> column_cuts(const std::vector<VisualLine>& lines, Run run, double x0, double x1) {
  size_t bins = size_t(std::ceil((x1 - x0) / kBin)) + 1;
  std::vector<int> cover(bins, 0);
  int several = 0;
  for (size_t k = body_first(lines, run); k <= run.last; ++k) {
    if (lines[k].phrases.size() < 2) continue;
    ++several;
    for (const Rect& w : lines[k].words) {
      size_t from = size_t(std::max(0.0, std::floor((w.x0 - x0) / kBin)));
      size_t to = std::min(bins, size_t(std::ceil((w.x1 - x0) / kBin)));
      for (size_t b = from; b < to; ++b) ++cover[b];
    }
  }
  int allowance = several / 10;
  std::vector<double> cuts;
  size_t b = 0;
  while (b < bins) {
    if (cover[b] > allowance) {
      ++b;
      continue;
    }
    size_t end = b;
    while (end < bins && cover[end] <= allowance) ++end;
    double from = x0 + kBin * double(b), to = x0 + kBin * double(end);
    if (b > 0 && end < bins)
      for (auto [lo, hi] : whites_around_few(lines, run, from, to)) {
        double cut = (lo + hi) / 2;
        if (hi - lo >= kMinGutter && lines_show_cut(lines, run, cut)) cuts.push_back(off_heading(lines, run, cut, lo, hi));
      }
    b = end;
  }
  return cuts;
}

struct Columns {
  std::vector<double> edges;  // left edge, cuts, right edge
  size_t count() const { return edges.size() - 1; }
  size_t of(double x) const {
    size_t k = size_t(std::upper_bound(edges.begin() + 1, edges.end() - 1, x) - edges.begin()) - 1;
    return std::min(k, count() - 1);
  }
};

// A column that holds something in only one line is no column: it joins its nearer neighbour.
void drop_lonely_columns(Columns& cols, const std::vector<VisualLine>& lines, Run run) {
  bool changed = true;
  while (changed && cols.count() > 1) {
    changed = false;
    size_t n = cols.count();
    std::vector<int> lines_in(n, 0);
    std::vector<double> lo(n, INFINITY), hi(n, -INFINITY);
    for (size_t k = run.first; k <= run.last; ++k) {
      std::vector<bool> hit(n, false);
      for (const Rect& w : lines[k].words) {
        size_t c = cols.of(middle_x(w));
        hit[c] = true;
        lo[c] = std::min(lo[c], w.x0);
        hi[c] = std::max(hi[c], w.x1);
      }
      for (size_t c = 0; c < n; ++c) lines_in[c] += hit[c];
    }
    for (size_t c = 0; c < n && !changed; ++c) {
      if (lines_in[c] >= 2) continue;
      double left_gap = c > 0 ? lo[c] - hi[c - 1] : INFINITY;
      double right_gap = c + 1 < n ? lo[c + 1] - hi[c] : INFINITY;
      cols.edges.erase(cols.edges.begin() + long(left_gap <= right_gap ? c : c + 1));
      changed = true;
    }
  }
}

// Which columns each body line fills, and whether a column holds nothing but dashes.
struct Filling {
  std::vector<std::vector<bool>> lines;
  std::vector<bool> dashes_only;
};

Filling filling(const Columns& cols, const std::vector<VisualLine>& lines, Run run) {
  Filling f{{}, std::vector<bool>(cols.count(), true)};
  std::vector<bool> any(cols.count(), false);
  for (size_t k = body_first(lines, run); k <= run.last; ++k) {
    std::vector<bool> hit(cols.count(), false);
    for (size_t w = 0; w < lines[k].words.size(); ++w) {
      size_t c = cols.of(middle_x(lines[k].words[w]));
      hit[c] = any[c] = true;
      if (!placeholder(lines[k].texts[w])) f.dashes_only[c] = false;
    }
    f.lines.push_back(std::move(hit));
  }
  for (size_t c = 0; c < cols.count(); ++c) f.dashes_only[c] = f.dashes_only[c] && any[c];
  return f;
}

// A dash where a line has no amount is set left while the amounts are set right: the dashes
// seem a column of their own. They join the neighbour that is never filled on their lines.
void join_dashes_to_their_column(Columns& cols, const std::vector<VisualLine>& lines, Run run) {
  for (bool changed = true; changed && cols.count() > 1;) {
    changed = false;
    Filling f = filling(cols, lines, run);
    auto apart = [&](size_t a, size_t b) {
      return std::none_of(f.lines.begin(), f.lines.end(), [&](const std::vector<bool>& hit) { return hit[a] && hit[b]; });
    };
    for (size_t c = 0; c < cols.count() && !changed; ++c) {
      if (!f.dashes_only[c]) continue;
      if (c + 1 < cols.count() && apart(c, c + 1)) cols.edges.erase(cols.edges.begin() + long(c + 1)), changed = true;
      else if (c > 0 && apart(c - 1, c)) cols.edges.erase(cols.edges.begin() + long(c)), changed = true;
    }
  }
}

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

struct Rows {
  std::vector<double> edges;  // top, boundaries, bottom
  bool ruled_above = false, ruled_below = false;
  double rule_x0 = INFINITY, rule_x1 = -INFINITY;  // how far the rules above and below reach
};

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

struct Span {
  double x0, x1;
};

// How far each column reaches: from its words' leftmost edge to their rightmost, so that what
// stands in the white between columns (leader dots) belongs to no cell; the outer columns reach
// the table's sides.
std::vector<Span> column_spans(const std::vector<VisualLine>& lines, Run run, const Columns& cols) {
  size_t n = cols.count();
  std::vector<Span> spans(n, {INFINITY, -INFINITY});
  for (size_t k = body_first(lines, run); k <= run.last; ++k) {
    for (const Rect& w : lines[k].words) {
      size_t c = cols.of(w.x0 + 1);
      if (cols.of(w.x1 - 1) != c) continue;  // across a cut: no measure of one column
      spans[c] = {std::min(spans[c].x0, w.x0), std::max(spans[c].x1, w.x1)};
    }
  }
  for (size_t c = 0; c < n; ++c)
    if (spans[c].x0 > spans[c].x1) spans[c] = {cols.edges[c], cols.edges[c + 1]};
  spans.front().x0 = cols.edges.front();
  spans.back().x1 = cols.edges.back();
  return spans;
}

double overlap(const Rect& r, const Span& s) { return std::min(r.x1, s.x1) - std::max(r.x0, s.x0); }

// The column a heading phrase names: the one its box overlaps most; over none, the first whose
// words start right of it (a left-aligned heading over right-aligned amounts), else the last.
size_t named_column(const Rect& phrase, const std::vector<Span>& spans) {
  size_t best = spans.size();
  double most = 0;
  for (size_t c = 0; c < spans.size(); ++c)
    if (overlap(phrase, spans[c]) > most) most = overlap(phrase, spans[c]), best = c;
  if (best < spans.size()) return best;
  for (size_t c = 0; c < spans.size(); ++c)
    if (spans[c].x0 >= phrase.x0) return c;
  return spans.size() - 1;
}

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

bool digit_in(const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; }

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
  for (size_t k = run.first; k <= run.last; ++k) {
    std::vector<bool> hit(n, false);
    for (const Rect& w : lines[k].words) hit[cols.of(middle_x(w))] = true;
    bool only_text = any_key && k >= body;
    for (size_t c = 0; c < n && only_text; ++c) only_text = !(hit[c] && keys[c]);
    hits.push_back(std::move(hit));
    further.push_back(only_text);
  }
  auto fills = [&](size_t row, size_t block_first, size_t block_last) {  // indexes from run.first
    for (size_t k = block_first; k <= block_last; ++k)
      for (size_t c = 0; c < n; ++c)
        if (hits[k][c] && !hits[row][c]) return false;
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
    bool up = !groups.empty() && groups.back().last + 1 == run.first + i && groups.back().first >= body &&
              fills(above, i, j);
    bool down = j + 1 < count && fills(j + 1, i, j);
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

// Each row's words into the columns; a word across a cut makes one cell over those columns.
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

// Enough lines with enough filled columns, and not a form's labels.
bool looks_like_table(const std::vector<VisualLine>& lines, Run run, const Columns& cols, bool ruled) {
  size_t min_columns = ruled ? 2 : kMinAlignedColumns, min_rows = ruled ? 2 : kMinAlignedRows;
  if (cols.count() < min_columns || run.last - run.first + 1 < min_rows) return false;
  size_t full_rows = 0, phrases = 0, labels = 0;
  for (size_t k = run.first; k <= run.last; ++k) {
    std::vector<bool> hit(cols.count(), false);
    for (const Rect& w : lines[k].words) hit[cols.of(middle_x(w))] = true;
    for (const Phrase& p : lines[k].phrases) {
      ++phrases;
      labels += p.ends_with_colon;
    }
    if (size_t(std::count(hit.begin(), hit.end(), true)) >= min_columns) ++full_rows;
  }
  return full_rows >= min_rows && labels * 2 <= phrases;
}

// "3", "2.1", "A.4.2": the number of a section.
bool section_number(const std::string& text, bool* dotted = nullptr) {
  static const std::regex number(R"(([0-9]{1,2}|[A-Z](?=\.[0-9]))(\.[0-9]{1,2})*\.?)");
  if (!std::regex_match(text, number)) return false;
  if (dotted) *dotted = text.find('.') != std::string::npos && text.find('.') + 1 < text.size();
  return true;
}

// A numbered heading ("2.1  Roman fonts"): its number and its title, nothing else.
bool numbered_heading(const VisualLine& line) {
  return line.phrases.size() == 2 && !line.texts.empty() && section_number(line.texts[0]) &&
         line.words[0].x1 >= line.phrases[0].box.x1 - 0.01;
}

// Titles to page numbers that never go down, at the right, with leader dots or section numbers
// in front: a table of contents.
bool table_of_contents(const std::vector<VisualLine>& lines, Run run, const Columns& cols) {
  bool leaders = false, dotted = false;
  size_t numbered = 0;
  int last_page = 0;
  for (size_t k = run.first; k <= run.last; ++k) {
    leaders = leaders || lines[k].leaders;
    bool dots = false;
    if (!lines[k].texts.empty() && section_number(lines[k].texts[0], &dots)) ++numbered, dotted = dotted || dots;
    std::string number;
    for (size_t w = 0; w < lines[k].words.size(); ++w)
      if (cols.of(middle_x(lines[k].words[w])) == cols.count() - 1) number += lines[k].texts[w];
    size_t digits = number.find_first_not_of('.');  // the last leader dot set against the number
    if (digits == std::string::npos) continue;
    leaders = leaders || digits > 0;
    number.erase(0, digits);
    if (number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos) return false;
    int page = std::stoi(number);
    if (page < last_page) return false;
    last_page = page;
  }
  return leaders || (dotted && 2 * numbered >= run.last - run.first + 1);
}

Columns columns_of(const std::vector<VisualLine>& lines, Run run) {
  double x0 = left_of(lines, run), x1 = right_of(lines, run);
  Columns cols{column_cuts(lines, run, x0, x1)};
  cols.edges.insert(cols.edges.begin(), x0);
  cols.edges.push_back(x1);
  drop_lonely_columns(cols, lines, run);
  join_dashes_to_their_column(cols, lines, run);
  return cols;
}

// How many of the line's phrases run across a cut.
size_t across(const VisualLine& line, const Columns& cols) {
  return size_t(std::count_if(line.phrases.begin(), line.phrases.end(),
                              [&](const Phrase& p) { return cols.of(p.box.x0 + 1) != cols.of(p.box.x1 - 1); }));
}

bool all_labels(const VisualLine& line) {
  return std::all_of(line.phrases.begin(), line.phrases.end(), [](const Phrase& p) { return p.ends_with_colon; });
}

// Lines at the top and bottom that don't share the table's columns are not part of it: a
// "Balance brought forward" line above the heading, a signature line under the table.
Run trimmed(const std::vector<VisualLine>& lines, Run run, const Columns& cols, const std::vector<Segment>& rules) {
  // Rules drawn across the table (booktabs, \hline) bound it: what stands above the first and
  // below the last is not part of it.
  double x0 = cols.edges.front(), x1 = cols.edges.back();
  double top = lines[run.first].box.y0 - 1.5 * lines[run.first].height;
  double bottom = lines[run.last].box.y1 + 1.5 * lines[run.last].height;
  std::vector<double> across_table;
  for (const Segment& r : rules)
    if (r.at > top && r.at < bottom && r.to - r.from >= 0.4 * (x1 - x0) && r.from < x1 && r.to > x0)
      across_table.push_back(r.at);
  if (across_table.size() >= 2) {
    auto [first_rule, last_rule] = std::minmax_element(across_table.begin(), across_table.end());
    auto apart = [&](const VisualLine& line) {  // running text: one phrase, or words across the cuts
      return line.phrases.size() < 2 || std::any_of(line.words.begin(), line.words.end(), [&](const Rect& w) {
               return cols.of(w.x0 + 1) != cols.of(w.x1 - 1);
             });
    };
    while (run.first < run.last && lines[run.first].box.y1 < *first_rule && apart(lines[run.first])) ++run.first;
    while (run.last > run.first && lines[run.last].box.y0 > *last_rule && apart(lines[run.last])) --run.last;
  }
  // The heading starts the table: its words sit over the columns, none is a number, and
  // figures follow it.
  bool headed = false;
  for (size_t k = run.first + 1; k <= std::min(run.first + 3, run.last - 1); ++k) {
    const VisualLine& line = lines[k];
    if (line.any_digit || !lines[k + 1].any_digit || !lines[run.first].any_digit) continue;
    std::vector<bool> hit(cols.count(), false);
    for (const Rect& w : line.words) hit[cols.of(middle_x(w))] = true;
    if (2 * size_t(std::count(hit.begin(), hit.end(), true)) >= cols.count() && line.phrases.size() >= 2) {
      run.first = k;
      headed = true;
      break;
    }
  }
  // running text: words across the cuts, or one or two phrases across them over few columns
  auto stray = [&](const VisualLine& line) {
    if (all_labels(line)) return true;
    if (line.any_digit) return false;
    bool word_across = std::any_of(line.words.begin(), line.words.end(),
                                   [&](const Rect& w) { return cols.of(w.x0 + 1) != cols.of(w.x1 - 1); });
    std::vector<bool> hit(cols.count(), false);
    for (const Rect& w : line.words) hit[cols.of(middle_x(w))] = true;
    size_t filled = size_t(std::count(hit.begin(), hit.end(), true));
    return word_across || (across(line, cols) > 0 && line.phrases.size() <= 2 && 2 * filled < cols.count());
  };
  while (!headed && run.last > run.first && stray(lines[run.first])) ++run.first;
  while (run.last > run.first && stray(lines[run.last])) --run.last;
  while (run.last > run.first && lines[run.last].phrases.size() < 2) --run.last;
  return run;
}

// Below a heading, a column no heading word stands over that holds only text is the rest of
// the column on its left (a gap inside left-aligned text that happens to line up).
void join_unheaded_columns(Columns& cols, const std::vector<VisualLine>& lines, Run run) {
  size_t body = body_first(lines, run);
  if (body == run.first) return;
  for (size_t c = cols.count(); c-- > 1;) {
    std::vector<Span> spans = column_spans(lines, run, cols);
    bool headed = false, digits = false;
    for (const Rect& w : lines[run.first].words) headed = headed || named_column(w, spans) == c;
    for (size_t k = body; k <= run.last; ++k)
      for (size_t w = 0; w < lines[k].words.size(); ++w)
        if (cols.of(middle_x(lines[k].words[w])) == c)
          digits = digits || digit_in(lines[k].texts[w]) || placeholder(lines[k].texts[w]);
    if (!headed && !digits) cols.edges.erase(cols.edges.begin() + long(c));
  }
}

// A stretch in the middle of a paragraph: the lines right above and right below it are running
// text across its cuts (justified lines whose stretched gaps happen to line up for a few lines).
bool inside_paragraph(const std::vector<VisualLine>& lines, Run run, const Columns& cols) {
  if (run.first == 0 || run.last + 1 >= lines.size()) return false;
  double width = cols.edges.back() - cols.edges.front();
  auto prose = [&](const VisualLine& line) {  // as wide as the stretch: a table narrower than the text is set apart
    return line.phrases.size() == 1 && across(line, cols) > 0 && line.box.width() >= 0.8 * width &&
           line.box.width() <= 1.05 * width;
  };
  return close_below(lines[run.first - 1], lines[run.first]) && close_below(lines[run.last], lines[run.last + 1]) &&
         prose(lines[run.first - 1]) && prose(lines[run.last + 1]);
}

std::optional<FoundTable> table_of(const std::vector<VisualLine>& lines, Run run, const std::vector<Segment>& rules) {
  if (!(right_of(lines, run) - left_of(lines, run) < kMaxWidth)) return std::nullopt;
  Columns cols = columns_of(lines, run);
  Run kept = trimmed(lines, run, cols, rules);
  if (kept.first != run.first || kept.last != run.last) {
    run = kept;
    cols = columns_of(lines, run);
  }
  join_unheaded_columns(cols, lines, run);
  Rows rows = row_edges(lines, run, rules, cols.edges.front(), cols.edges.back());
  bool ruled = rows.ruled_above && rows.ruled_below;
  if (!looks_like_table(lines, run, cols, ruled) || table_of_contents(lines, run, cols) ||
      (!ruled && inside_paragraph(lines, run, cols)))
    return std::nullopt;
  if (ruled) {  // the table reaches as far as its rules
    cols.edges.front() = std::min(cols.edges.front(), rows.rule_x0);
    cols.edges.back() = std::max(cols.edges.back(), rows.rule_x1);
  }
  FoundTable table;
  table.columns = int(cols.count());
  table.rows = cells(lines, run, cols, rows);
  table.bbox = {cols.edges.front(), rows.edges.front(), cols.edges.back(), rows.edges.back()};
  return table;
}

// A line of running text across the columns ends the table above it: the run is cut there.
std::vector<Run> split_at_prose(const std::vector<VisualLine>& lines, Run run) {
  if (!(right_of(lines, run) - left_of(lines, run) < kMaxWidth)) return {run};
  Columns cols = columns_of(lines, run);
  double width = right_of(lines, run) - left_of(lines, run);
  std::vector<Run> parts;
  size_t from = run.first;
  for (size_t k = run.first; k <= run.last; ++k) {
    const VisualLine& line = lines[k];
    bool prose = (line.phrases.size() == 1 && across(line, cols) > 0 && line.box.width() >= 0.5 * width) ||
                 numbered_heading(line);
    if (!prose) continue;
    if (k > from) parts.push_back({from, k - 1});
    from = k + 1;
  }
  if (from <= run.last) parts.push_back({from, run.last});
  std::vector<Run> out;
  for (Run part : parts) {
    while (part.first < part.last && lines[part.first].phrases.size() < 2) ++part.first;
    while (part.last > part.first && lines[part.last].phrases.size() < 2) --part.last;
    if (lines[part.first].phrases.size() >= 2) out.push_back(part);
  }
  return out;
}

}  // namespace

std::vector<double> text_columns(const std::vector<VisualLine>& lines, double x0, double x1) {
  if (lines.empty() || !(x1 - x0 < kMaxWidth)) return {};
  Run run{0, lines.size() - 1};
  Columns cols{column_cuts(lines, run, x0, x1)};
  cols.edges.insert(cols.edges.begin(), x0);
  cols.edges.push_back(x1);
  drop_lonely_columns(cols, lines, run);
  return std::vector<double>(cols.edges.begin() + 1, cols.edges.end() - 1);
}

std::vector<FoundTable> aligned_tables(const std::vector<VisualLine>& lines, const std::vector<Segment>& rules) {
  std::vector<FoundTable> tables;
  for (Run candidate : candidate_runs(lines))
    for (Run run : split_at_prose(lines, candidate))
      if (auto table = table_of(lines, run, rules)) tables.push_back(std::move(*table));
  return tables;
}

}  // namespace oz::tables
