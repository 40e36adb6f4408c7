// Filling form fields: one undo step each; form scripts never run.
#pragma once

#include "document/model/pdf_model.h"
#include "base/record.h"

namespace oz {

// A check box or radio button takes its own on state for a true value and Off otherwise;
// any other field takes the value as text, and an empty or null value clears it.
// A field that is not on the page: "Form field not found." before any change.
void set_widget(PdfModel& model, int i, int xref, const Record& value);

// A text or choice field's value as text, its look updated, in the caller's undo step.
void write_widget_text(pdf_annot* widget, const std::string& text);

// Whether a value counts as ticking a box (true, a non-zero number, a text other than "" and "Off").
bool ticks(const Record& value);

}  // namespace oz
