/*
 * Works out new names for a list of files and applies them. The preview and the real run share one
 * path: bulk_rename takes its pairs from rename_preview, so the same files and options lead to the
 * same planned names. Each file is renamed inside its own folder. The text options are checked
 * before any name is built, which means a refused option stops the run before the first rename.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>

#include <sys/stat.h>

#include "base/errors.h"
#include "tools/files/file_tools.h"
#include "tools/tasks/task_place.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// The root locale keeps the result the same for every user language; under Turkish rules "I" would
// become a dotless i.
std::string lowercase(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// The search goes on after the inserted text, so replacing "a" with "aa" turns "bab" into "baab"
// and ends. An empty search text would match everywhere, so it changes nothing.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The local date of last modification; a file that can't be read for its status gets the date of
// time 0.
std::string file_date(const fs::path& file) {
  struct stat st {};
  std::time_t when = ::stat(file.c_str(), &st) == 0 ? st.st_mtime : 0;
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Pads to at least three digits: 7 gives "007", 1234 stays "1234".
std::string numbered(int n) {
  char text[24];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

// A name piece may never reach another folder.
void refuse_separators(const std::string& text, const char* field) {
  if (text.find('/') != std::string::npos || text.find('\0') != std::string::npos)
    throw ToolError(std::string("A file name can't hold \"/\" - take it out of ") + field + ".");
}

std::string new_name(const fs::path& file, const std::string& mode, const std::string& text,
                     const std::string& with, int number) {
  // Only the last extension is split off: "a.tar.gz" with the suffix "_x" becomes "a.tar_x.gz".
  std::string name = file.filename().string();
  std::string stem = file.stem().string();
  std::string ext = file.extension().string();
  if (mode == "Add prefix") return text + stem + ext;
  if (mode == "Add suffix") return stem + text + ext;
  // Replaces in the stem alone, so the extension survives; the two modes at the end work on the
  // whole name.
  if (mode == "Replace text") return text.empty() ? name : replaced(stem, text, with) + ext;
  if (mode == "Number sequentially") return text + numbered(number) + ext;
  if (mode == "Prefix with file date") return file_date(file) + " " + stem + ext;
  if (mode == "Lowercase") return lowercase(name);
  if (mode == "Spaces to underscores") return replaced(name, " ", "_");
  return name;
}

}  // namespace

std::vector<RenamePair> rename_preview(const Paths& files, const Record& options) {
  std::string mode = text_option(options, "mode", "Add prefix");
  std::string text = text_option(options, "text");
  std::string with = text_option(options, "replace");
  refuse_separators(text, "the text");
  refuse_separators(with, "the replacement");
  int start = int_option(options, "start", 1);
  if (start == 0) start = 1;
  Paths sorted = files;
  // Numbers follow this order, ignoring case, and not the order the files were given in.
  std::stable_sort(sorted.begin(), sorted.end(), [](const fs::path& a, const fs::path& b) {
    return lowercase(a.filename().string()) < lowercase(b.filename().string());
  });
  std::vector<RenamePair> pairs;
  for (size_t i = 0; i < sorted.size(); ++i) {
    std::string name = new_name(sorted[i], mode, text, with, start + int(i));
    // Replacing the whole of "abc" with nothing leaves no name; such a file keeps its own, and
    // bulk_rename then passes it over.
    if (name.empty() || name == "." || name == "..") name = sorted[i].filename().string();
    pairs.emplace_back(sorted[i], sorted[i].parent_path() / name);
  }
  return pairs;
}

Paths bulk_rename(const Paths& files, const Record& options, const Progress& progress) {
  Paths renamed;
  std::set<fs::path> taken;
  for (const auto& [from, to] : rename_preview(files, options)) {
    if (from.filename() == to.filename()) continue;
    std::string old_name = from.filename().string(), name = to.filename().string();
    // Two files can lead to one name: taking "x" out of "ax.txt" and "xa.txt" gives "a.txt" twice.
    // The first gets it and the second is skipped.
    if (taken.count(to) || !rename_no_replace(from, to)) {
      progress("skip " + old_name + ": '" + name + "' already exists");
      continue;
    }
    taken.insert(to);
    renamed.push_back(to);
    progress(old_name + "  ->  " + name);
  }
  return renamed;
}

}  // namespace oz
