// An installed face that has every one of some letters, found through fontconfig as the
// typed signatures find theirs: for letters no built-in face can write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace oz {

// The file of the installed TrueType or OpenType face closest to `family` ("sans-serif",
// "serif", "monospace") that has all the letters; none when no face has them all.
std::optional<std::filesystem::path> installed_face_with(const std::u32string& letters, const std::string& family);

}  // namespace oz
