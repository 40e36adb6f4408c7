// Rebuilding an annotation's appearance after every change, covering MuPDF 1.21's gaps.
#pragma once

#include "document/mupdf/mu_handles.h"

namespace oz {

// Text boxes in the built-in faces get our own appearance; stamps carrying our picture keep
// it (MuPDF would redraw a stamp as a standard one); every other kind is redrawn by MuPDF.
void refresh_look(pdf_annot* annot);

// The stamp /Name of our pictures, marks and signatures: never one of the standard stamps.
bool is_picture_stamp(pdf_annot* annot);

}  // namespace oz
