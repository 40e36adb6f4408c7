#include "document/layout/text_table.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "document/layout/piece_story.h"

namespace oz::layout {

std::vector<float> column_widths(const std::vector<float>& wanted, float width) {
  size_t n = wanted.size();
  std::vector<float> out(n, n ? width / float(n) : 0);
  float total = std::accumulate(wanted.begin(), wanted.end(), 0.0f);
  if (n == 0 || total <= 0) return out;
  if (total <= width) {
    for (size_t c = 0; c < n; ++c) out[c] = wanted[c] + (width - total) * wanted[c] / total;
    return out;
  }
  // Too wide: narrow columns keep their width, the wide ones share the rest by what they want.
  float fair = width / float(n), left = width, wide_total = 0;
  for (size_t c = 0; c < n; ++c) {
    if (wanted[c] <= fair) {
      out[c] = wanted[c];
      left -= wanted[c];
    } else {
      wide_total += wanted[c];
    }
  }
  for (size_t c = 0; c < n; ++c)
    if (wanted[c] > fair) out[c] = left * wanted[c] / wide_total;
  return out;
}

namespace {

// The width each piece's ink wants, with room to spare across.
std::vector<float> ink_widths(PieceStory& pieces) {
  constexpr float WIDE = 20000;
  std::vector<float> widths;
  for (size_t k = 0; k < pieces.size(); ++k) {
    pieces.place_next(WIDE);
    widths.push_back(pieces.ink_width());
  }
  pieces.restart();
  return widths;
}

// The next cell `inner` wide, at most `most` high: how high it is and what it draws. A cell
// taller than that is cut to what fits, in a story of its own.
std::pair<float, DisplayListPtr> next_cell(PieceStory& pieces, const std::string& cell, const TableLook& look, float inner,
                                           float most) {
  float height = pieces.place_next(inner);
  if (height <= most) return {height, pieces.drawing()};
  StoryPtr own = new_story(cell, look.cell_css, look.cell_attributes, look.archive);
  height = place_story(own.get(), inner, most).height;
  return {height, placed_drawing(own.get())};
}

}  // namespace

namespace {

size_t columns_of(const TextTable& table) {
  size_t n = 0;
  for (const auto& row : table.cells) n = std::max(n, row.size());
  return n;
}

const std::string* cell_of(const TextTable& table, size_t r, size_t c) {
  return c < table.cells[r].size() && !table.cells[r][c].empty() ? &table.cells[r][c] : nullptr;
}

// The table's column widths from its cells' ink widths, the next in `inks` from `k` on.
std::vector<float> table_columns(const TextTable& table, const TableLook& look, float width, const std::vector<float>& inks,
                                 size_t& k) {
  size_t n = columns_of(table);
  std::vector<float> wanted(n, 0);
  for (size_t r = 0; r < table.cells.size(); ++r)
    for (size_t c = 0; c < n; ++c)
      if (cell_of(table, r, c)) wanted[c] = std::max(wanted[c], inks[k++] + 1 + 2 * look.pad_x);  // a point to spare against rounding
  return column_widths(wanted, width);
}

std::vector<TableRow> table_rows(const TextTable& table, const std::vector<float>& columns, PieceStory& pieces,
                                 const TableLook& look, float most) {
  std::vector<TableRow> rows;
  for (size_t r = 0; r < table.cells.size(); ++r) {
    TableRow row;
    float highest = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
      const std::string* cell = cell_of(table, r, c);
      if (!cell) {
        row.cells.emplace_back();
        continue;
      }
      auto [height, drawing] = next_cell(pieces, *cell, look, std::max(1.0f, columns[c] - 2 * look.pad_x), most);
      row.cells.push_back(std::move(drawing));
      highest = std::max(highest, height);
    }
    row.height = highest + 2 * look.pad_y;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

namespace {

// A story goes over every piece before the one it places: a group of tables shares one only
// while it holds no more than these cells.
constexpr size_t CELLS_A_STORY = 48;

std::vector<const std::string*> filled_cells(const TextTable& table) {
  std::vector<const std::string*> filled;
  for (size_t r = 0; r < table.cells.size(); ++r)
    for (size_t c = 0; c < columns_of(table); ++c)
      if (const std::string* cell = cell_of(table, r, c)) filled.push_back(cell);
  return filled;
}

// Tables [from, to) laid out into `laid` from one story of their cells.
void lay_group(const std::vector<TextTable>& tables, size_t from, size_t to, const std::vector<const std::string*>& cells,
               const TableLook& look, float width, float most, std::vector<LaidTable>& laid) {
  PieceStory pieces(cells, look.cell_css, look.cell_attributes, look.archive);
  std::vector<float> inks = ink_widths(pieces);
  size_t k = 0;
  for (size_t t = from; t < to; ++t)
    if (columns_of(tables[t]) > 0) laid[t].columns = table_columns(tables[t], look, width, inks, k);
  for (size_t t = from; t < to; ++t)
    if (!laid[t].columns.empty()) laid[t].rows = table_rows(tables[t], laid[t].columns, pieces, look, most);
}

}  // namespace

std::vector<LaidTable> lay_tables(const std::vector<TextTable>& tables, const TableLook& look, float width, float most_height) {
  std::vector<LaidTable> laid(tables.size());
  for (size_t t = 0; t < tables.size(); ++t) laid[t].rtl = tables[t].rtl;
  float most = std::max(1.0f, most_height - 2 * look.pad_y);
  size_t from = 0;
  std::vector<const std::string*> cells;
  for (size_t t = 0; t < tables.size(); ++t) {
    std::vector<const std::string*> own = filled_cells(tables[t]);
    if (!cells.empty() && cells.size() + own.size() > CELLS_A_STORY) {
      lay_group(tables, from, t, cells, look, width, most, laid);
      from = t;
      cells.clear();
    }
    cells.insert(cells.end(), own.begin(), own.end());
  }
  lay_group(tables, from, tables.size(), cells, look, width, most, laid);
  return laid;
}

namespace {

void stroke_lines(fz_context* ctx, fz_device* dev, const std::vector<fz_rect>& lines, const TableLook& look) {
  fz_path* path = fz_new_path(ctx);
  fz_stroke_state* stroke = nullptr;
  fz_var(stroke);
  fz_try(ctx) {
    for (const fz_rect& l : lines) {
      fz_moveto(ctx, path, l.x0, l.y0);
      fz_lineto(ctx, path, l.x1, l.y1);
    }
    stroke = fz_new_stroke_state(ctx);
    stroke->linewidth = look.rule;
    fz_stroke_path(ctx, dev, path, stroke, fz_identity, fz_device_rgb(ctx), look.rule_rgb, 1, fz_default_color_params);
  }
  fz_always(ctx) {
    fz_drop_stroke_state(ctx, stroke);
    fz_drop_path(ctx, path);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

}  // namespace

void draw_rows(fz_device* dev, const LaidTable& table, const TableLook& look, size_t from, size_t to, float left, float top) {
  if (from >= to) return;
  size_t n = table.columns.size();
  float width = std::accumulate(table.columns.begin(), table.columns.end(), 0.0f);
  // Each column's left edge; right to left the first column is on the right.
  std::vector<float> x(n);
  float at = left;
  for (size_t c = 0; c < n; ++c) {
    size_t col = table.rtl ? n - 1 - c : c;
    x[col] = at;
    at += table.columns[col];
  }
  std::vector<fz_rect> lines;
  float y = top;
  for (size_t r = from; r < to; ++r) {
    const TableRow& row = table.rows[r];
    for (size_t c = 0; c < n; ++c) {
      fz_display_list* drawing = row.cells[c].get();
      if (!drawing) continue;
      fz_matrix ctm = fz_translate(x[c] + look.pad_x, y + look.pad_y);
      mu_try([&](fz_context* ctx) noexcept { fz_run_display_list(ctx, drawing, dev, ctm, fz_infinite_rect, nullptr); });
    }
    lines.push_back(fz_make_rect(left, y, left + width, y));
    for (size_t c = 0; c <= n; ++c) {
      float edge = c < n ? x[c] : left + width;
      lines.push_back(fz_make_rect(edge, y, edge, y + row.height));
    }
    y += row.height;
  }
  lines.push_back(fz_make_rect(left, y, left + width, y));
  mu_try([&](fz_context* ctx) noexcept { stroke_lines(ctx, dev, lines, look); });
}

}  // namespace oz::layout
