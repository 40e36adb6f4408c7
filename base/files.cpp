/*
 * Names, writes, flushes, reads and lists files, turning failed system calls into
 * std::system_error with their errno. Descriptors sit in Fd, which closes them however a function
 * is left; the writing functions open their file and hand it to write_all, which removes it again
 * if a write fails. read_file goes through open_regular_file, so pipes and folders are refused
 * before the first read. need_folder_of and claim_unique also raise UserError, with sentences
 * meant for the person.
 */
#include <cctype>
#include "base/files.h"

#include "base/errors.h"
#include "base/safe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace oz {

namespace fs = std::filesystem;

namespace {

bool taken(const fs::path& path) {
  std::error_code ec;
  // A dangling symbolic link counts as taken: a later write must not follow it.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes all bytes; on failure removes the file and throws.
void write_all(int fd, const fs::path& file, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // unlink may change errno, so the write's own error is kept first.
      int saved = errno;
      ::unlink(file.c_str());
      throw std::system_error(saved, std::generic_category(), file.string());
    }
    // A write may take only part: 10 bytes with 4 taken leave 6, sent from data + 4.
    data += n;
    left -= size_t(n);
  }
}

}  // namespace

void write_file(const fs::path& target, std::string_view bytes, unsigned mode) {
  Fd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(mode))};
  if (out.fd < 0) throw_errno(target.string());
  write_all(out.fd, target, bytes);
}

void write_new_file(const fs::path& target, std::string_view bytes, unsigned mode) {
  Fd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode))};
  // A taken name stops here, before write_all, whose clean-up would otherwise remove a file that
  // was already there.
  if (out.fd < 0) throw_errno(target.string());
  write_all(out.fd, target, bytes);
}

// Only looks; nothing is reserved. With "a.tar.gz" taken the next try is "a.tar (2).gz", as only
// the last extension is split off.
fs::path unique(const fs::path& path) {
  if (!taken(path)) return path;
  std::string stem = path.stem().string();
  std::string suffix = path.extension().string();
  for (int n = 2;; ++n) {
    fs::path candidate = path.parent_path() / (stem + " (" + std::to_string(n) + ")" + suffix);
    if (!taken(candidate)) return candidate;
  }
}

fs::path claim_unique(const fs::path& wanted, const std::string& none_free) {
  for (int tries = 0; tries < 1000; ++tries) {
    fs::path name = unique(wanted);
    Fd made{::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
    if (made.fd >= 0) return name;
    // EEXIST means another writer took the name after unique looked, so a new one is sought; any
    // other error ends the search at once.
    if (errno != EEXIST) throw_errno("create " + name.string());
  }
  throw UserError(none_free);
}

void write_file_atomic(const fs::path& target, std::string_view bytes) {
  fs::path temp = target;
  // Beside the target, so the rename stays in one folder and replaces the name in one step.
  temp += ".tmp";
  {
    Fd out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (out.fd < 0) throw_errno(temp.string());
    write_all(out.fd, temp, bytes);
    // Flushed before the rename; else a crash could leave the target's name on data that never
    // reached the disk.
    if (::fsync(out.fd) != 0) {
      int saved = errno;
      ::unlink(temp.c_str());
      throw std::system_error(saved, std::generic_category(), temp.string());
    }
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    throw std::system_error(saved, std::generic_category(), target.string());
  }
}

void sync_to_disk(const fs::path& file) {
  // Neither O_CREAT nor O_TRUNC: a missing file is an error and the content stays.
  Fd out{::open(file.c_str(), O_WRONLY | O_CLOEXEC)};
  if (out.fd < 0 || ::fsync(out.fd) != 0) throw_errno(file.string());
}

void sync_file_system(const fs::path& path) {
  Fd at{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (at.fd < 0 || ::syncfs(at.fd) != 0) throw_errno(path.string());
}

int open_regular_file(const fs::path& file) {
  // Without O_NONBLOCK opening a pipe waits for a writer.
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (in.fd < 0) throw_errno(file.string());
  struct stat info {};
  // Asks the open descriptor, not the name, so the file checked is the file that will be read.
  if (::fstat(in.fd, &info) != 0) throw_errno(file.string());
  if (!S_ISREG(info.st_mode)) throw NotAFileError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, file.string());
  if (::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK) != 0) throw_errno(file.string());
  // Leaves -1 behind so Fd doesn't close what the caller now owns and must close.
  return std::exchange(in.fd, -1);
}

void need_regular_file(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) throw_errno(file.string());
  if (!S_ISREG(info.st_mode)) throw NotAFileError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, file.string());
}

std::string read_file(const fs::path& file) {
  Fd in{open_regular_file(file)};
  std::string bytes;
  // Growing the string by doubling copied big files over and over.
  struct stat info {};
  // The size is only a hint for the reserve: the loop reads to the end, even if the file has grown
  // or shows size 0.
  if (::fstat(in.fd, &info) == 0 && info.st_size > 0) bytes.reserve(size_t(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_errno(file.string());
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  return bytes;
}

std::optional<std::vector<DatedFile>> newest_first(const fs::path& folder,
                                                   const std::function<bool(const fs::path&)>& wanted) {
  std::vector<DatedFile> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!wanted(it->path())) continue;
    // Its own error code, so one file that vanished is left out without ending the listing.
    std::error_code time_ec;
    auto when = fs::last_write_time(it->path(), time_ec);
    if (!time_ec) files.push_back({it->path(), when});
  }
  // An error part-way drops the partial list too.
  if (ec) return std::nullopt;
  std::sort(files.begin(), files.end(), [](const DatedFile& a, const DatedFile& b) {
    return a.when != b.when ? a.when > b.when : a.path < b.path;
  });
  return files;
}

namespace {

// The sentence for what stops a name being followed, if it is the name rather than a part missing.
void refuse_unfollowable(const std::error_code& ec) {
  if (ec == std::errc::filename_too_long) throw UserError(NAME_TOO_LONG);
  if (ec == std::errc::too_many_symbolic_link_levels) throw UserError(LINK_LOOP);
}

}  // namespace

void need_folder_of(const std::filesystem::path& target) {
  std::error_code ec;
  // A bare "a.pdf" has no parent path to check.
  if (target.has_parent_path()) {
    auto folder = std::filesystem::status(target.parent_path(), ec);
    refuse_unfollowable(ec);
    if (!std::filesystem::is_directory(folder)) throw UserError("That folder doesn't exist - choose another.");
  }
  auto file = std::filesystem::status(target, ec);
  refuse_unfollowable(ec);
  if (std::filesystem::is_directory(file)) throw UserError(FOLDER_IN_THE_WAY);
}

std::string lower_extension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  // tolower needs a value in the range of unsigned char; a byte above 0x7F in a signed char would
  // be negative.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace oz
