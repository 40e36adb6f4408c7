// The file a save writes after the window's save dialog. Saves add or change the extension of
// the name chosen there; the dialog only asked about the name as typed, so when the name made
// here is another existing file the person is asked the dialog's own question first.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/startup/page_window.h"

namespace oz {

// The dialog's question for an existing file.
std::string replace_question(const std::filesystem::path& file);

// Opens the save dialog and answers the file to write: `with_extension` applied to the chosen
// name. When that made a new name of an existing file and the person answers no, the dialog
// opens again on that name. None when the person closed the dialog.
std::optional<std::filesystem::path> choose_save_target(
    PageWindow& window, const std::filesystem::path& folder, const std::string& name,
    const std::vector<FileFilter>& filters,
    const std::function<std::filesystem::path(const std::filesystem::path&)>& with_extension);

// `with_extension` for saves of one kind: the name as chosen when its extension is `extension`
// in any letter case, else with its extension replaced (or added).
std::function<std::filesystem::path(const std::filesystem::path&)> extension_rule(std::string extension);

}  // namespace oz
