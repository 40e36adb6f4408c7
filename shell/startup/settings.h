// settings.json in the data folder: one JSON object that several parts read, change
// and write whole, from several threads.
#pragma once

#include <functional>

#include "base/record.h"

namespace oz {

// The settings object; {} when the file is missing or can't be read or parsed.
Record load_settings();

// One read-change-write cycle: cycles never overlap, so no writer's change is lost.
// The file is replaced whole through a temporary file, so a crash leaves the old or the
// new settings, never a broken file. A file that can't be parsed is kept aside first
// (the log says where). A failed write is logged and thrown as std::system_error, and a
// file that exists but can't be read is not replaced: that is thrown too.
void update_settings(const std::function<void(Record& settings)>& change);

}  // namespace oz
