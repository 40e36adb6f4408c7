/*
 * Clears the updates folder by entry name and tells whether one path lies below another.
 * ready.json is judged first by the version written in it; the other entries are then judged by
 * name alone.
 */
#include "update/tidy.h"

#include <algorithm>
#include <vector>

#include "base/files.h"
#include "base/record.h"

namespace oz::update {

namespace fs = std::filesystem;

namespace {

// None for a file that can't be read or parsed or has no text version; tidy_folder() then sees a
// mismatch with the kept version and removes it.
std::optional<std::string> ready_version(const fs::path& file) {
  try {
    Record r = Record::parse(read_file(file));
    if (r.is_object() && r.value("version", Record()).is_string()) return r["version"].get<std::string>();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void tidy_folder(const fs::path& folder, const std::optional<std::string>& kept_version,
                 const std::set<std::string>& kept_names) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  fs::path ready = folder / "ready.json";
  if (fs::exists(ready, ec) && (!kept_version || ready_version(ready) != kept_version)) fs::remove(ready, ec);
  // Gathered first and removed after the walk, since it is unspecified whether a directory
  // iterator notices entries removed meanwhile.
  std::vector<fs::path> gone;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name == "ready.json" || name == "install.log") continue;
    // Without a kept version the kept names count for nothing.
    bool kept = kept_version && kept_names.count(name) && !ends_with(name, ".part");
    if (!kept) gone.push_back(entry.path());
  }
  for (const auto& p : gone) fs::remove_all(p, ec);
}

bool inside(const fs::path& folder, const fs::path& path) {
  fs::path f = fs::weakly_canonical(fs::absolute(folder)).lexically_normal();
  fs::path p = fs::weakly_canonical(fs::absolute(path)).lexically_normal();
  // Compared part by part, not as text: /a/updates-old is not inside /a/updates. The folder itself
  // isn't inside either, as nothing of the path is left over.
  auto [fe, pe] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fe == f.end() && pe != p.end();
}

}  // namespace oz::update
