// A file's extension as the editing calls compare it: lower case, with its dot.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>

namespace oz {

inline std::string lower_extension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = char(std::tolower((unsigned char)c));
  return ext;
}

}  // namespace oz
