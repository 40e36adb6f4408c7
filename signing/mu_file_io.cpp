/*
 * Implements MuPDF's stream and output callbacks on a file descriptor. Each object holds its own
 * duplicate of the descriptor and its own position, and uses pread and pwrite, because duplicates
 * share one kernel file offset that plain reads and writes would move for each other. That lets a
 * document be read through a stream while an output appends to the same file. Errors leave through
 * fz_throw, so callers need an fz_try around them.
 */
#include "signing/mu_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace oz {

namespace {

constexpr size_t BUFFER = 1 << 16;

// Between calls stm->pos is the file offset of stm->wp, the end of the buffered bytes, and start
// is that of buf[0]; seek_fd relies on both.
struct StreamState {
  int fd;
  int64_t limit;      // the end the stream shows, or -1 for the file's own
  int64_t start = 0;  // the file offset of buf[0]
  unsigned char buf[BUFFER];
};

int64_t file_size(fz_context* ctx, int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot stat file");
  return st.st_size;
}

// Close-on-exec keeps the duplicate out of programs started meanwhile.
int dup_fd(fz_context* ctx, int fd) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot duplicate file descriptor");
  return copy;
}

// Refills the buffer and, as MuPDF expects of this callback, returns the first byte already
// consumed. With a limit of 100000 the reads ask for 65536, then 34464, then 0 bytes, which gives
// EOF.
int next_fd(fz_context* ctx, fz_stream* stm, size_t) {
  auto* s = static_cast<StreamState*>(stm->state);
  size_t want = BUFFER;
  if (s->limit >= 0) want = stm->pos >= s->limit ? 0 : static_cast<size_t>(std::min<int64_t>(BUFFER, s->limit - stm->pos));
  ssize_t n = 0;
  while (want > 0 && (n = pread(s->fd, s->buf, want, stm->pos)) < 0 && errno == EINTR) {
  }
  if (n < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "read error");
  s->start = stm->pos;
  stm->rp = s->buf;
  stm->wp = s->buf + n;
  stm->pos += n;
  if (n == 0) return EOF;
  return *stm->rp++;
}

void seek_fd(fz_context* ctx, fz_stream* stm, int64_t offset, int whence) {
  auto* s = static_cast<StreamState*>(stm->state);
  if (whence == SEEK_END) offset += s->limit >= 0 ? s->limit : file_size(ctx, s->fd);
  // stm->pos is the end of the buffer, so the unread bytes are taken off: at pos 65536 with 65436
  // unread, the reader stands at 100.
  if (whence == SEEK_CUR) offset += stm->pos - (stm->wp - stm->rp);
  if (offset < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the start");
  // Inside the buffer only rp moves; pos stays, as it still marks the buffer's end.
  if (offset >= s->start && offset < s->start + (stm->wp - s->buf)) {
    stm->rp = s->buf + (offset - s->start);
    return;
  }
  stm->pos = offset;
  // With wp at buf the buffer counts as empty, so the next read goes to the file.
  stm->rp = stm->wp = s->buf;
}

void drop_stream(fz_context* ctx, void* state) {
  auto* s = static_cast<StreamState*>(state);
  close(s->fd);
  fz_free(ctx, s);
}

struct OutputState {
  int fd;
  int64_t pos = 0;
};

// pwrite may take only part of the data, so the loop carries on from where it stopped. A result of
// 0 is an error too, or the loop would never end.
void write_fd(fz_context* ctx, void* state, const void* data, size_t n) {
  auto* s = static_cast<OutputState*>(state);
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t k = pwrite(s->fd, p, n, s->pos);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) fz_throw(ctx, FZ_ERROR_GENERIC, "write error");
    p += k;
    n -= static_cast<size_t>(k);
    s->pos += k;
  }
}

void seek_output(fz_context* ctx, void* state, int64_t offset, int whence) {
  auto* s = static_cast<OutputState*>(state);
  if (whence == SEEK_END) offset += file_size(ctx, s->fd);
  if (whence == SEEK_CUR) offset += s->pos;
  if (offset < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the start");
  s->pos = offset;
}

int64_t tell_output(fz_context*, void* state) { return static_cast<OutputState*>(state)->pos; }

void truncate_output(fz_context* ctx, void* state) {
  auto* s = static_cast<OutputState*>(state);
  if (ftruncate(s->fd, s->pos) != 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot truncate file");
}

fz_stream* output_as_stream(fz_context* ctx, void* state) { return open_fd_stream(ctx, static_cast<OutputState*>(state)->fd); }

void drop_output(fz_context* ctx, void* state) {
  auto* s = static_cast<OutputState*>(state);
  close(s->fd);
  fz_free(ctx, s);
}

}  // namespace

// fz_malloc runs no constructor, so the members' default values don't apply and are set by hand.
fz_stream* open_fd_stream(fz_context* ctx, int fd, int64_t limit) {
  auto* s = static_cast<StreamState*>(fz_malloc(ctx, sizeof(StreamState)));
  s->start = 0;
  s->limit = limit;
  fz_try(ctx) s->fd = dup_fd(ctx, fd);
  fz_catch(ctx) {
    fz_free(ctx, s);
    fz_rethrow(ctx);
  }
  fz_stream* stm = fz_new_stream(ctx, s, next_fd, drop_stream);  // drops the state when it fails
  stm->seek = seek_fd;
  return stm;
}

// Starts at offset 0 and cuts nothing off; an appending writer has to seek to the end first. Small
// writes are gathered in MuPDF's 8192-byte buffer.
fz_output* new_fd_output(fz_context* ctx, int fd) {
  auto* s = static_cast<OutputState*>(fz_malloc(ctx, sizeof(OutputState)));
  s->pos = 0;
  fz_try(ctx) s->fd = dup_fd(ctx, fd);
  fz_catch(ctx) {
    fz_free(ctx, s);
    fz_rethrow(ctx);
  }
  fz_output* out = fz_new_output(ctx, 8192, s, write_fd, nullptr, drop_output);  // drops the state when it fails
  out->seek = seek_output;
  out->tell = tell_output;
  out->truncate = truncate_output;
  out->as_stream = output_as_stream;
  return out;
}

}  // namespace oz
