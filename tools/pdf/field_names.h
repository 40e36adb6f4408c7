// Form fields of pages copied from several files: copies of one form would share their
// names, and so their values, in the joined file.
#pragma once

#include "document/mupdf/mu_handles.h"

namespace oz {

// Widgets on dst's pages [from, end) named like a widget of an earlier page are renamed
// "name (2)", "name (3)"..., every widget of one name the same way.
void rename_clashing_fields(pdf_document* dst, int from, int end);

}  // namespace oz
