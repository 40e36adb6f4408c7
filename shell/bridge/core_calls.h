// The core's own page calls: the tab calls and the document calls.
#pragma once

#include "shell/bridge/call_table.h"

namespace oz {

void add_core_calls(CallTable& calls);

}  // namespace oz
