// Finding annotations and form fields on a page again by their object number (xref).
#pragma once

#include "document/mupdf/mu_handles.h"
#include "document/mupdf/page_frame.h"

namespace oz {

int annot_xref(pdf_annot* annot);

// Null when no annotation (links and widgets aside) or widget of that xref is on the page.
pdf_annot* find_annot(pdf_page* page, int xref);
pdf_annot* find_widget(pdf_page* page, int xref);

// The annotation's box and the page's frame, in unrotated page space.
Rect annot_page_rect(pdf_annot* annot, const PageFrame& frame);

}  // namespace oz
