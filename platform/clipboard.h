// The window's GTK clipboard.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/main_queue.h"

namespace oz::platform {

// Puts a PNG picture on the clipboard (offered to other programs as image/png and the other
// picture types GTK knows), on the GTK thread. False when the bytes aren't a picture or the
// window has gone.
bool copy_png_to_clipboard(MainQueue& queue, const std::string& png);

// Puts files on the clipboard as file managers and mail programs paste them: text/uri-list
// and x-special/gnome-copied-files, on the GTK thread. False when a path can't be a file
// URI or the window has gone.
bool copy_files_to_clipboard(MainQueue& queue, const std::vector<std::filesystem::path>& files);

}  // namespace oz::platform
