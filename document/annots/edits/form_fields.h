// Reading and filling form fields: filling is one undo step each; form scripts never run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/model/pdf_model.h"
#include "base/record.h"

namespace oz {

// "text", "check", "radio", "combo", "list", "signature", "button"; empty for others.
std::string field_kind(int widget_type);

// One widget of a page as its field gives it.
struct FormField {
  int xref = 0;
  std::string kind;   // as field_kind names it
  std::string name;   // the field's label (/TU), else its full name
  std::string value;  // as MuPDF reads it; of a check box or radio button, its own state ("Off": unticked)
  bool has_value = false;              // a /V that is not null (a signed signature field)
  std::vector<std::string> choices;    // combo and list fields
  Rect box;                            // page space
  int flags = 0;                       // /Ff
  float size = 0;                      // text size of the default appearance (0: automatic)
  int max_len = 0;                     // text fields
};

// The page's widgets of a known kind, in the page's order.
std::vector<FormField> page_fields(pdf_page* page);

// A check box or radio button takes its own on state for a true value and Off otherwise;
// any other field takes the value as text, and an empty or null value clears it.
// A field that is not on the page: "Form field not found." before any change.
void set_widget(PdfModel& model, int i, int xref, const Record& value);

// The value a choice box stores for `value`: a shown choice as its export value. A combo box
// people can't type in takes one of its choices only: none for any other value.
std::optional<std::string> choice_value(pdf_annot* widget, const std::string& value);

// A choice box's options as shown (`exportval` 0) or as stored (1); a missing one is empty.
std::vector<std::string> choice_options(pdf_annot* widget, int exportval);

class SharedBoxFace;

// A text or choice field's value as text, its look updated, in the caller's undo step; letters
// Helvetica lacks are drawn in the shared face when given.
void write_widget_text(pdf_annot* widget, const std::string& text, SharedBoxFace* shared = nullptr);

// Whether a value counts as ticking a box (true, a non-zero number, a text other than "" and "Off").
bool ticks(const Record& value);

}  // namespace oz
