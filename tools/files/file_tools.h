// The files-and-folders tools: renaming many files, tidying a folder, finding identical
// files, zipping and unzipping.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/record.h"
#include "tools/tool_options.h"

namespace oz {

using RenamePair = std::pair<std::filesystem::path, std::filesystem::path>;

// The new names, in the order the renaming takes; nothing changes on disk. Options: mode
// ("Add prefix", ...), text, replace, start. A text or replacement holding "/" or NUL is
// refused with a ToolError.
std::vector<RenamePair> rename_preview(const Paths& files, const Record& options);
// Renames (a taken target is skipped with a "skip" line); returns the new paths.
Paths bulk_rename(const Paths& files, const Record& options, const Progress& progress);

}  // namespace oz
