// Looking up, changing and deleting annotations already on a page.
#pragma once

#include <string>

#include "document/model/pdf_model.h"

namespace oz {

// The xref of the first annotation (or form field) whose box holds the page point; 0 for none.
// The page stays held.
int annot_at(PdfModel& model, int i, Point at);
int widget_at(PdfModel& model, int i, Point at);

// One undo step each; an annotation that is gone changes nothing more (false).
bool delete_annot(PdfModel& model, int i, int xref);
bool set_annot_text(PdfModel& model, int i, int xref, const std::string& text);

// Changes without a snapshot of their own, for callers that take it; each rebuilds the look.
void shift_annot(pdf_annot* annot, const PageFrame& frame, Point page_delta);
void place_annot(pdf_annot* annot, const PageFrame& frame, Rect page_rect);
void set_annot_hidden(pdf_annot* annot, bool hidden);
bool annot_hidden(pdf_annot* annot);

}  // namespace oz
