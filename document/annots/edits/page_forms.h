// Placing a form XObject on a page: the page gets resources of its own (shared ones stay as
// they are for the other pages) holding the form under a name it doesn't use yet.
#pragma once

#include "document/mupdf/mu_handles.h"

namespace oz {

// Runs inside mu_try; writes the name into `name` (`prefix`, then `prefix`1, 2, ...).
void place_form(fz_context* ctx, pdf_document* doc, pdf_obj* page, pdf_obj* form, const char* prefix, char* name,
                size_t size);

}  // namespace oz
