#include "document/layout/text_table.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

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

bool is_close(float a, float b) { return std::fabs(a - b) < 0.01f; }

// The ink widths of cells that are one line each, from one story of them all laid out a line
// at a time; none when a cell may take more lines or the story doesn't come out a line a cell.
std::optional<std::vector<float>> one_line_widths(const std::vector<const std::string*>& cells, const TableLook& look) {
  constexpr float WIDE = 20000;
  std::string html;
  for (const std::string* cell : cells) {
    if (cell->find("<br") != std::string::npos) return std::nullopt;
    html += *cell;
  }
  StoryPtr story = new_story(html, look.cell_css, look.cell_attributes);
  Placed all = place_story(story.get(), WIDE, WIDE);  // placed again below, a line at a time
  float line = all.height / float(cells.size());
  if (all.more || line <= 0) return std::nullopt;
  std::vector<float> widths;
  bool more = true;
  while (more && widths.size() < cells.size()) {
    fz_rect ink = fz_empty_rect, filled = fz_empty_rect;
    mu_try([&](fz_context* ctx) noexcept {
      more = fz_place_story(ctx, story.get(), fz_make_rect(0, 0, WIDE, line * 1.5f), &filled) != 0;
      fz_device* dev = fz_new_bbox_device(ctx, &ink);
      fz_try(ctx) {
        fz_draw_story(ctx, story.get(), dev, fz_identity);
        fz_close_device(ctx, dev);
      }
      fz_always(ctx) fz_drop_device(ctx, dev);
      fz_catch(ctx) fz_rethrow(ctx);
    });
    if (fz_is_empty_rect(filled) || !is_close(filled.y1 - filled.y0, line)) return std::nullopt;
    widths.push_back(fz_is_empty_rect(ink) ? 0 : ink.x1 - ink.x0);
  }
  if (more || widths.size() != cells.size()) return std::nullopt;
  return widths;
}

// The width each non-empty cell's ink wants, in the cells' order.
std::vector<float> ink_widths(const std::vector<const std::string*>& cells, const TableLook& look) {
  if (cells.empty()) return {};
  if (auto widths = one_line_widths(cells, look)) return *widths;
  std::vector<float> widths;
  for (const std::string* cell : cells) widths.push_back(ink_width(new_story(*cell, look.cell_css, look.cell_attributes).get()));
  return widths;
}

}  // namespace

LaidTable lay_table(const TextTable& table, const TableLook& look, float width, float most_height) {
  size_t n = 0;
  for (const auto& row : table.cells) n = std::max(n, row.size());
  LaidTable laid;
  if (n == 0) return laid;
  auto cell_of = [&](size_t r, size_t c) -> const std::string* {
    return c < table.cells[r].size() && !table.cells[r][c].empty() ? &table.cells[r][c] : nullptr;
  };
  std::vector<const std::string*> filled;
  for (size_t r = 0; r < table.cells.size(); ++r)
    for (size_t c = 0; c < n; ++c)
      if (const std::string* cell = cell_of(r, c)) filled.push_back(cell);
  std::vector<float> inks = ink_widths(filled, look);
  std::vector<float> wanted(n, 0);
  size_t k = 0;
  for (size_t r = 0; r < table.cells.size(); ++r)
    for (size_t c = 0; c < n; ++c)
      if (cell_of(r, c)) wanted[c] = std::max(wanted[c], inks[k++] + 1 + 2 * look.pad_x);  // a point to spare against rounding
  laid.columns = column_widths(wanted, width);
  for (size_t r = 0; r < table.cells.size(); ++r) {
    TableRow row;
    float highest = 0;
    for (size_t c = 0; c < n; ++c) {
      const std::string* cell = cell_of(r, c);
      row.cells.push_back(cell ? new_story(*cell, look.cell_css, look.cell_attributes) : nullptr);
      if (!cell) continue;
      float inner = std::max(1.0f, laid.columns[c] - 2 * look.pad_x);
      highest = std::max(highest, place_story(row.cells[c].get(), inner, std::max(1.0f, most_height - 2 * look.pad_y)).height);
    }
    row.height = highest + 2 * look.pad_y;
    laid.rows.push_back(std::move(row));
  }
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

void draw_rows(fz_device* dev, const LaidTable& table, bool rtl, const TableLook& look, size_t from, size_t to,
               float left, float top) {
  if (from >= to) return;
  size_t n = table.columns.size();
  float width = std::accumulate(table.columns.begin(), table.columns.end(), 0.0f);
  // Each column's left edge; right to left the first column is on the right.
  std::vector<float> x(n);
  float at = left;
  for (size_t c = 0; c < n; ++c) {
    size_t col = rtl ? n - 1 - c : c;
    x[col] = at;
    at += table.columns[col];
  }
  std::vector<fz_rect> lines;
  float y = top;
  for (size_t r = from; r < to; ++r) {
    const TableRow& row = table.rows[r];
    for (size_t c = 0; c < n; ++c) {
      fz_story* story = row.cells[c].get();
      if (!story) continue;
      fz_matrix ctm = fz_translate(x[c] + look.pad_x, y + look.pad_y);
      mu_try([&](fz_context* ctx) noexcept { fz_draw_story(ctx, story, dev, ctm); });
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
