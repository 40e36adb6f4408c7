// The application's one document-memory store, over the data folder's "docs" folder.
#pragma once

#include "document/stores/docmemory.h"

namespace oz {

// Made on first use. One store per folder in the process, so every writer of a document's
// files shares one lock (the data folder follows HOME, which the tests change).
DocMemory& memory_store();

}  // namespace oz
