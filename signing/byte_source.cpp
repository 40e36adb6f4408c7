/*
 * Serves byte ranges from an open file or a block of memory. read collects what each_chunk hands
 * out, so bounds and read errors are handled in one place. The size is taken once, at
 * construction, so bytes added to the file later are not seen.
 */
#include "signing/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace oz {

namespace {

constexpr size_t CHUNK = 1 << 20;

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

ByteSource::ByteSource(const std::filesystem::path& file) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail(file.string());
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // close may change errno, so the error from fstat is saved for fail. The descriptor is closed
    // here because a throwing constructor never reaches the destructor.
    int err = errno;
    ::close(fd_);
    errno = err;
    fail(file.string());
  }
  size_ = static_cast<uint64_t>(st.st_size);
}

ByteSource::ByteSource(std::string_view bytes) : memory_(bytes.data()), size_(bytes.size()) {}

ByteSource::~ByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

void ByteSource::each_chunk(uint64_t offset, uint64_t n, const std::function<void(const char*, size_t)>& take) const {
  if (offset >= size_) return;
  // Cutting n before the addition avoids overflow: size 100, offset 90 and a huge n give an end of
  // 100.
  uint64_t end = offset + std::min(n, size_ - offset);
  if (memory_) {
    if (end > offset) take(memory_ + offset, static_cast<size_t>(end - offset));
    return;
  }
  std::vector<char> chunk(static_cast<size_t>(std::min<uint64_t>(CHUNK, end - offset)));
  while (offset < end) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - offset));
    // pread may deliver less than asked, so the offset moves by what arrived and the loop asks for
    // the rest.
    ssize_t got = ::pread(fd_, chunk.data(), want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("read");
    // End of file doesn't set errno, so the error is built explicitly.
    if (got == 0) throw std::system_error(std::make_error_code(std::errc::io_error), "the file got shorter");
    take(chunk.data(), static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
  }
}

std::string ByteSource::read(uint64_t offset, uint64_t n) const {
  std::string out;
  each_chunk(offset, n, [&](const char* p, size_t k) { out.append(p, k); });
  return out;
}

}  // namespace oz
