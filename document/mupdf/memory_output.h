// A MuPDF output into memory that can also seek, truncate and be read back, as MuPDF's
// incremental writer needs (a buffer output can do neither).
#pragma once

#include <string>
#include <string_view>

#include "document/mupdf/mu_handles.h"

namespace oz {

class MemoryOutput {
 public:
  // The output holds `start` followed by `more` and writes on after them.
  explicit MemoryOutput(std::string_view start, std::string_view more = {});
  ~MemoryOutput();
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;

  fz_output* get() const { return out_.get(); }
  // All that was written, after the output is closed.
  std::string bytes() const;
  // What was written past the first `offset` bytes.
  std::string bytes_after(size_t offset) const;

  struct State {
    fz_buffer* buffer;
    size_t at;
  };

 private:
  State state_{};
  OutputPtr out_;
};

}  // namespace oz
