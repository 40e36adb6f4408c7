#include "shell/files/user_dirs.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/files/places.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

fs::path user_dirs_file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base = config && *config == '/' ? fs::path(config) : home_dir() / ".config";
  return base / "user-dirs.dirs";
}

// The folder of a line such as XDG_DESKTOP_DIR="$HOME/Desktop"; none when the file
// doesn't name it, or names the home folder itself (the file's way of saying "none").
std::optional<fs::path> named_dir(const std::string& key) {
  std::ifstream in(user_dirs_file());
  std::string line;
  const std::string start = key + "=\"";
  while (std::getline(in, line)) {
    if (line.rfind(start, 0) != 0 || line.size() < start.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(start.size(), line.size() - start.size() - 1);
    fs::path dir;
    if (value.rfind("$HOME", 0) == 0) dir = home_dir() / fs::path(value.substr(5)).relative_path();
    else if (!value.empty() && value[0] == '/') dir = value;
    else continue;
    if (dir.lexically_normal() == home_dir().lexically_normal()) return std::nullopt;
    return dir;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> desktop_dir() {
  std::error_code ec;
  for (const fs::path& dir : {named_dir("XDG_DESKTOP_DIR").value_or(fs::path()), home_dir() / "Desktop"})
    if (!dir.empty() && fs::is_directory(dir, ec)) return dir;
  return std::nullopt;
}

fs::path downloads_dir() { return named_dir("XDG_DOWNLOAD_DIR").value_or(home_dir() / "Downloads"); }

}  // namespace oz
