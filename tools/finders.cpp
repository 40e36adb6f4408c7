/*
 * Locates helper programs by testing possible paths for an executable file; nothing is started
 * here. find_program does the search, going through PATH, then the caller's places, then
 * Homebrew's folders, and the other finders only supply names and places.
 */
#include "tools/finders.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace oz {

namespace fs = std::filesystem;

namespace {

// Folders can pass the X_OK test too, hence the check for a regular file, which follows links.
bool is_program(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

// Empty and relative entries are dropped: "/usr/bin::bin" gives only "/usr/bin". An unset PATH
// gives no folders.
std::vector<fs::path> path_folders() {
  std::vector<fs::path> folders;
  const char* path = std::getenv("PATH");
  std::stringstream entries(path ? path : "");
  for (std::string entry; std::getline(entries, entry, ':');)
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
  return folders;
}

// Homebrew's folders on macOS; none elsewhere.
std::vector<fs::path> brew_folders() {
#ifdef __APPLE__
  return {"/opt/homebrew/bin", "/usr/local/bin"};
#else
  return {};
#endif
}

}  // namespace

std::optional<fs::path> find_program(const std::vector<std::string>& names, const std::vector<fs::path>& places) {
  try {
    // Names lead here: "soffice" in the last PATH folder wins over "libreoffice" in the first.
    for (const auto& name : names)
      for (const auto& folder : path_folders())
        if (is_program(folder / name)) return folder / name;
    for (const auto& place : places)
      if (is_program(place)) return place;
    for (const auto& folder : brew_folders())
      for (const auto& name : names)
        if (is_program(folder / name)) return folder / name;
  } catch (...) {
  }
  // Also reached after an exception, so a search that breaks off counts as not found.
  return std::nullopt;
}

std::optional<fs::path> find_soffice() {
  return find_program({"soffice", "libreoffice"},
                      {"/Applications/LibreOffice.app/Contents/MacOS/soffice", "/usr/bin/soffice",
                       "/usr/lib/libreoffice/program/soffice", "/snap/bin/libreoffice"});
}

std::optional<fs::path> find_tesseract() { return find_program({"tesseract"}); }

std::optional<fs::path> find_ffmpeg() { return find_program({"ffmpeg"}); }

}  // namespace oz
