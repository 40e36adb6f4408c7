// One picture of a PDF replaced by a smaller JPEG of itself.
#pragma once

#include "document/mupdf/mu_handles.h"

namespace oz {

// Decodes the image object, shrinks it to fit max_px by max_px, and writes it back as a
// JPEG (RGB, or grey when it was grey). False, with the picture untouched, for stencil
// masks, colour-key masks, pictures with transparency in their own data, and pictures that
// fail at any step.
bool recode_picture(pdf_document* doc, pdf_obj* image, int quality, int max_px);

}  // namespace oz
