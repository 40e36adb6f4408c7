/*
 * Ties a temporary folder to an object's life and sweeps up folders whose process died. Both
 * halves meet in flock: the object holds a shared lock until its folder is deleted, and the sweep
 * deletes only where it gets the exclusive lock. The kernel drops a lock when its process ends, so
 * a crash frees the folder for a later sweep.
 */
#include "scan/tray/scan_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

namespace oz::scan {

namespace fs = std::filesystem;

namespace {

// A symbolic link in the last place fails to open. O_CLOEXEC keeps programs started later from
// inheriting the descriptor and, with it, the lock.
int open_folder(const fs::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

ScanFolder::ScanFolder(const fs::path& parent) {
  std::string pattern = (parent / (std::string(FOLDER_PREFIX) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = pattern;
  fd_ = open_folder(path_);
  if (fd_ < 0 || ::flock(fd_, LOCK_SH) != 0) {
    // Saved because remove() can change errno; remove() is called here because a constructor that
    // throws runs no destructor.
    int saved = errno;
    remove();
    throw std::system_error(saved, std::generic_category(), "lock " + path_.string());
  }
}

ScanFolder::~ScanFolder() { remove(); }

void ScanFolder::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  path_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void clear_stale_scan_folders(const fs::path& parent) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& folder = it->path();
    if (folder.filename().string().rfind(FOLDER_PREFIX, 0) != 0) continue;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    // A folder made a moment ago may not hold its lock yet.
    if (::time(nullptr) - st.st_mtime < 60) continue;
    int fd = open_folder(folder);
    if (fd < 0) continue;
    // A running session holds a shared lock: only a folder nobody holds is left over.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
    ::close(fd);
  }
}

}  // namespace oz::scan
