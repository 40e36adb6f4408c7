#include "document/table_finder.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "document/tables/aligned_tables.h"
#include "document/tables/edges.h"
#include "document/tables/ruled_tables.h"
#include "document/tables/segments.h"
#include "document/tables/table_header.h"
#include "document/tables/text_lines.h"
#include "document/text/page_text.h"

namespace oz {

namespace {

bool inside_any(const std::vector<FoundTable>& tables, const Rect& r) {
  double x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
  return std::any_of(tables.begin(), tables.end(), [&](const FoundTable& t) {
    return x >= t.bbox.x0 && x <= t.bbox.x1 && y >= t.bbox.y0 && y <= t.bbox.y1;
  });
}

// Whether the cell at column c covers that column alone.
bool single(const std::vector<std::optional<Rect>>& row, size_t c) { return row[c] && (c + 1 == row.size() || row[c + 1]); }

// Column c of a ruled table split where its words share white that no drawn line marks (a frame
// with rules between the rows only). Cells over several columns stay whole.
void split_column(FoundTable& table, size_t c, const std::vector<Word>& words) {
  double x0 = INFINITY, x1 = -INFINITY;
  for (const auto& row : table.rows)
    if (single(row, c)) x0 = std::min(x0, row[c]->x0), x1 = std::max(x1, row[c]->x1);
  if (!(x0 < x1)) return;
  std::vector<const Word*> inside;
  for (const Word& w : words) {
    double x = (w.rect.x0 + w.rect.x1) / 2, y = (w.rect.y0 + w.rect.y1) / 2;
    if (x > x0 && x < x1 && y > table.bbox.y0 && y < table.bbox.y1) inside.push_back(&w);
  }
  std::vector<double> cuts = tables::text_columns(tables::visual_lines(inside), x0, x1);
  if (cuts.empty()) return;
  for (auto& row : table.rows) {
    std::vector<std::optional<Rect>> parts(cuts.size() + 1);
    if (single(row, c)) {
      Rect cell = *row[c];
      for (size_t k = 0; k <= cuts.size(); ++k)
        parts[k] = Rect{k == 0 ? cell.x0 : cuts[k - 1], cell.y0, k == cuts.size() ? cell.x1 : cuts[k], cell.y1};
    } else {
      parts[0] = row[c];
    }
    row.erase(row.begin() + long(c));
    row.insert(row.begin() + long(c), parts.begin(), parts.end());
  }
  table.columns += int(cuts.size());
}

void split_by_text(FoundTable& table, const std::vector<Word>& words) {
  for (size_t c = size_t(table.columns); c-- > 0;) split_column(table, c, words);
}

bool centre_in(const Rect& word, const Rect& box) {
  double x = (word.x0 + word.x1) / 2, y = (word.y0 + word.y1) / 2;
  return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
}

bool digit_in(const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; }

// Columns of the ruled body whose words are mostly dates, amounts or numbers.
std::vector<bool> ruled_key_columns(const FoundTable& table, const std::vector<Word>& words) {
  std::vector<int> all(size_t(table.columns), 0), keyed(size_t(table.columns), 0);
  for (size_t r = 1; r < table.rows.size(); ++r)
    for (size_t c = 0; c < table.rows[r].size(); ++c) {
      if (!single(table.rows[r], c)) continue;
      for (const Word& w : words)
        if (centre_in(w.rect, *table.rows[r][c])) ++all[c], keyed[c] += digit_in(w.text);
    }
  std::vector<bool> out(all.size());
  for (size_t c = 0; c < all.size(); ++c) out[c] = all[c] >= 2 && 2 * keyed[c] >= all[c];
  return out;
}

// A ruled row that holds several printed rows (a frame with no rules between its rows) is cut
// above each line where the key columns have text again; the lines between belong to the row
// above them (a description wrapped in its cell).
void split_rows(FoundTable& table, const std::vector<Word>& words) {
  std::vector<bool> keys = ruled_key_columns(table, words);
  if (std::none_of(keys.begin(), keys.end(), [](bool k) { return k; })) return;
  std::vector<std::vector<std::optional<Rect>>> rows;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    bool whole = r > 0 && std::all_of(row.begin(), row.end(), [](const auto& cell) { return cell.has_value(); });
    std::vector<double> cuts;
    if (whole) {
      std::vector<const Word*> inside;
      for (const Word& w : words)
        for (const auto& cell : row)
          if (centre_in(w.rect, *cell)) inside.push_back(&w);
      std::vector<tables::VisualLine> lines = tables::visual_lines(inside);
      bool started = false;
      for (size_t k = 0; k < lines.size(); ++k) {
        bool key = false;
        for (const Rect& w : lines[k].words)
          for (size_t c = 0; c < row.size(); ++c) key = key || (keys[c] && centre_in(w, *row[c]));
        if (key && started) cuts.push_back((lines[k - 1].box.y1 + lines[k].box.y0) / 2);
        started = started || key;
      }
    }
    double top = row.empty() || !row[0] ? 0 : row[0]->y0;
    for (size_t k = 0; k <= cuts.size(); ++k) {
      auto part = row;
      if (!cuts.empty())
        for (auto& cell : part) cell->y0 = k == 0 ? top : cuts[k - 1], cell->y1 = k == cuts.size() ? row[0]->y1 : cuts[k];
      rows.push_back(std::move(part));
    }
  }
  table.rows = std::move(rows);
}

// Whether most lines are one phrase of running text across the side's width.
bool running_text(const std::vector<tables::VisualLine>& lines, double x0, double x1) {
  size_t prose = 0;
  for (const auto& line : lines) prose += line.phrases.size() == 1 && line.box.width() >= 0.6 * (x1 - x0);
  return lines.size() >= 8 && 2 * prose >= lines.size();
}

// A page set in two columns of running text: the middle of the white between them. A table in
// one of them ends at that white, not in the prose beside it.
std::optional<double> page_gutter(const std::vector<const Word*>& words) {
  if (words.size() < 40) return std::nullopt;
  double x0 = INFINITY, x1 = -INFINITY;
  for (const Word* w : words) x0 = std::min(x0, w->rect.x0), x1 = std::max(x1, w->rect.x1);
  if (!(x1 - x0 > 100 && x1 - x0 < 14400)) return std::nullopt;
  std::vector<tables::VisualLine> lines = tables::visual_lines(words);
  size_t bins = size_t(x1 - x0) + 1;
  std::vector<int> cover(bins, 0);
  for (const auto& line : lines)
    for (const Rect& r : line.words)
      for (size_t b = size_t(std::max(0.0, r.x0 - x0)); b < bins && double(b) <= r.x1 - x0; ++b) ++cover[b];
  // Titles and figures across both columns may cross the white.
  int allowance = int(lines.size() / 20);
  size_t from = size_t(0.35 * double(bins)), to = size_t(0.65 * double(bins));
  for (size_t b = from; b < to; ++b) {
    if (cover[b] > allowance) continue;
    size_t end = b;
    while (end < to && cover[end] <= allowance) ++end;
    if (end - b < 6) {
      b = end;
      continue;
    }
    double gutter = x0 + double(b + end) / 2;
    std::vector<const Word*> left, right;
    for (const Word* w : words) ((w->rect.x0 + w->rect.x1) / 2 < gutter ? left : right).push_back(w);
    if (running_text(tables::visual_lines(left), x0, x0 + double(b)) &&
        running_text(tables::visual_lines(right), x0 + double(end), x1))
      return gutter;
    b = end;
  }
  return std::nullopt;
}

std::vector<FoundTable> aligned_in(const std::vector<const Word*>& words, const std::vector<tables::Segment>& rules) {
  auto gutter = page_gutter(words);
  if (!gutter) return tables::aligned_tables(tables::visual_lines(words), rules);
  std::vector<const Word*> left, right;
  for (const Word* w : words) ((w->rect.x0 + w->rect.x1) / 2 < *gutter ? left : right).push_back(w);
  std::vector<FoundTable> found = tables::aligned_tables(tables::visual_lines(left), rules);
  for (FoundTable& t : tables::aligned_tables(tables::visual_lines(right), rules)) found.push_back(std::move(t));
  return found;
}

std::vector<FoundTable> found_in(const tables::Edges& edges, const std::vector<Word>& words) {
  std::vector<FoundTable> found = tables::ruled_tables(edges);
  for (FoundTable& t : found) {
    split_by_text(t, words);
    split_rows(t, words);
  }
  // Words a ruled table holds are its own; the rest may line up into tables of their own.
  std::vector<const Word*> free_words;
  for (const Word& w : words)
    if (!inside_any(found, w.rect)) free_words.push_back(&w);
  for (FoundTable& t : aligned_in(free_words, edges.horizontal))
    found.push_back(std::move(t));
  for (FoundTable& t : found) t.header = tables::find_header(t, words);
  std::sort(found.begin(), found.end(), [](const FoundTable& a, const FoundTable& b) {
    return a.bbox.y0 != b.bbox.y0 ? a.bbox.y0 < b.bbox.y0 : a.bbox.x0 < b.bbox.x0;
  });
  return found;
}

}  // namespace

std::vector<FoundTable> find_tables(pdf_page* page) { return find_tables(page, page_words(read_page_text(page))); }

std::vector<FoundTable> find_tables(pdf_page* page, const std::vector<Word>& words) {
  return found_in(tables::tidy(tables::collect_segments(page)), words);
}

std::vector<FoundTable> find_tables(const TablePage& page) {
  return found_in(tables::tidy(page.lines.checked()), page.words);
}

}  // namespace oz
