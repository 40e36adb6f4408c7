// What a page's picture depends on, in a few bytes: two pages with the same fingerprint
// draw the same, so the page list draws again only the pages an action changed.
#pragma once

#include <string>

#include "document/mupdf/mu_handles.h"

namespace oz::editor {

// An MD5 over the page's entries (its place in the page tree left out), its inherited boxes
// and rotation, its resources, the raw bytes of its contents and of its annotations' looks.
std::string page_fingerprint(pdf_document* doc, int i);

}  // namespace oz::editor
