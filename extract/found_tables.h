// Tables as printed on a PDF's pages, found on this computer by the table finder, with their
// cells rebuilt from the page's words and a table that runs on to the next page joined.
#pragma once

#include <cstdint>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

typedef struct pdf_page pdf_page;

namespace oz {
class Bridge;
class PdfModel;
}  // namespace oz

namespace oz::extract {

struct FoundRow {
  std::vector<std::string> cells;
  int page = 0;  // from 1
};

// Where a cell's text stands across the page: the middle of its words, and each word (for a
// cell the page read over two columns of the table it carries on).
struct PlacedWord {
  std::string text;
  double x0 = 0, x1 = 0, height = 0;
};
struct CellPlace {
  double middle = NAN;
  std::vector<PlacedWord> words = {};
};

struct TableOnPage {
  std::vector<std::string> names;  // one per column; empty where the page gives none
  std::vector<std::vector<std::string>> rows;
  // The columns' bounds across the page, left to right, and where each cell of `rows` stands;
  // none when not known.
  std::vector<double> edges = {};
  std::vector<std::pair<double, double>> reach = {};  // how far each column's cells reach
  std::vector<std::vector<CellPlace>> places = {};
  std::vector<CellPlace> name_places = {};  // where the names stand, when a row of the page gave them
  bool runs_on = true;  // nothing but a page number below it: it may go on on the next page
  // The lines at the top of the page above its first table (which names no columns), a row each
  // with a cell per phrase: what a table of the page before may carry on with there.
  bool top_lines = false;
  struct LineAt {
    double y0 = 0, y1 = 0, height = 0;
  };
  std::vector<LineAt> lines = {};
  double table_below = INFINITY;  // where the page's first table starts below them
};

// One page's tables before joining; kept per page, so that pages read later join the same way.
using PageTables = std::map<int, std::vector<TableOnPage>>;  // by 0-based page

struct FoundTable {
  std::string label;  // "Table 2 · pages 4-5"
  int first = 0, last = 0;  // pages, from 1
  std::vector<std::string> columns;
  std::vector<FoundRow> rows;
  // its first page's columns, as TableOnPage has them
  std::vector<double> edges = {};
  std::vector<std::pair<double, double>> reach = {};
  bool runs_on = true;  // as its last page's part
  double text_height = 0;  // of its first page's cells
};

// The tables of one page (none for a page of too little text), and whether its text looks
// tabular. Throws what the finder throws.
std::vector<TableOnPage> page_tables(pdf_page* page, bool* looks_tabular = nullptr);

// The pages' tables joined across pages and labelled, in page order.
std::vector<FoundTable> join_tables(const PageTables& pages);

struct PagesRead {
  PageTables tables;
  std::map<int, bool> tabular;  // every page read, and whether its text looks tabular
};

// The model's pages (0-based; none: every page) read one at a time under the bridge lock, so
// other calls go on between pages. A page the finder fails on is logged and left out.
PagesRead read_tables(Bridge& bridge, const std::shared_ptr<PdfModel>& model, std::optional<std::vector<int>> pages);

std::vector<FoundTable> find_tables(Bridge& bridge, const std::shared_ptr<PdfModel>& model,
                                    std::optional<std::vector<int>> pages = std::nullopt);

// What a tab keeps of the pages it has read, valid for the same model at the same change.
struct TableCache : PagesRead {
  std::weak_ptr<PdfModel> model;
  uint64_t serial = 0;
};

// The current tab's cache when it still fits its document; call under the bridge lock.
std::shared_ptr<TableCache> valid_cache(Bridge& bridge);

// The tables of the pages (0-based) whose text looks tabular, joined as reading every page joins
// them, with their rows on those pages only; the same whatever the cache held.
std::vector<FoundTable> finder_tables(Bridge& bridge, const std::vector<int>& pages);

// The tables of the first `most` pages whose plain text looks tabular, as finder_tables gives
// them; what was read is kept in the tab's cache.
struct TablesSeen {
  std::vector<FoundTable> tables;
  std::vector<int> pages;  // 0-based, those looked at
};
TablesSeen first_tabular_tables(Bridge& bridge, size_t most);

// Each table as a result of the template "table".
Record table_results(const std::vector<FoundTable>& tables);

// The page call: every table of the current document as results, with the status line.
Record extract_tables(Bridge& bridge);

}  // namespace oz::extract
