// Where the tabs' older undo steps are kept: "undo/<process id>/<tab id>" in the data folder,
// each removed with its tab; folders of copies that no longer run are cleared at start.
#pragma once

#include <filesystem>
#include <string>

namespace oz {

std::filesystem::path undo_folder_for(const std::string& tab_id);

// Removes what copies of the program that ended (or this one, before its first tab) left.
void clear_stale_undo_folders();

}  // namespace oz
