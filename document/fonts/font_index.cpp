/*
 * Turns font names into paths of installed font files. The folders are walked first, then the
 * table is filled either from the JSON cache or by loading each file through MuPDF and writing
 * that cache. Both routes go through add, which keeps the pairs in a vector and each key's
 * position in a hash map, so exact lookups are quick and the prefix scan in path_for still has an
 * order. One mutex guards the configured folders and the single shared table.
 */
#include "document/fonts/font_index.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "document/fonts/font_names.h"
#include "document/mupdf/mu_handles.h"
#include "document/text/page_text.h"
#include "base/files.h"
#include "base/record.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

bool is_font_file(const fs::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = char(std::tolower((unsigned char)c));
  return ext == ".ttf" || ext == ".otf";
}

std::vector<fs::path> list_font_files(const std::vector<fs::path>& folders) {
  std::vector<fs::path> files;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    // The error_code overloads keep a bad folder from throwing: an error ends the walk of that
    // folder, keeps the files found so far and moves on to the next.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_regular_file(type_ec) && is_font_file(it->path())) files.push_back(it->path());
    }
  }
  return files;
}

// MuPDF's own name for the font in the file ("Liberation Sans Bold"); empty when unloadable.
std::string loaded_font_name(const fs::path& file) {
  fz_font* font = nullptr;
  try {
    font = mu_call([&](fz_context* ctx) noexcept { return fz_new_font_from_file(ctx, nullptr, file.c_str(), 0, 0); });
  } catch (const MuError&) {
    return "";
  }
  // Drops the reference on return, after the name has been copied into the result.
  FontPtr held(font);
  return fz_font_name(mu_ctx(), font);
}

fs::path cache_file(const FontPlaces& places) { return places.data_dir / "fontcache.json"; }

void drop_tail(std::string& s, const std::string& tail) {
  if (s.ends_with(tail)) s.resize(s.size() - tail.size());
}

bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

std::vector<fs::path> default_font_folders() {
  std::vector<fs::path> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME"); home && *home) {
    folders.push_back(fs::path(home) / ".fonts");
    folders.push_back(fs::path(home) / ".local/share/fonts");
  }
  // With XDG_DATA_HOME set to ~/.local/share its fonts folder is already listed; adding it again
  // would list and count its files twice.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    fs::path fonts = fs::path(data) / "fonts";
    if (std::find(folders.begin(), folders.end(), fonts) == folders.end()) folders.push_back(fonts);
  }
  return folders;
}

// A repeated key keeps its first slot, with replace changing only the path, and nothing is
// removed, so the stored positions stay right.
void FontIndex::add(const std::string& key, const std::string& path, bool replace) {
  if (key.empty()) return;
  auto it = positions_.find(key);
  if (it == positions_.end()) {
    positions_[key] = entries_.size();
    entries_.emplace_back(key, path);
  } else if (replace) {
    entries_[it->second].second = path;
  }
}

const std::string* FontIndex::find(const std::string& key) const {
  auto it = positions_.find(key);
  return it == positions_.end() ? nullptr : &entries_[it->second].second;
}

FontIndex FontIndex::build(const FontPlaces& places) {
  std::vector<fs::path> files = list_font_files(places.folders);
  FontIndex index;
  index.file_count_ = files.size();
  if (!places.data_dir.empty()) {
    try {
      Record cache = Record::parse(read_file(cache_file(places)));
      // The count covers listed files, including those MuPDF cannot load, so an unloadable font
      // does not force a rebuild on each run.
      if (cache.at("n").get<size_t>() == files.size()) {
        for (const auto& [key, path] : cache.at("map").items()) index.add(key, path.get<std::string>(), true);
        return index;
      }
    } catch (const std::exception&) {
      // Missing or unreadable: built below.
    }
  }
  for (const fs::path& file : files) {
    std::string name = loaded_font_name(file);
    if (name.empty()) continue;
    // A name read from the font overrides an earlier entry, while a file stem only fills a free
    // key. For arialbd.ttf the stem adds "arialbd", which the "bd" candidate in path_for can hit.
    index.add(font_key(name), file.string(), true);
    index.add(font_key(file.stem().string()), file.string(), false);
  }
  if (!places.data_dir.empty()) {
    try {
      Record map = Record::object();
      for (const auto& [key, path] : index.entries_) map[key] = path;
      Record cache = {{"n", files.size()}, {"map", map}};
      fs::create_directories(places.data_dir);
      write_file_atomic(cache_file(places), dump_file_json(cache));
    } catch (const std::exception&) {
      // The index is rebuilt next run.
    }
  }
  return index;
}

std::optional<fs::path> FontIndex::path_for(const std::string& font_name, int flags) const {
  std::string key = font_key(font_name);
  bool bold = (flags & kBold) || has(key, "bold");
  bool italic = (flags & kItalic) || has(key, "italic");
  // The exact key answers unless the flags ask for a style its name lacks (a bold italic
  // span of "Georgia" wants Georgia's bold italic file, not the regular one).
  bool styled = (!bold || has(key, "bold")) && (!italic || has(key, "italic") || has(key, "oblique"));
  if (const std::string* hit = find(key); hit && styled) return fs::path(*hit);
  std::string base = key;
  // "psmt" is tested first because it also ends in "mt", and dropping just that would leave "ps".
  // A bold "ArialMT" gives the base "arial" and tries "arialbold", "arialbd" and "arialb".
  if (base.ends_with("psmt")) drop_tail(base, "psmt");
  else drop_tail(base, "mt");
  drop_tail(base, "regular");
  drop_tail(base, "roman");
  std::vector<std::string> candidates;
  if (bold && italic) candidates = {base + "bolditalic", base + "boldoblique", base + "bi", base + "z"};
  else if (bold) candidates = {base + "bold", base + "bd", base + "b"};
  else if (italic) candidates = {base + "italic", base + "oblique", base + "i"};
  else candidates = {base, base + "regular", base + "mt"};
  for (const std::string& candidate : candidates)
    if (const std::string* hit = find(candidate)) return fs::path(*hit);
  // Both style tests must agree with the request, so a regular span refuses a bold file too. For a
  // bold "TimesNewRomanPSMT" the base shrinks to "timesnew"; if its candidates miss, the prefix
  // still reaches "timesnewromanbold".
  for (const auto& [k, path] : entries_) {
    if (k.rfind(base, 0) != 0) continue;
    if (has(k, "bold") != bold) continue;
    if ((has(k, "italic") || has(k, "oblique")) != italic) continue;
    return fs::path(path);
  }
  return std::nullopt;
}

namespace {

// The one lock of the installed-font index, held while it is loaded or built.
std::mutex& index_lock() {
  static std::mutex lock;
  return lock;
}

// Read and written only under index_lock, as is built_index; empty until configure_font_places
// runs.
std::optional<FontPlaces>& configured_places() {
  static std::optional<FontPlaces> places;
  return places;
}

std::unique_ptr<FontIndex>& built_index() {
  static std::unique_ptr<FontIndex> index;
  return index;
}

}  // namespace

void configure_font_places(FontPlaces places) {
  std::lock_guard guard(index_lock());
  configured_places() = std::move(places);
}

const FontIndex& shared_font_index() {
  // Held through the whole build, so a second thread waits instead of loading the fonts again. The
  // returned reference outlives the lock because the index is not replaced once set.
  std::lock_guard guard(index_lock());
  if (!built_index()) {
    FontPlaces places = configured_places().value_or(FontPlaces{default_font_folders(), {}});
    built_index() = std::make_unique<FontIndex>(FontIndex::build(places));
  }
  return *built_index();
}

}  // namespace oz
