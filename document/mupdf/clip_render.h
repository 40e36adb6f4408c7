// A clip of a page drawn on its own, beside render_page (mu_pdf.h): the page's own content,
// annotations left out, on white.
#pragma once

#include <mupdf/fitz.h>

#include "document/mupdf/mu_handles.h"

namespace oz {

// The content inside `clip` (points as shown), RGB without alpha, `zoom` pixels per point.
PixmapPtr render_clip(pdf_page* page, fz_rect clip, double zoom);

}  // namespace oz
