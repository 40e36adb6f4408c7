/*
 * Stores a list of file paths in the settings object and turns it into rows for display. Both
 * changes run inside one update_settings cycle, so reading, editing and writing back can't
 * interleave with another writer. recent_entries works on its own copy of the settings and looks
 * at the disk afterwards.
 */
#include "shell/memory/recent_files.h"

#include <sys/stat.h>

#include <cstdio>

#include "shell/startup/settings.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr const char* RECENT_KEY = "recent";

// The stored paths in order; anything that isn't text is dropped.
std::vector<fs::path> stored(const Record& settings) {
  std::vector<fs::path> paths;
  // A missing key or a value that isn't an array counts as an empty list, and the next change
  // writes a proper array in its place.
  if (!settings.contains(RECENT_KEY) || !settings[RECENT_KEY].is_array()) return paths;
  for (const Record& p : settings[RECENT_KEY])
    if (p.is_string()) paths.emplace_back(p.get<std::string>());
  return paths;
}

Record as_list(const std::vector<fs::path>& paths) {
  Record list = Record::array();
  for (const auto& p : paths) list.push_back(p.string());
  return list;
}

// Paths are compared as paths ("/a//b.pdf" is "/a/b.pdf"), never resolved.
void drop(std::vector<fs::path>& paths, const fs::path& file) { std::erase(paths, file); }

}  // namespace

std::string day_month_year(std::time_t when) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  // tm_mon counts from 0 and tm_year from 1900, so 5 November 2026 arrives as 5, 10 and 126.
  std::snprintf(text, sizeof text, "%02d %s %04d", local.tm_mday, months[local.tm_mon], local.tm_year + 1900);
  return text;
}

void remember_recent(const fs::path& file) {
  update_settings([&](Record& s) {
    std::vector<fs::path> paths = stored(s);
    // Dropping comes before inserting so that a known file only moves. With a to h stored, c gives
    // c, a, b, d and so on, still eight; a new i makes nine, and the resize cuts h.
    drop(paths, file);
    paths.insert(paths.begin(), file);
    if (paths.size() > MAX_RECENT) paths.resize(MAX_RECENT);
    s[RECENT_KEY] = as_list(paths);
  });
}

void forget_recent(const fs::path& file) {
  update_settings([&](Record& s) {
    std::vector<fs::path> paths = stored(s);
    drop(paths, file);
    s[RECENT_KEY] = as_list(paths);
  });
}

Record recent_entries() {
  Record entries = Record::array();
  for (const auto& path : stored(load_settings())) {
    struct stat st {};
    // stat follows links, so a link whose target is gone is skipped too.
    if (::stat(path.c_str(), &st) != 0) continue;
    entries.push_back(Record{{"path", path.string()},
                             {"name", path.filename().string()},
                             {"folder", path.parent_path().string()},
                             {"modified", day_month_year(st.st_mtime)}});
  }
  return entries;
}

}  // namespace oz
