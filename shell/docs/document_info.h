// The record that describes the current tab's document.
#pragma once

#include "base/record.h"

namespace oz {

class Bridge;

// DocumentInfo of the current tab; the caller holds the bridge lock.
// Fails with "No document is open." when the tab has none.
Record document_info(Bridge& bridge);

}  // namespace oz
