// File extensions, lower case with the leading dot.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "base/files.h"

namespace oz {

// Pictures the image library opens.
inline const std::set<std::string> IMAGE_EXTS = {".jpg", ".jpeg", ".png", ".gif", ".bmp",
                                                 ".tif", ".tiff", ".webp", ".heic", ".heif"};

// Documents the Office conversions of the tasks take.
inline const std::set<std::string> OFFICE_EXTS = {".doc", ".docx", ".odt", ".rtf", ".txt", ".xls",
                                                  ".xlsx", ".ods", ".csv", ".ppt", ".pptx", ".odp"};

// Video and audio files the media tasks take.
inline const std::set<std::string> MEDIA_EXTS = {".mp4", ".mov", ".m4v", ".mkv", ".avi", ".webm",
                                                 ".mp3", ".m4a", ".aac", ".wav", ".flac", ".ogg"};

}  // namespace oz
