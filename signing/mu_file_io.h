// MuPDF streams and outputs over a file descriptor with pread/pwrite and a large buffer.
// MuPDF's own file stream reads a few bytes per system call and forgets its buffer on every
// seek, which makes an incremental update of a large file take seconds.
#pragma once

#include <mupdf/fitz.h>

namespace oz {

// Reads the file from its start, as if it ended at `limit` when that is not negative; seeks
// inside the buffer read nothing. The descriptor is duplicated, so the caller keeps its own.
// Throws through fz_throw.
fz_stream* open_fd_stream(fz_context* ctx, int fd, int64_t limit = -1);

// Writes at its own position with pwrite; seekable, truncatable, and readable back as a
// stream (MuPDF reads its update back to sign it). The descriptor is duplicated.
fz_output* new_fd_output(fz_context* ctx, int fd);

}  // namespace oz
