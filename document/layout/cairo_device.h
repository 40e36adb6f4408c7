// A MuPDF device that draws onto a cairo context in page space (points, y down): text as
// glyphs with the letters of each shaped cluster, paths, pictures and clips.
#pragma once

#include <cairo.h>
#include <mupdf/fitz.h>

#include "document/layout/cairo_faces.h"

namespace oz::layout {

// The device draws on `cr` through `faces`; both must outlive it. Dropped with fz_drop_device.
fz_device* new_cairo_device(fz_context* ctx, cairo_t* cr, CairoFaces& faces);

}  // namespace oz::layout
