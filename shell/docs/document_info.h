// The record that describes the current tab's document.
#pragma once

#include "base/record.h"

namespace oz {

class Bridge;

// DocumentInfo of the current tab; the caller holds the bridge lock.
// Fails with "No document is open." when the tab has none.
Record document_info(Bridge& bridge);

// The same as the open answers it: page 1's size stands for every page, so that a long file
// reads only its first page before its first page is drawn ("sizes_to_come" is set when
// there are others; page_sizes answers them).
Record opened_document_info(Bridge& bridge);

// Every page's size of the current tab's document: {"tab", "pages"}.
Record page_sizes(Bridge& bridge);

}  // namespace oz
