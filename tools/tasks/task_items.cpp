/*
 * Sorts the chosen paths into those a task can use and those it can't. check_files drops repeats
 * by identity, then tests existence, kind and, for most tasks, whether a PDF opens without a
 * password and with all its pages. The names of refused items are gathered by reason and worded
 * through names_of into one text. size_text stands apart and words a byte count.
 */
#include "tools/tasks/task_items.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/files.h"
#include "base/text.h"
#include "document/mupdf/mu_pdf.h"
#include "tools/extensions.h"
#include "tools/pdf/tool_pdf.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// The same file twice is one item; a missing path is known by its text.
std::string identity(const std::string& path, bool& exists) {
  // stat follows links, so a link and its target, or two hard links to one file, are the same
  // item. The prefixes "i:" and "p:" keep the two sorts of key apart.
  struct stat st {};
  exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
  if (exists) return "i:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  return "p:" + ascii_lower(path);
}

enum class PdfState { fine, locked, unreadable };

// Reads and opens the whole file; a throw on the way means unreadable. The password is tested
// before the pages, so a locked file is told as locked.
PdfState pdf_state(const fs::path& file) {
  try {
    DocPtr doc = open_pdf_bytes(read_file(file));
    bool locked = mu_call([&](fz_context* ctx) noexcept { return pdf_needs_password(ctx, doc.get()); });
    if (locked) return PdfState::locked;
    return has_all_pages(doc.get()) ? PdfState::fine : PdfState::unreadable;
  } catch (...) {
    return PdfState::unreadable;
  }
}

bool kind_fits(const Task& task, const fs::path& item) {
  std::error_code ec;
  bool dir = fs::is_directory(item, ec);
  if (task.pick == "folders") return dir;
  // This task takes folders as well as files, so it has to return before the test that refuses
  // folders.
  if (task.id == "zip") return true;
  if (dir || !fs::is_regular_file(item, ec)) return false;
  return task.exts.empty() || task.exts.count(lower_extension(item)) > 0;
}

std::string name_of(const std::string& path) {
  fs::path p(path);
  // "/home/a/" has no file name until its last slash is gone, and then gives "a". "/" has none
  // even then, so the path itself is returned.
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
  return p.filename().string().empty() ? path : p.filename().string();
}

}  // namespace

std::string names_of(const std::vector<std::string>& names) {
  if (names.size() >= 4) return std::to_string(names.size()) + " files";
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

CheckedItems check_files(const Task& task, const std::vector<std::string>& paths) {
  std::set<std::string> seen;
  std::vector<std::string> missing, left_out, locked;
  CheckedItems out;
  for (const std::string& path : paths) {
    bool exists = false;
    // A repeat is skipped and not mentioned in the sentence. identity also sets exists, which the
    // first test below needs.
    if (!seen.insert(identity(path, exists)).second) continue;
    fs::path item(path);
    if (!exists) {
      missing.push_back(name_of(path));
    } else if (!kind_fits(task, item)) {
      left_out.push_back(name_of(path));
    } else {
      // For zip and rename a PDF isn't opened, so a locked or damaged one is accepted.
      bool checks_pdf = task.id != "zip" && task.id != "rename" && lower_extension(item) == ".pdf";
      PdfState state = checks_pdf ? pdf_state(item) : PdfState::fine;
      // An unreadable PDF joins the items of the wrong kind; only a locked one gets the password
      // sentence.
      if (state == PdfState::fine) out.accepted.push_back(item);
      else (state == PdfState::locked ? locked : left_out).push_back(name_of(path));
    }
  }
  std::vector<std::string> parts;
  if (!left_out.empty())
    parts.push_back(names_of(left_out) + (left_out.size() > 1 ? " were" : " was") + " left out - this works with " +
                    task.accepts + ".");
  if (!locked.empty())
    parts.push_back(names_of(locked) + (locked.size() > 1 ? " are" : " is") + " locked with a password - open " +
                    (locked.size() > 1 ? "each" : "it") + " and choose Share, Remove password for a copy without the password.");
  if (!missing.empty()) parts.push_back(names_of(missing) + " can't be found any more.");
  if (!parts.empty()) {
    std::string sentence;
    for (const std::string& p : parts) sentence += (sentence.empty() ? "" : " ") + p;
    out.rejected = sentence;
  }
  return out;
}

std::string size_text(std::uintmax_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static const char* units[] = {"KB", "MB", "GB"};
  double value = double(bytes);
  int unit = -1;
  // The first pass is unconditional, as bytes is at least 1024 here: 1536 becomes 1.5 with unit 0,
  // "1.5 KB". GB is the last unit, so 3 * 1024^4 bytes read "3072 GB".
  while (unit < 2 && (unit < 0 || value >= 1024)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string number(text);
  if (number.size() > 2 && number.compare(number.size() - 2, 2, ".0") == 0) number.resize(number.size() - 2);
  return number + " " + units[unit];
}

}  // namespace oz
