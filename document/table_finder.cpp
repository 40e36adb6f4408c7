#include "document/table_finder.h"

#include <algorithm>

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

}  // namespace

std::vector<FoundTable> find_tables(pdf_page* page) { return find_tables(page, page_words(read_page_text(page))); }

std::vector<FoundTable> find_tables(pdf_page* page, const std::vector<Word>& words) {
  tables::Edges edges = tables::tidy(tables::collect_segments(page));
  std::vector<FoundTable> found = tables::ruled_tables(edges);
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

}  // namespace oz
