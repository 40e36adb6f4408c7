// Saving a changed document as its own file with the changes appended as one update, for
// changes that only add: the file's bytes stay as they are, and so its object streams and
// its signatures with them.
#pragma once

#include <string>
#include <string_view>

#include "document/mupdf/mu_handles.h"

namespace oz {

// The bytes `doc` was opened from.
std::string opened_bytes(pdf_document* doc);

// True when the changes made to `doc` since `base` (the same bytes opened apart, with the same
// password) take nothing out: no object of the file is freed or rewritten as a stream, none
// loses a string or a reference it had, and every new object is reached from a changed one.
// Anything else would either leave garbage or keep what was taken out in the older revision.
bool changes_only_add(pdf_document* doc, pdf_document* base);

// `opened` (the bytes of `doc`, which is not encrypted) with the changes of `doc` appended as
// an incremental update written with `options`. The document stays as it was.
std::string with_update_appended(pdf_document* doc, const std::string& opened, pdf_write_options options);

// `file` opened anew, holding as unsaved changes every object of `doc` that isn't the file's:
// `doc` was opened from `file` followed by updates of its own (undo steps), which a save
// writes as one update, so that what the steps between held is not kept. None when `doc`
// lacks an object the file has, or lost its link to the catalogue or the information.
DocPtr changes_over_file(pdf_document* doc, const std::string& file);

// Only the update that would follow the bytes `doc` was opened from, given as `opened` and
// `opened_tail` (one after the other); empty when nothing changed. Also for a document whose
// redactions keep it from incremental saves: the update is for its own copies, never a file
// in place of the redacted one.
std::string update_since_opened(pdf_document* doc, std::string_view opened, std::string_view opened_tail,
                                pdf_write_options options);

}  // namespace oz
