// An independent copy of an open document, for writes that change the document they run on.
#pragma once

#include "document/mupdf/mu_handles.h"

namespace oz {

// The objects reachable from the trailer (its Root, Info and ID), copied in memory under
// their own numbers, streams as they are stored (decrypted, filters kept). The copy is not
// encrypted. Unreadable objects become null, unreadable streams empty.
DocPtr twin_of(pdf_document* doc);

}  // namespace oz
