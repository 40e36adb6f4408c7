// The person's Desktop and Downloads folders, as the XDG user-dirs file names them.
#pragma once

#include <filesystem>
#include <optional>

namespace oz {

// The Desktop folder when it exists (the user-dirs file's, else ~/Desktop); none otherwise.
std::optional<std::filesystem::path> desktop_dir();
// The Downloads folder (the user-dirs file's, else ~/Downloads), existing or not.
std::filesystem::path downloads_dir();

}  // namespace oz
