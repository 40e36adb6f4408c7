// Overlap of MuPDF rectangles, shared by the content filters that cut areas out of a page.
#pragma once

#include <mupdf/fitz.h>

namespace oz {

// Rectangles that only touch at an edge do not meet.
inline bool meets(fz_rect a, fz_rect b) { return !fz_is_empty_rect(fz_intersect_rect(a, b)); }

}  // namespace oz
