// Tables of text laid out by us, as MuPDF 1.21's story lays them out wrongly (equal columns,
// padding ignored, borders doubled, a block in a cell piling every cell into the first):
// the cells placed one by one from one story, columns as wide as their cells want over the
// frame, rows as high as their highest cell, and one grid drawn over them.
#pragma once

#include <mupdf/fitz.h>

#include <string>
#include <vector>

#include "document/layout/story.h"

namespace oz::layout {

struct TableLook {
  std::string cell_css;            // the style sheet of every cell's story
  std::string cell_attributes;     // of each cell's body element (lang="...")
  fz_archive* archive = nullptr;   // the files the style sheet names (fonts), when any
  float pad_x = 4, pad_y = 2;      // inside each cell
  float rule = 0.75;               // the grid's line width
  float rule_rgb[3] = {0.82f, 0.82f, 0.84f};
  float space_above = 2, space_below = 8;
};

struct TextTable {
  std::vector<std::vector<std::string>> cells;  // rows of each cell's inline HTML
  bool rtl = false;                             // first column on the right
};

struct TableRow {
  std::vector<DisplayListPtr> cells;  // drawn at their column's width from their top left; null where a cell is empty
  float height = 0;                   // padding included
};

// Column widths (padding included) over `width`: each column's share follows the width its
// cells want; columns wanting less than an equal share keep what they want.
std::vector<float> column_widths(const std::vector<float>& wanted, float width);

// The rows, each cell placed at its column's width and at most `most_height` high.
struct LaidTable {
  std::vector<float> columns;
  std::vector<TableRow> rows;
  bool rtl = false;
};
// The tables laid out from a few stories of their cells, so their fonts load once for a few tables.
std::vector<LaidTable> lay_tables(const std::vector<TextTable>& tables, const TableLook& look, float width, float most_height);

// Draws rows [from, to) with their top at `top`, left edge `left`, and their grid.
void draw_rows(fz_device* dev, const LaidTable& table, const TableLook& look, size_t from, size_t to, float left, float top);

}  // namespace oz::layout
