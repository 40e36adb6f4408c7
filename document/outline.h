// The PDF's own contents list, in order, with where each entry points.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oz {

class PdfModel;

struct OutlineEntry {
  int level = 1;
  std::string title;        // trimmed; "(untitled)" when empty
  std::optional<int> page;  // page index, when it lies in the document
  std::optional<double> y;  // display points on that page, for a point inside the document
};

std::vector<OutlineEntry> read_outline(const PdfModel& model);

}  // namespace oz
