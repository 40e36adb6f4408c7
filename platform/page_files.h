// The page's files as the window serves them: only files inside the page folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace oz::platform {

// The file for a request path ("/index.html", already percent-decoded) inside `root`,
// or none when it is missing, not a regular file, or would lead outside `root`.
std::optional<std::filesystem::path> page_file(const std::filesystem::path& root, const std::string& request_path);

// The content type for a file name ("text/html; charset=utf-8", ...).
std::string content_type(const std::filesystem::path& file);

}  // namespace oz::platform
