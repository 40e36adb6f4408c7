// The kind of picture a file holds, from its first bytes: what decides which loader may read it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace oz {

enum class PictureKind { unknown, jpeg, png, webp, gif, tiff, heif, bmp };

// The kind the file's first bytes (at least 12 of them) show.
PictureKind picture_kind(std::string_view head);

// The file's first 32 bytes (fewer when it is shorter). PictureUnreadable when it can't be opened.
std::string file_head(const std::filesystem::path& file);

}  // namespace oz
