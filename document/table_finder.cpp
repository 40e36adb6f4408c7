#include "document/table_finder.h"

#include <algorithm>
#include <cmath>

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

std::vector<FoundTable> found_in(const tables::Edges& edges, const std::vector<Word>& words) {
  std::vector<FoundTable> found = tables::ruled_tables(edges);
  for (FoundTable& t : found) split_by_text(t, words);
  // Words a ruled table holds are its own; the rest may line up into tables of their own.
  std::vector<const Word*> free_words;
  for (const Word& w : words)
    if (!inside_any(found, w.rect)) free_words.push_back(&w);
  for (FoundTable& t : tables::aligned_tables(tables::visual_lines(free_words), edges.horizontal))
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
