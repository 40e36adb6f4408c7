// Tables on a PDF page with real text, found from the page's geometry: ruled lines where the
// page draws them, else words that line up in columns. Positions are in unrotated page space,
// as page_words gives them, so callers rebuild each cell's text from the page's words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"
#include "document/mupdf/page_frame.h"

namespace oz {

struct TableHeader {
  std::vector<std::string> names;  // one per column
  bool external = false;           // the header row lies above the table's box
};

struct FoundTable {
  Rect bbox;
  int columns = 0;
  // Row by row, one entry per column; empty where a merged cell covers the spot.
  std::vector<std::vector<std::optional<Rect>>> rows;
  TableHeader header;
};

// Throws MuError on MuPDF failures and TableFinderError when the page draws too much to look at.
std::vector<FoundTable> find_tables(pdf_page* page);

}  // namespace oz
