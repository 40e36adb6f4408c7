// Erases the letters whose boxes meet given rectangles from a page's contents, and nothing
// else: no fill is painted, pictures, drawings, links and annotations stay.
#pragma once

#include <vector>

#include "document/mupdf/mu_handles.h"
#include "document/mupdf/page_frame.h"

namespace oz {

// Rectangles in page space. A letter goes when its box, shrunk by a tenth on each side (as
// MuPDF's redaction does), meets one of them. Answers how many letters went.
int erase_letters(pdf_page* page, const std::vector<Rect>& areas);

}  // namespace oz
