// Placing a task's results: a free name claimed in the destination, never an existing
// file replaced, even while another job places results in the same folder.
#pragma once

#include <filesystem>
#include <string>

namespace oz {

// The n-th candidate: "a.pdf", "a (2).pdf", ...; folders and names without an extension
// get " (n)" at the end.
std::string numbered_name(const std::string& name, bool is_dir, int n);

// Moves `from` into `folder` under `name`, or its first free numbered form, and answers
// the path it took. Across file systems it is copied to a hidden name in the folder first.
std::filesystem::path place_result(const std::filesystem::path& from, const std::filesystem::path& folder,
                                   const std::string& name);

// Renames `from` to `to` only when `to` doesn't exist; false when it does.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace oz
