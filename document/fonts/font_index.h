// The index of installed fonts: font key to font file, built once per process by loading
// every .ttf/.otf file in the font folders, and cached in the data folder's fontcache.json
// (trusted while the number of font files is unchanged).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace oz {

struct FontPlaces {
  std::vector<std::filesystem::path> folders;  // walked with their subfolders
  std::filesystem::path data_dir;              // where fontcache.json lives; empty: no cache
};

// /usr/share/fonts, /usr/local/share/fonts, ~/.fonts, ~/.local/share/fonts and
// $XDG_DATA_HOME/fonts, read from the environment now.
std::vector<std::filesystem::path> default_font_folders();

class FontIndex {
 public:
  FontIndex() = default;
  // Lists the font files; uses the cache when its count matches, else loads every file and
  // rewrites the cache (a failed write is ignored).
  static FontIndex build(const FontPlaces& places);

  // In the order the font files were listed.
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  const std::string* find(const std::string& key) const;
  size_t file_count() const { return file_count_; }

  // The file for a span's font name and flags (exact key, then style candidates, then the
  // first key that starts with the base name and has the wanted style words).
  std::optional<std::filesystem::path> path_for(const std::string& font_name, int flags) const;

 private:
  void add(const std::string& key, const std::string& path, bool replace);
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, size_t> positions_;
  size_t file_count_ = 0;
};

// The process-wide index, built on first use under one lock, with the places configured
// before that use (start-up sets the data folder); unconfigured: the default folders and no
// cache file. An index once built stays for the run.
void configure_font_places(FontPlaces places);
const FontIndex& shared_font_index();

}  // namespace oz
