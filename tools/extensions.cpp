/*
 * Gives a path's extension in lower case with its dot, so ".PDF" and ".pdf" compare alike.
 */
#include "tools/extensions.h"

#include <algorithm>
#include <cctype>

namespace oz {

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // std::tolower is undefined for negative values, hence the unsigned char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace oz
