/*
 * Finds files with the same content under the chosen folders, writes a report and, on request,
 * moves the extra copies aside. Files are grouped by byte size first and by SHA-256 only within a
 * size, so a file whose size is unique is never read. Within a group the sort decides which copy
 * is kept. The report is written before anything moves, so it lists the paths as they were found.
 * Report and moved copies both belong to the first folder, and the walk leaves both out so that a
 * later run doesn't count them.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "base/errors.h"
#include "base/files.h"
#include "tools/files/file_tools.h"
#include "tools/tasks/task_place.h"
#include "tools/tasks/task_registry.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// One MiB; duplicate_groups allocates a single buffer of this size and lends it to every hash.
constexpr size_t kPiece = 1048576;
constexpr const char* REPORT = "duplicates_report.txt";

struct Found {
  fs::path path;
  std::uintmax_t size;
};

// Compares whole path parts: "/a/_duplicates/b" matches, "/a/_duplicates_old/b" doesn't.
bool under_duplicates(const fs::path& path) {
  for (const auto& part : path)
    if (part == "_duplicates") return true;
  return false;
}

// Every regular file under the folders once: directory links are not followed, and a file
// reached twice (nested folders, hard links) is one file.
std::vector<Found> walk(const Paths& folders, const fs::path& report) {
  std::vector<Found> files;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    // With the error_code form, a folder that can't be opened gives the end iterator, so it adds
    // nothing and the other folders are still walked.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         it != end; it.increment(ec)) {
      if (ec) break;
      struct stat st {};
      // lstat looks at the entry itself, so a link to a file is passed over as well.
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      fs::path full = fs::absolute(it->path());
      if (under_duplicates(full) || full == report) continue;
      if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
      files.push_back({full, std::uintmax_t(st.st_size)});
    }
  }
  return files;
}

// The digest of the file's content, read in pieces into the caller's buffer.
std::string sha256_of(const fs::path& file, std::vector<char>& piece) {
  // The smart pointer frees the context on the throwing paths below too.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), file.string());
  ssize_t got;
  while ((got = ::read(fd, piece.data(), piece.size())) > 0) EVP_DigestUpdate(ctx.get(), piece.data(), size_t(got));
  // errno is kept before close, which may overwrite it.
  int read_error = got < 0 ? errno : 0;
  ::close(fd);
  if (read_error) throw std::system_error(read_error, std::generic_category(), file.string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  // Raw digest bytes, not hex, and they may include zeros, hence the explicit length. The string
  // serves as a map key in duplicate_groups.
  return std::string(reinterpret_cast<char*>(digest), length);
}

// Empty files are left out, since they would all match each other. The size map holds pointers
// into `files`, which must stay unchanged until the groups have been copied out.
std::vector<std::vector<Found>> duplicate_groups(const std::vector<Found>& files) {
  std::map<std::uintmax_t, std::vector<const Found*>> by_size;
  for (const Found& f : files)
    if (f.size > 0) by_size[f.size].push_back(&f);
  std::vector<std::vector<Found>> groups;
  std::vector<char> piece(kPiece);
  for (const auto& [size, same_size] : by_size) {
    if (same_size.size() < 2) continue;
    std::map<std::string, std::vector<Found>> by_hash;
    for (const Found* f : same_size) by_hash[sha256_of(f->path, piece)].push_back(*f);
    for (auto& [hash, group] : by_hash) {
      if (group.size() < 2) continue;
      // The shortest path comes first and ties go by text, so "/d/a.txt" is kept over "/d/a
      // (1).txt".
      std::sort(group.begin(), group.end(), [](const Found& a, const Found& b) {
        std::string x = a.path.string(), y = b.path.string();
        return x.size() != y.size() ? x.size() < y.size() : x < y;
      });
      groups.push_back(std::move(group));
    }
  }
  return groups;
}

// Where an extra copy goes: its place inside the first folder, else the folder's root.
fs::path extra_folder(const fs::path& extra, const fs::path& first, const fs::path& duplicates) {
  // With first "/d", "/d/sub/a.txt" gives "sub/a.txt" and goes to "_duplicates/sub"; "/e/a.txt"
  // gives "../e/a.txt" and goes to "_duplicates" itself.
  fs::path relative = extra.lexically_relative(first);
  if (relative.empty() || *relative.begin() == "..") return duplicates;
  return duplicates / relative.parent_path();
}

}  // namespace

Paths find_duplicates(const Paths& items, const Record& options, const Progress& progress) {
  Paths folders;
  std::error_code ec;
  // Absolute, normal paths let walk recognise the report by plain comparison and extra_folder work
  // on the text alone.
  for (const fs::path& item : items)
    if (fs::is_directory(item, ec)) folders.push_back(fs::absolute(item).lexically_normal());
  if (folders.empty()) throw ToolError("Choose one or more folders to scan.");
  fs::path first = folders.front();
  fs::path report = first / REPORT;
  auto groups = duplicate_groups(walk(folders, report));
  std::string text;
  std::uintmax_t recoverable = 0;
  for (const auto& group : groups) {
    text += "KEEP   " + group.front().path.string() + "\n";
    for (size_t i = 1; i < group.size(); ++i) text += "DUP    " + group[i].path.string() + "\n";
    text += "\n";
    // One copy stays, so three copies of 2,000,000 bytes count 4,000,000 and show as "4.0" MB.
    recoverable += group.front().size * (group.size() - 1);
  }
  write_file_atomic(report, text);
  char mb[32];
  std::snprintf(mb, sizeof mb, "%.1f", double(recoverable) / 1e6);
  progress(std::to_string(groups.size()) + " duplicate group(s), " + mb + " MB recoverable. Report: " + report.string());
  // Index 0 of each group is the copy marked KEEP, so the move starts at 1.
  if (truthy(options, "move") && !groups.empty()) {
    fs::path duplicates = first / "_duplicates";
    for (const auto& group : groups)
      for (size_t i = 1; i < group.size(); ++i) {
        fs::path folder = extra_folder(group[i].path, first, duplicates);
        fs::create_directories(folder);
        place_result(group[i].path, folder, group[i].path.filename().string());
      }
    progress("Extras moved to " + duplicates.string() + " - review, then delete that folder when happy.");
  }
  return {report};
}

}  // namespace oz
