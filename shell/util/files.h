// File names and file writing shared by every part.
#pragma once

#include <filesystem>
#include <string_view>

namespace oz {

// The path itself when nothing of that name exists, else "stem (n).ext" with n = 2, 3, ...
std::filesystem::path unique(const std::filesystem::path& path);

// Writes bytes under "<target>.tmp", flushes them to disk and renames over the target,
// so a reader never sees a half-written file. Throws std::system_error on failure.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Reads a whole file; throws std::system_error (ENOENT, EACCES, ...) on failure.
std::string read_file(const std::filesystem::path& file);

}  // namespace oz
