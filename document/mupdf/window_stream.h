// A MuPDF stream over a file that reads it in large windows with pread: MuPDF's own file
// stream drops its small buffer on every seek, so copying a document's objects for an undo
// step or a save cost a seek and a read for each one.
#pragma once

#include <filesystem>

#include "document/mupdf/mu_handles.h"

namespace oz {

// Throws std::system_error when the file can't be opened or is a folder.
StreamPtr open_window_stream(const std::filesystem::path& file);

}  // namespace oz
