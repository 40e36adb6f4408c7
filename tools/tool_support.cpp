/*
 * Small file and text helpers for tools that run other programs. Cleaning up ignores errors, while
 * failing to make the temporary folder or to move a finished file throws.
 */
#include "tools/tool_support.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "base/text.h"
#include "tools/extensions.h"

namespace oz {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
  // mkdtemp writes the unique name over the six X's, so it needs a string of its own to change.
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

}  // namespace

std::string item_stem(const fs::path& item) {
  std::error_code ec;
  // A folder "a.b" keeps its whole name, a file "a.b" gives "a".
  return fs::is_directory(item, ec) ? item.filename().string() : item.stem().string();
}

std::string failure_detail(const std::string& err, const std::string& out, size_t chars) {
  std::string text = trimmed(err);
  if (text.empty()) text = trimmed(out);
  // Count characters from the end, stepping over UTF-8 continuation bytes.
  size_t start = text.size();
  // For "aé" and one character, start goes from 3 to 2, then over the continuation byte to 1, and
  // "é" is returned whole.
  for (size_t seen = 0; start > 0 && seen < chars; ++seen) {
    --start;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  }
  return text.substr(start);
}

void move_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  // Only a move between file systems is worth a copy; other failures are passed on.
  if (ec != std::errc::cross_device_link) throw std::system_error(ec, "rename");
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // The copy is already in place, so failing to remove the source is ignored.
  fs::remove(from, ec);
}

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

Paths files_with(const Paths& files, const std::set<std::string>& extensions) {
  Paths picked;
  for (const auto& file : files)
    if (extensions.count(lower_extension(file))) picked.push_back(file);
  return picked;
}

}  // namespace oz
