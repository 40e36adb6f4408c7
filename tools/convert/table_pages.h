// The tables of a words-only copy laid out for its pages: columns as wide as their words
// want, the type smaller and the page turned before any word is broken, and columns too
// many for a page at a readable size split into bands, each repeating the first column.
#pragma once

#include <vector>

#include "document/layout/text_table.h"
#include "tools/convert/text_body.h"

namespace oz {

struct PagedTable {
  layout::TableLook look;
  std::vector<layout::LaidTable> bands;  // placed one after another, each with every row
  float font = 0;                        // in points
};

struct TablePages {
  bool landscape = false;  // every page turned, as some table wants it
  std::vector<PagedTable> tables;
};

// The text area of a portrait page; a landscape one is it turned.
struct TextArea {
  float width, height;
};

TablePages lay_out_tables(const std::vector<const TableRows*>& tables, const TextArea& portrait);

}  // namespace oz
