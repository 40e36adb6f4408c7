// A final copy's pages: every shown annotation and form box drawn into the page content as
// it looks, then the annotations (links excepted), the form and every answer in it dropped,
// so nothing typed into a box survives behind its picture.
#pragma once

#include "document/mupdf/mu_handles.h"

namespace oz {

void bake_annotations(pdf_document* doc);

}  // namespace oz
