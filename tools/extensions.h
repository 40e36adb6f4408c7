// File extensions, lower case with the leading dot.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace oz {

std::string lower_extension(const std::filesystem::path& path);

// Pictures the image library opens.
inline const std::set<std::string> IMAGE_EXTS = {".jpg", ".jpeg", ".png", ".gif", ".bmp",
                                                 ".tif", ".tiff", ".webp", ".heic", ".heif"};

}  // namespace oz
