// The pictures of a PDF replaced by smaller JPEGs of themselves.
#pragma once

#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

// From the image dictionary and a JPEG's header alone, no decoding: false for stencil masks,
// colour-key masks, pictures with transparency in their own data, one-bit pictures (a grey
// JPEG of them only grows and blurs their text), and JPEGs that already fit max_px by max_px
// at no more than `quality`.
bool may_shrink(pdf_obj* image, int quality, int max_px);

// Decodes the pictures on worker threads, shrinks each to fit max_px by max_px, and writes it
// back as a JPEG (RGB, or grey when it was grey). Answers how many were replaced; a picture
// that fails at any step stays as it was. A picture's soft mask or mask image stays a separate
// object, untouched.
int recode_pictures(pdf_document* doc, const std::vector<pdf_obj*>& pictures, int quality, int max_px);

}  // namespace oz
