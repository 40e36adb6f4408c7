// The shell's page calls for starting the page: startup, theme_get, theme_set, look_set.
#pragma once

#include "shell/bridge/call_table.h"
#include "base/record.h"

namespace oz {

class Bridge;

void add_startup_calls(CallTable& calls);

// What the page needs to start: theme, look, recent, start_files, version, dev, name,
// ai_name, openable, mac, carry_on.
Record startup_record(Bridge& bridge);

}  // namespace oz
