// Files handed to the application by the system: on the command line or by another copy.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace oz {

// Each non-empty path made absolute with its links resolved (a missing file stays as given).
std::vector<std::filesystem::path> resolved_paths(const std::vector<std::string>& paths);

// The start files: the arguments that don't begin with "-", resolved.
std::vector<std::filesystem::path> start_files_from(const std::vector<std::string>& args);

}  // namespace oz
