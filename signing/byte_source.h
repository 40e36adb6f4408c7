// A PDF's bytes read at offsets in large chunks, from a file on disk or from memory, so a
// large file is hashed and parsed without being held whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace oz {

class ByteSource {
 public:
  explicit ByteSource(const std::filesystem::path& file);  // std::system_error when unreadable
  explicit ByteSource(std::string_view bytes);             // the bytes must outlive the source
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  uint64_t size() const { return size_; }
  // The bytes at [offset, offset + n), cut at the end.
  std::string read(uint64_t offset, uint64_t n) const;
  // Hands [offset, offset + n) to `take` a chunk at a time, cut at the end.
  void each_chunk(uint64_t offset, uint64_t n, const std::function<void(const char*, size_t)>& take) const;
  // The file's descriptor, -1 for bytes in memory.
  int fd() const { return fd_; }
  const char* memory() const { return memory_; }

 private:
  int fd_ = -1;
  const char* memory_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace oz
