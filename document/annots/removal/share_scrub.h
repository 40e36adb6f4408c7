// Takes out of a copy what would leave with it unseen: attached and embedded files, scripts
// that run on opening or on an action, and page thumbnails (which still show what was
// blacked out).
#pragma once

#include "document/mupdf/mu_handles.h"

namespace oz {

void scrub_for_sharing(pdf_document* doc);

}  // namespace oz
