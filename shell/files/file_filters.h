// The filters the open dialog offers for each kind of file picker.
#pragma once

#include <string>
#include <vector>

#include "shell/startup/page_window.h"

namespace oz {

// "pdf", "any", "doc", "image"; any other kind offers all files.
std::vector<FileFilter> picker_filters(const std::string& kind, const std::vector<std::string>& openable);

}  // namespace oz
