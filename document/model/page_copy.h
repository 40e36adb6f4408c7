// Copies a page with its annotations from one document to another (MuPDF's page graft
// leaves annotations out).
#pragma once

#include "document/mupdf/mu_handles.h"

namespace oz {

// Inserts a copy of src's page `from` into dst so that it becomes page `at` (-1: at the end).
// Its contents, resources and annotations become objects of dst; references back into src's
// page tree (/P, /Parent, /Popup, /IRT, internal destinations) are not followed. Widgets become
// top-level fields of dst's form. src and dst must be different documents; pages copied with
// one map share the objects they both use.
void copy_page(pdf_graft_map* map, pdf_document* dst, int at, pdf_document* src, int from);

}  // namespace oz
