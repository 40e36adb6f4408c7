/*
 * Moves a finished result into its folder without ever replacing what is there. place_result first
 * tries a plain rename, goes on to numbered names when the name is taken, and copies when the
 * folder is on another file system. Failures leave as system errors with the errno code, which
 * task_friendly can turn into a sentence.
 */
#include "tools/tasks/task_place.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace oz {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int code, const fs::path& path) {
  throw std::system_error(code, std::generic_category(), path.string());
}

// A hidden name beside the target that no other job will pick.
fs::path hidden_name(const fs::path& folder) {
  // Each thread seeds its own generator, so no lock is needed.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return folder / (".kavrin_part_" + std::to_string(random()));
}

// Claims the first free numbered name for `from`, which already lies on the folder's file system.
fs::path claim(const fs::path& from, const fs::path& folder, const std::string& name, bool is_dir) {
  for (int n = 1;; ++n) {
    // The first try is the plain name, then " (2)", " (3)" and so on. Only a taken name continues
    // the loop; another error throws out of rename_no_replace.
    fs::path target = folder / numbered_name(name, is_dir, n);
    if (rename_no_replace(from, target)) return target;
  }
}

}  // namespace

std::string numbered_name(const std::string& name, bool is_dir, int n) {
  if (n <= 1) return name;
  fs::path p(name);
  std::string suffix = " (" + std::to_string(n) + ")";
  // "a.pdf" becomes "a (2).pdf", but a folder "v1.2" becomes "v1.2 (2)", since its dot starts no
  // extension.
  if (is_dir || p.extension().empty() || p.stem().empty()) return name + suffix;
  return p.stem().string() + suffix + p.extension().string();
}

bool rename_no_replace(const fs::path& from, const fs::path& to) {
  // The kernel tests and renames in one step, so two jobs can't both take the same name. Testing
  // first and renaming afterwards would leave a gap between them.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  fail(errno, to);
}

fs::path place_result(const fs::path& from, const fs::path& folder, const std::string& name) {
  std::error_code ec;
  bool is_dir = fs::is_directory(from, ec);
  fs::path first = folder / name;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, first.c_str(), RENAME_NOREPLACE) == 0) return first;
  if (errno == EEXIST) return claim(from, folder, name, is_dir);
  if (errno != EXDEV) fail(errno, first);
  // The copy is made under a hidden name in the target folder itself, so the last step is again a
  // rename within one file system and a half-copied result never shows under its final name.
  fs::path hidden = hidden_name(folder);
  try {
    fs::copy(from, hidden, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::path placed = claim(hidden, folder, name, is_dir);
    // The result is already in place, so a failure to remove the original goes into ec and is
    // ignored.
    fs::remove_all(from, ec);
    return placed;
  } catch (...) {
    // Clears away a partial copy before the error goes on to the caller.
    fs::remove_all(hidden, ec);
    throw;
  }
}

}  // namespace oz
