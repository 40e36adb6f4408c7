// Takes vector drawings out from under redaction areas. MuPDF's content filter has no path
// callback, so this is a processor of our own between the interpreter and the content writer.
#pragma once

#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

// Rewrites the page's own content stream (areas in PDF user space): a plain rectangle fill
// keeps its part outside the areas, a stroke of straight lines is split where it meets an
// area grown by half its line width, and any other painted path or shading that meets an
// area goes whole. Clip paths and the drawings inside form XObjects are left as they stand.
void cut_drawings(pdf_page* page, const std::vector<fz_rect>& areas);

}  // namespace oz
