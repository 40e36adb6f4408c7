// The PDF's own contents list, in order, with where each entry points.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <mupdf/pdf.h>

namespace oz {

class PdfModel;

struct OutlineEntry {
  int level = 1;
  std::string title;        // trimmed; "(untitled)" when empty
  std::optional<int> page;  // page index, when it lies in the document
  std::optional<double> y;  // display points on that page, for a point inside the document
};

// Entry by entry: one whose target can't be read has no page and no point.
std::vector<OutlineEntry> read_outline(const PdfModel& model);

// Entries whose target page is no longer in the page tree (after deleting pages) lose
// their target, keeping their title and children. Answers how many.
int drop_targets_off_the_pages(pdf_document* doc);

}  // namespace oz
