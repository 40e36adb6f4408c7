/*
 * Finds the column names of a table: first in the text line just above its box, otherwise in its
 * first row. The line above is taken whole or not at all: every word must fit within one column,
 * and enough columns must be named. Column extents come from the table's own cells, so they are
 * worked out before the words are placed.
 */
#include "document/tables/table_header.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "document/tables/cell_text.h"

namespace oz::tables {

namespace {

constexpr double kSlack = 1.0;
// How far above the box, in line heights, a heading row may stand.
constexpr double kHeadingGap = 1.5;

double middle(double a, double b) { return (a + b) / 2; }

// Where each column starts and ends, from its cells that cover no other column.
std::vector<std::optional<std::pair<double, double>>> column_ranges(const FoundTable& table) {
  std::vector<std::optional<std::pair<double, double>>> ranges(size_t(table.columns));
  for (const auto& row : table.rows) {
    for (size_t k = 0; k < row.size() && k < ranges.size(); ++k) {
      // A merged cell leaves the slots it covers empty, so a cell followed by an empty slot may
      // span several columns and is skipped. In a row of A, empty, C, only C counts. A column
      // without any usable cell keeps no range and can hold no word.
      bool alone = k + 1 == row.size() || row[k + 1];
      if (!row[k] || !alone) continue;
      auto& range = ranges[k];
      range = range ? std::pair{std::min(range->first, row[k]->x0), std::max(range->second, row[k]->x1)}
                    : std::pair{row[k]->x0, row[k]->x1};
    }
  }
  return ranges;
}

// The words of the nearest line above the box that reaches into the box's width.
std::vector<const Word*> line_above(const Rect& box, const std::vector<Word>& words) {
  const Word* nearest = nullptr;
  for (const Word& w : words) {
    double x = middle(w.rect.x0, w.rect.x1);
    if (w.rect.y1 > box.y0 + kSlack || x < box.x0 || x > box.x1) continue;
    if (!nearest || w.rect.y1 > nearest->rect.y1) nearest = &w;
  }
  std::vector<const Word*> line;
  if (!nearest) return line;
  // Width is not tested here: words beyond the table's sides join the line too, and then make the
  // caller reject it, which keeps out prose running past the table.
  for (const Word& w : words) {
    double y = middle(w.rect.y0, w.rect.y1);
    if (y >= nearest->rect.y0 && y <= nearest->rect.y1 && w.rect.y1 <= box.y0 + kSlack) line.push_back(&w);
  }
  std::sort(line.begin(), line.end(), [](const Word* a, const Word* b) { return a->rect.x0 < b->rect.x0; });
  return line;
}

std::optional<size_t> column_holding(const std::vector<std::optional<std::pair<double, double>>>& ranges,
                                     const Rect& r) {
  for (size_t k = 0; k < ranges.size(); ++k)
    if (ranges[k] && r.x0 >= ranges[k]->first - kSlack && r.x1 <= ranges[k]->second + kSlack) return k;
  return std::nullopt;
}

std::optional<TableHeader> heading_above(const FoundTable& table, const std::vector<Word>& words) {
  std::vector<const Word*> line = line_above(table.bbox, words);
  auto ranges = column_ranges(table);
  if (line.empty()) return std::nullopt;
  double height = 0, bottom = -INFINITY;
  for (const Word* w : line) height = std::max(height, w->rect.height()), bottom = std::max(bottom, w->rect.y1);
  // With words 10 high, a gap of up to 15 is accepted.
  if (table.bbox.y0 - bottom > kHeadingGap * height) return std::nullopt;
  TableHeader header;
  header.names.resize(size_t(table.columns));
  std::vector<bool> hit(size_t(table.columns), false);
  for (const Word* w : line) {
    auto column = column_holding(ranges, w->rect);
    if (!column) return std::nullopt;
    hit[*column] = true;
    std::string& name = header.names[*column];
    if (!name.empty()) name += ' ';
    name += w->text;
  }
  size_t filled = size_t(std::count(hit.begin(), hit.end(), true));
  // At least two columns and at least half must be named: of five columns, two are too few and
  // three are enough.
  if (filled < 2 || 2 * filled < size_t(table.columns)) return std::nullopt;
  header.external = true;
  return header;
}

}  // namespace

TableHeader find_header(const FoundTable& table, const std::vector<Word>& words) {
  if (auto above = heading_above(table, words)) return *above;
  TableHeader header;
  if (table.rows.empty()) return header;
  // A missing cell still adds an empty name, so names stay in step with the row's slots.
  for (const auto& cell : table.rows.front()) header.names.push_back(cell ? cell_text(words, *cell) : "");
  return header;
}

}  // namespace oz::tables
