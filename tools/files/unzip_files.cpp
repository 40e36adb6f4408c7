/*
 * Unpacks each ".zip" file into a new folder of its own. For each zip, unzip_one opens it, checks
 * the entry count, claims a destination folder and goes through the members in order; each name is
 * screened before make_folders and extract_member touch the disk. A member that can't be placed is
 * counted and reported, and the rest still unpack. A password problem, a damaged zip or a passed
 * limit throws instead, which also ends the run for the zips after it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <zip.h>

#include <memory>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "tools/extensions.h"
#include "tools/files/file_tools.h"
#include "tools/files/zip_closer.h"
#include "tools/tasks/task_place.h"
#include "tools/tool_errors.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr zip_uint64_t kMaxEntries = 100000;
// 64 GiB for each zip, as the running total starts again in unzip_one.
constexpr zip_uint64_t kMaxBytes = 64ull << 30;  // written, not as the zip claims
constexpr const char* NEEDS_PASSWORD = "That zip needs its password - type it under the advanced settings.";
constexpr const char* WRONG_PASSWORD = "That password doesn't open the zip - check it under the advanced settings.";

// The person told apart: no password typed, or one that doesn't fit.
[[noreturn]] void refuse_password(bool typed) { throw ToolError(typed ? WRONG_PASSWORD : NEEDS_PASSWORD); }

struct MemberCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
// Closes the output on every way out of extract_member, thrown errors included; a failed open
// leaves -1, which is not closed.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// A member path that stays inside the destination: relative, without "..", no NUL.
bool safe_member(const std::string& name) {
  // A backslash is refused anywhere in the name, not just at the front.
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find('\\') != std::string::npos) return false;
  // Turns away drive forms such as "C:x".
  if (name.size() > 1 && name[1] == ':') return false;
  for (const auto& part : fs::path(name))
    if (part == "..") return false;
  return true;
}

// Zips made on Unix keep the file mode in the upper 16 bits of the attributes: 0xA1FF0000 shifts
// to 0xA1FF, and its type bits 0xA000 mean a link. Attributes that can't be read count as no link;
// extract_member writes plain files in any case.
bool is_link_member(zip_t* zip, zip_uint64_t i) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, i, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Makes each folder of the path under `root`; a part that exists as anything but a real
// folder stops it.
void make_folders(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  // A folder member such as "a/b/" ends in an empty part, which names "a/b" once more and passes
  // as an existing folder.
  for (const auto& part : relative) {
    at /= part;
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) throw ToolError("That zip file is damaged, or isn't really a zip.");
      continue;
    }
    if (::mkdir(at.c_str(), 0755) != 0) throw std::system_error(errno, std::generic_category(), at.string());
  }
}

// `written` is the total over the whole zip, carried from member to member. `typed` only chooses
// which password message is shown.
void extract_member(zip_t* zip, zip_uint64_t i, const fs::path& target, zip_uint64_t& written, bool typed) {
  std::unique_ptr<zip_file_t, MemberCloser> member(zip_fopen_index(zip, i, 0));
  if (!member) {
    int code = zip_error_code_zip(zip_get_error(zip));
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD) refuse_password(typed);
    throw BadZip(zip_strerror(zip));
  }
  // O_EXCL makes an existing target an error, so a second member of the same name can't overwrite
  // the first.
  FdCloser out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (out.fd < 0) throw std::system_error(errno, std::generic_category(), target.string());
  std::vector<char> piece(1 << 20);
  for (;;) {
    zip_int64_t got = zip_fread(member.get(), piece.data(), piece.size());
    if (got < 0) {
      int code = zip_error_code_zip(zip_file_get_error(member.get()));
      // A wrong password may show only while the data is read, so it is tested here as well as at
      // opening.
      if (code == ZIP_ER_WRONGPASSWD) refuse_password(typed);
      throw BadZip(zip_file_strerror(member.get()));
    }
    if (got == 0) break;
    written += zip_uint64_t(got);
    // Tested before the write, so the piece that passes the limit never reaches the disk.
    if (written > kMaxBytes) throw ToolError("That zip unpacks to more than 64 GB, so it was stopped.");
    if (::write(out.fd, piece.data(), size_t(got)) != got)
      throw std::system_error(errno, std::generic_category(), target.string());
  }
}

// A name part this computer can't hold: the member can't be written under its name.
bool name_too_long(const fs::path& relative) {
  // The limit counts bytes, not letters: at 255, a part of 128 "ä" in UTF-8 is 256 bytes and too
  // long.
  for (const auto& part : relative)
    if (part.native().size() > NAME_MAX) return true;
  return false;
}

// `left_out` is a part of `files`, not an addition to it; folder members count in neither.
struct Unzipped {
  fs::path dest;
  zip_uint64_t files = 0, left_out = 0;
};

Unzipped unzip_one(const fs::path& file, const fs::path& outdir, const std::string& password) {
  int error = 0;
  // ZIP_CHECKCONS adds stricter consistency checks, so a zip that contradicts itself is refused at
  // opening.
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!zip) {
    if (error == ZIP_ER_NOENT) throw std::system_error(ENOENT, std::generic_category(), file.string());
    throw BadZip("not a zip: " + file.filename().string());
  }
  if (!password.empty()) zip_set_default_password(zip.get(), password.c_str());
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (zip_uint64_t(count) > kMaxEntries) throw ToolError("That zip holds more than 100000 files, so it was stopped.");
  Unzipped out;
  // mkdir tests and claims the name in one step; only "already exists" leads to the next number.
  for (int n = 1;; ++n) {  // a folder of the zip's stem that no other zip of this run took
    out.dest = outdir / numbered_name(file.stem().string(), true, n);
    if (::mkdir(out.dest.c_str(), 0755) == 0) break;
    if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), out.dest.string());
  }
  zip_uint64_t written = 0;
  for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
    const char* raw = zip_get_name(zip.get(), i, ZIP_FL_ENC_GUESS);
    // A member without a readable name becomes empty, fails safe_member and counts as a file left
    // out.
    std::string name = raw ? raw : "";
    bool folder = !name.empty() && name.back() == '/';
    if (!folder) ++out.files;
    fs::path relative = fs::path(name).lexically_normal();
    if (!safe_member(name) || is_link_member(zip.get(), i) || name_too_long(relative)) {
      if (!folder) ++out.left_out;
      continue;
    }
    // A member such as "./" stands for the destination itself, which exists already.
    if (relative.empty() || relative == ".") continue;
    if (folder) {
      make_folders(out.dest, relative);
      continue;
    }
    // A zip need not list its folders, or may list them after their files, so the parents are made
    // for each file.
    make_folders(out.dest, relative.parent_path());
    extract_member(zip.get(), i, out.dest / relative, written, !password.empty());
  }
  return out;
}

// Said when members were passed over, so that a finished unzip never hides a missing file.
std::string left_out_line(const fs::path& zip, const Unzipped& done) {
  return "Left out " + std::to_string(done.left_out) + " of " + counted(done.files, "file") + " in " +
         zip.filename().string() + " (names leading outside the folder, links, or names too long for this computer).";
}

}  // namespace

Paths unzip_files(const Paths& zips, const Record& options, const Progress& progress) {
  std::string password = text_option(options, "password");
  Paths made;
  for (const fs::path& file : zips) {
    // Other files in the selection are passed over without a message.
    if (lower_extension(file) != ".zip") continue;
    std::string outdir = text_option(options, "outdir");
    Unzipped done = unzip_one(file, outdir.empty() ? file.parent_path() : fs::path(outdir), password);
    progress(file.filename().string() + " -> " + done.dest.string());
    if (done.left_out > 0) progress(left_out_line(file, done));
    made.push_back(done.dest);
  }
  return made;
}

}  // namespace oz
