#include "document/mupdf/window_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/files.h"
#include "document/mupdf/mu_context.h"

namespace oz {

namespace {

constexpr size_t kWindow = 256 * 1024;

// stm->pos is the file offset just past the window's last byte, as MuPDF's streams keep it.
struct Window {
  int fd = -1;
  int64_t start = 0;  // file offset of data[0]
  size_t filled = 0;
  unsigned char data[kWindow];
};

int next_window(fz_context* ctx, fz_stream* stm, size_t) {
  auto* w = static_cast<Window*>(stm->state);
  int64_t at = stm->pos;
  ssize_t n;
  do n = ::pread(w->fd, w->data, sizeof w->data, at);
  while (n < 0 && errno == EINTR);
  if (n < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "read error: %s", std::strerror(errno));
  w->start = at;
  w->filled = size_t(n);
  stm->rp = w->data;
  stm->wp = w->data + n;
  stm->pos += n;
  return n == 0 ? EOF : *stm->rp++;
}

int64_t file_size(fz_context* ctx, int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek: %s", std::strerror(errno));
  return info.st_size;
}

// fz_seek has already made SEEK_CUR absolute. A seek inside the window keeps it.
void seek_window(fz_context* ctx, fz_stream* stm, int64_t offset, int whence) {
  auto* w = static_cast<Window*>(stm->state);
  if (whence == SEEK_END) offset += file_size(ctx, w->fd);
  if (offset < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the start");
  if (offset >= w->start && offset <= w->start + int64_t(w->filled)) {
    stm->rp = w->data + (offset - w->start);
    stm->wp = w->data + w->filled;
    stm->pos = w->start + int64_t(w->filled);
    return;
  }
  w->start = offset;
  w->filled = 0;
  stm->rp = stm->wp = w->data;
  stm->pos = offset;
}

void drop_window(fz_context*, void* state) {
  auto* w = static_cast<Window*>(state);
  ::close(w->fd);
  delete w;
}

}  // namespace

StreamPtr open_window_stream(const std::filesystem::path& file) {
  int fd = open_regular_file(file);
  auto* window = new Window;
  window->fd = fd;
  // A stream that can't be made drops the window itself, closing the file.
  return StreamPtr(mu_call([&](fz_context* ctx) noexcept {
    fz_stream* stm = fz_new_stream(ctx, window, next_window, drop_window);
    stm->seek = seek_window;
    return stm;
  }));
}

}  // namespace oz
