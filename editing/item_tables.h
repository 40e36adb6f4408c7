// The names the page uses for annotation and form-field kinds, and what each kind allows.
#pragma once

#include <string>

#include "document/mupdf/mu_handles.h"

namespace oz {

// "highlight", "box", ..., a stamp by its subject ("signature", "picture", ...), else "stamp";
// a type not in the table by MuPDF's name for it in lower case.
std::string annot_kind(pdf_annot* annot);
// A stamp subject's kind ("Signature" -> "signature", ...), empty for other subjects.
std::string stamp_kind(const std::string& subject);
// A name with a capital first letter, as status sentences start ("Signature added ...").
std::string capitalised(std::string name);
// The table name of the type alone, or empty when the type is not in it.
std::string annot_table_name(enum pdf_annot_type type);

bool is_markup(enum pdf_annot_type type);
bool is_movable(enum pdf_annot_type type);
bool is_text_annot(enum pdf_annot_type type);
bool is_resizable(enum pdf_annot_type type);

}  // namespace oz
