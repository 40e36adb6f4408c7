// Setting a key reached through a path of keys, walking real objects (dictionaries written
// inside another object are changed where they are).
#pragma once

#include <mupdf/pdf.h>

#include <string>
#include <vector>

namespace oz {

inline constexpr const char* SWAP_REFUSED = "This picture is stored in a way that can't be swapped.";

// Follows every key but the last from `holder` and sets the last, which must be there
// already, to a reference to object `value`. UserError SWAP_REFUSED otherwise.
void set_ref(pdf_document* doc, pdf_obj* holder, const std::vector<std::string>& keys, int value);

// Gives the page its own /Resources and /XObject dictionaries when they are inherited or
// shared objects, so a change to them is this page's alone.
void own_page_resources(pdf_document* doc, pdf_obj* page);

}  // namespace oz
