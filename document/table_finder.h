// Tables on a PDF page with real text, found from the page's geometry: ruled lines where the
// page draws them, else words that line up in columns. Positions are in unrotated page space,
// as page_words gives them, so callers rebuild each cell's text from the page's words.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"
#include "document/mupdf/page_frame.h"
#include "document/tables/segments.h"
#include "document/text/page_text.h"

namespace oz {

// The page draws too much (a map, a chart of many lines) to be looked at for tables.
struct TableFinderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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

// The same with the page's words already read (page_words of read_page_text), for callers
// that rebuild the cells' text from them anyway.
std::vector<FoundTable> find_tables(pdf_page* page, const std::vector<Word>& words);

// A page read for the finder and its callers in one run of its contents: the plain text that
// page_plain_text gives, the words of read_page_text and the lines the page draws.
struct TablePage {
  std::string plain_text;
  std::vector<Word> words;
  tables::SegmentsRead lines;
};

// Throws MuError on MuPDF failures.
TablePage read_table_page(pdf_page* page);

// The same tables as find_tables(page, page.words); throws what it throws.
std::vector<FoundTable> find_tables(const TablePage& page);

}  // namespace oz
