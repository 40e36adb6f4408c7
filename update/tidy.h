// The updates folder's entries: what a version leaves there, and tidying the rest away.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace oz::update {

// Removes every entry but install.log, ready.json when it names the kept version, and the
// entries named exactly as in `kept_names`; partial downloads (".part") go in any case.
// Nothing when the folder is missing; failures to remove are ignored.
void tidy_folder(const std::filesystem::path& folder, const std::optional<std::string>& kept_version,
                 const std::set<std::string>& kept_names);

// True when `path` lies inside `folder` (after making both absolute and plain).
bool inside(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace oz::update
