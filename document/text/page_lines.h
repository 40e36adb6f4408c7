// A page's printed lines in reading order, for finding labels and details in them: blocks by
// their top, then their left edge, MuPDF's order kept inside a block.
#pragma once

#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"
#include "document/mupdf/page_frame.h"

namespace oz {

struct LineWord {
  size_t start = 0, end = 0;  // byte span in the line's text
  Rect rect;                  // unrotated page space
};

struct PageLine {
  std::string text;  // the words joined by single spaces
  std::vector<LineWord> words;
};

std::vector<PageLine> page_lines(pdf_page* page, bool with_annots = false, bool with_widgets = false);

}  // namespace oz
