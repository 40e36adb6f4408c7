/*
 * Writes a download to a ".part" file and renames it over the claimed final name in commit().
 * Until that rename succeeds, committed_ stays false and the destructor removes both files, so an
 * exception at any step cleans up after itself.
 */
#include "tools/weblink/part_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/files.h"

namespace oz::weblink {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_with_errno(const fs::path& file) {
  throw std::system_error(errno, std::generic_category(), file.string());
}

}  // namespace

PartFile::PartFile(const fs::path& wanted) {
  final_ = claim_unique(wanted, "There's no free name for the download in " + wanted.parent_path().filename().string() + ".");
  part_ = final_;
  part_ += ".part";
  fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0 && errno == EEXIST && ::unlink(part_.c_str()) == 0)  // left by a download that was cut off
    fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    // The destructor doesn't run when a constructor throws, so the claim is removed here. errno is
    // saved because unlink may change it.
    int saved = errno;
    ::unlink(final_.c_str());
    errno = saved;
    fail_with_errno(part_);
  }
}

PartFile::~PartFile() {
  if (fd_ >= 0) ::close(fd_);
  if (committed_) return;
  ::unlink(part_.c_str());
  ::unlink(final_.c_str());
}

void PartFile::write(std::string_view bytes) {
  // write() may take fewer bytes than asked, so the loop goes on with the rest.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_with_errno(part_);
    bytes.remove_prefix(size_t(n));
    written_ += uint64_t(n);
  }
}

void PartFile::commit() {
  // Closing first lets a late write error stop the rename. fd_ becomes -1 either way, so the
  // destructor doesn't close it again.
  if (::close(fd_) != 0) {
    fd_ = -1;
    fail_with_errno(part_);
  }
  fd_ = -1;
  if (::rename(part_.c_str(), final_.c_str()) != 0) fail_with_errno(final_);
  committed_ = true;
}

}  // namespace oz::weblink
