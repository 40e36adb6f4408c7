/*
 * Backs an fz_output with a growing fz_buffer and a write position, both in State. MuPDF calls the
 * handlers with a pointer to that State; writes go to the position, which seeking moves and
 * truncation makes the new end. The position never passes the buffer's length, so no gap of unset
 * bytes can arise.
 */
#include "document/mupdf/memory_output.h"

#include <cstring>

namespace oz {

namespace {

using State = MemoryOutput::State;

void write_at(fz_context* ctx, void* opaque, const void* data, size_t n) {
  auto* s = static_cast<State*>(opaque);
  fz_buffer* b = s->buffer;
  if (s->at == b->len) {
    fz_append_data(ctx, b, data, n);
  } else {
    // Overwrites, and grows if needed: with length 10, position 8 and 5 bytes, the buffer becomes
    // 13 long. The length is set by hand because resizing only changes the capacity.
    if (s->at + n > b->len) {
      fz_resize_buffer(ctx, b, s->at + n);
      b->len = s->at + n;
    }
    std::memcpy(b->data + s->at, data, n);
  }
  s->at += n;
}

void seek_to(fz_context* ctx, void* opaque, int64_t offset, int whence) {
  auto* s = static_cast<State*>(opaque);
  int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_END ? int64_t(s->buffer->len) : int64_t(s->at);
  int64_t at = from + offset;
  // The end itself is allowed, so that writing can go on there.
  if (at < 0 || at > int64_t(s->buffer->len)) fz_throw(ctx, FZ_ERROR_GENERIC, "seek outside the written output");
  s->at = size_t(at);
}

int64_t tell(fz_context*, void* opaque) { return int64_t(static_cast<State*>(opaque)->at); }

void truncate_here(fz_context*, void* opaque) {
  auto* s = static_cast<State*>(opaque);
  s->buffer->len = s->at;
}

// A copy, so that later writes moving the buffer leave the reader's bytes in place.
fz_stream* read_back(fz_context* ctx, void* opaque) {
  fz_buffer* b = static_cast<State*>(opaque)->buffer;
  fz_buffer* copy = fz_new_buffer_from_copied_data(ctx, b->data, b->len);
  fz_stream* stream = nullptr;
  fz_try(ctx) stream = fz_open_buffer(ctx, copy);
  // The stream holds its own reference to the copy.
  fz_always(ctx) fz_drop_buffer(ctx, copy);
  fz_catch(ctx) fz_rethrow(ctx);
  return stream;
}

}  // namespace

MemoryOutput::MemoryOutput(std::string_view start, std::string_view more) {
  state_.buffer = mu_call([&](fz_context* ctx) noexcept {
    fz_buffer* b = fz_new_buffer(ctx, start.size() + more.size() + 1);
    fz_try(ctx) {
      fz_append_data(ctx, b, start.data(), start.size());
      fz_append_data(ctx, b, more.data(), more.size());
    }
    fz_catch(ctx) {
      fz_drop_buffer(ctx, b);
      fz_rethrow(ctx);
    }
    return b;
  });
  state_.at = start.size() + more.size();
  try {
    out_.reset(mu_call([&](fz_context* ctx) noexcept {
      // The output keeps the address of state_, so the object can't be copied. No drop handler is
      // given: the buffer belongs to MemoryOutput.
      fz_output* out = fz_new_output(ctx, 1 << 16, &state_, write_at, nullptr, nullptr);
      out->seek = seek_to;
      out->tell = tell;
      out->truncate = truncate_here;
      out->as_stream = read_back;
      return out;
    }));
  } catch (...) {
    // The destructor doesn't run when a constructor throws.
    fz_drop_buffer(mu_ctx(), state_.buffer);
    throw;
  }
}

MemoryOutput::~MemoryOutput() {
  // The output goes first, as it still points at the state and its buffer.
  out_.reset();
  fz_drop_buffer(mu_ctx(), state_.buffer);
}

std::string MemoryOutput::bytes() const {
  return bytes_after(0);
}

std::string MemoryOutput::bytes_after(size_t offset) const {
  if (offset >= state_.buffer->len) return {};
  return std::string(reinterpret_cast<const char*>(state_.buffer->data) + offset, state_.buffer->len - offset);
}

}  // namespace oz
