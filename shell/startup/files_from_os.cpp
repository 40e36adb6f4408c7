/*
 * Turns the path texts the program is given into absolute, resolved paths. When the filesystem
 * reports an error, the path falls back to its previous form instead of being dropped, so only
 * empty texts disappear.
 */
#include "shell/startup/files_from_os.h"


namespace oz {

namespace fs = std::filesystem;

std::vector<fs::path> resolved_paths(const std::vector<std::string>& paths) {
  std::vector<fs::path> out;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    if (ec) absolute = p;
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    out.push_back(ec ? absolute : resolved);
  }
  return out;
}

std::vector<fs::path> start_files_from(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (const auto& a : args)
    if (!a.empty() && a[0] != '-') files.push_back(a);
  return resolved_paths(files);
}

}  // namespace oz
