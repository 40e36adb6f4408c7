/*
 * Sorts the loose files of one folder into category subfolders, chosen by extension. tidy_folder
 * takes a list of the entries and settles the category folder names, then handles the files in
 * name order: filter, category, free name, move. A dry run goes through the same steps without
 * creating folders or moving files, and reports the names it finds free at that moment. Without a
 * folder option it works on the downloads folder.
 */
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "shell/files/user_dirs.h"
#include "tools/extensions.h"
#include "tools/files/file_tools.h"
#include "tools/tasks/task_place.h"
#include "tools/tasks/task_registry.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// `folder` is both the subfolder's default name and the key CategoryFolders remembers it under.
// The extensions must be lower case with the dot, as category_of looks them up that way.
struct Category {
  const char* folder;
  std::set<std::string> exts;
};

// Built once, on the first call. The shared image set is copied because two more extensions are
// added for tidying only. Order counts: category_of takes the first category that holds the
// extension.
const std::vector<Category>& categories() {
  static const std::vector<Category> list = [] {
    std::set<std::string> images = IMAGE_EXTS;
    images.insert({".svg", ".ico"});
    return std::vector<Category>{
        {"Images", images},
        {"Documents", {".doc", ".docx", ".odt", ".rtf", ".txt", ".ppt", ".pptx", ".odp", ".md", ".epub", ".pdf"}},
        {"Spreadsheets", {".csv", ".ods", ".xls", ".xlsx"}},
        {"Installers", {".deb", ".dmg", ".msi", ".pkg", ".appx", ".msix", ".exe"}},
        {"Archives", {".7z", ".gz", ".xz", ".bz2", ".rar", ".tar", ".tgz", ".zip"}},
        {"Audio", {".aac", ".m4a", ".mp3", ".ogg", ".wav", ".flac"}},
        {"Video", {".avi", ".m4v", ".mkv", ".mov", ".mp4", ".webm"}},
        {"Code", {".js", ".py", ".sh", ".ts", ".bat", ".css", ".ps1", ".sql", ".xml", ".html", ".json"}},
    };
  }();
  return list;
}

// An extension found in no category, or a name without one, ends in "Other", which is not in the
// list and so is named separately in tidy_folder.
std::string category_of(const fs::path& file) {
  std::string ext = lower_extension(file);
  for (const Category& c : categories())
    if (c.exts.count(ext)) return c.folder;
  return "Other";
}

// Only `name` is lowered, so `end` must already be lower case.
bool ends_with_any_case(std::string name, const std::string& end) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// True means the file stays where it is. The age test applies only with `by_age`, and then a file
// changed after the cutoff stays.
bool passed_over(const fs::directory_entry& entry, std::time_t cutoff, bool by_age) {
  std::string name = entry.path().filename().string();
  struct stat st {};
  // Only the folder's own regular files; links are left where they are.
  if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  if (name.starts_with(".")) return true;
  // Endings of files that are still being written, such as a browser's running download.
  for (const char* end : {".tmp", ".part", ".crdownload"})
    if (ends_with_any_case(name, end)) return true;
  return by_age && st.st_mtime > cutoff;
}

// The first free "stem (n).ext" in the category folder, counting from 1, as the preview shows.
std::string free_name_from_one(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  // symlink_status doesn't follow links, so a dangling link counts as a taken name.
  if (!fs::exists(fs::symlink_status(folder / name, ec))) return name;
  fs::path p(name);
  for (int n = 1;; ++n) {
    std::string candidate = p.stem().string() + " (" + std::to_string(n) + ")" + p.extension().string();
    if (!fs::exists(fs::symlink_status(folder / candidate, ec))) return candidate;
  }
}

// The category folders as they will be used, fixed before anything moves so the preview and
// the run agree: a file already holding a category's name (a file called "Other") leaves
// that name to it, and the folder takes the first free "Other (n)".
class CategoryFolders {
 public:
  explicit CategoryFolders(fs::path folder) : folder_(std::move(folder)) {}

  // The first answer for a category is remembered, so later calls give the same name whatever has
  // moved since. That holds only if each category is asked for before the first move.
  const std::string& name(const std::string& category) {
    auto found = names_.find(category);
    if (found != names_.end()) return found->second;
    std::string name = category;
    // A real folder of that name is used again; only something else in its place leads to "Images
    // (1)", "Images (2)" and so on.
    for (int n = 1; taken_by_other_than_folder(name); ++n) name = category + " (" + std::to_string(n) + ")";
    return names_.emplace(category, name).first->second;
  }

 private:
  // A link to a folder isn't followed and counts as taken.
  bool taken_by_other_than_folder(const std::string& name) const {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(folder_ / name, ec);
    return fs::exists(st) && !fs::is_directory(st);
  }

  fs::path folder_;
  std::map<std::string, std::string> names_;
};

}  // namespace

// The rename itself is the test, so no other program can take the name between a check and the
// move. The round before `first` tries the plain name: with `first` 1 the order is "a.txt", "a
// (1).txt", "a (2).txt".
fs::path move_to_free_name(const fs::path& file, const fs::path& folder, const std::string& name, int first) {
  fs::path p(name);
  for (int n = first - 1;; ++n) {
    std::string candidate = n < first ? name : p.stem().string() + " (" + std::to_string(n) + ")" + p.extension().string();
    if (rename_no_replace(file, folder / candidate)) return folder / candidate;
  }
}

Paths tidy_folder(const Paths&, const Record& options, const Progress& progress) {
  std::string given = trimmed(text_option(options, "folder"));
  fs::path folder = given.empty() ? downloads_dir() : fs::path(given);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw ToolError("Folder not found: " + folder.string());
  bool dry_run = truthy(options, "dry_run");
  int older_days = int_option(options, "older_days", 0);
  // With 7 days the cutoff lies 604,800 seconds back; 0 days or fewer switches the age test off
  // below.
  std::time_t cutoff = std::time(nullptr) - std::time_t(older_days) * 86400;
  // The list is complete before the first move, so category folders made during the loop are not
  // visited.
  std::vector<fs::directory_entry> entries{fs::directory_iterator(folder), fs::directory_iterator{}};
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  CategoryFolders category_folders(folder);
  for (const Category& c : categories()) category_folders.name(c.folder);
  category_folders.name("Other");
  Paths moved;
  for (const auto& entry : entries) {
    if (passed_over(entry, cutoff, older_days > 0)) continue;
    std::string name = entry.path().filename().string();
    std::string category = category_folders.name(category_of(entry.path()));
    fs::path target_folder = folder / category;
    // What the preview shows; a real run replaces it with the name the move took.
    std::string target = free_name_from_one(target_folder, name);
    if (!dry_run) {
      // Succeeds without change when the folder is already there.
      fs::create_directory(target_folder);
      fs::path placed = move_to_free_name(entry.path(), target_folder, name, 1);
      target = placed.filename().string();
      moved.push_back(placed);
    }
    progress(std::string(dry_run ? "[preview] " : "") + name + "  ->  " + category + "/" + target);
  }
  progress(dry_run ? "Preview only - nothing moved. Untick 'Preview' to apply."
                   : std::to_string(moved.size()) + " file(s) moved.");
  return moved;
}

}  // namespace oz
