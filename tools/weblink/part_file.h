// A download in progress: the final name claimed first (so no other writer takes it), the
// bytes written beside it as "<name>.part", renamed over the claim only when complete.
// Dropped before commit(), it removes both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace oz::weblink {

class PartFile {
 public:
  PartFile(const std::filesystem::path& wanted);  // a free name like `wanted`
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  void write(std::string_view bytes);
  void commit();  // the final name now holds the bytes
  const std::filesystem::path& path() const { return final_; }
  uint64_t written() const { return written_; }

 private:
  std::filesystem::path final_, part_;
  int fd_ = -1;
  uint64_t written_ = 0;
  bool committed_ = false;
};

}  // namespace oz::weblink
