// A reader of OLE compound files (the container of .doc, .xls, .ppt and of password-
// protected .docx, .xlsx and .pptx): its directory and its streams, read from wherever
// they lie in the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace oz {

class CompoundFile {
 public:
  struct Entry {
    std::string name;  // UTF-8
    int type = 0;      // 1 storage, 2 stream, 5 root
    uint32_t start = 0;
    uint64_t size = 0;
  };

  // Nothing when the file is not a compound file or its structure doesn't hold together.
  static std::optional<CompoundFile> open(const std::filesystem::path& file);

  const std::vector<Entry>& entries() const { return entries_; }
  // The stream of that name (ASCII case ignored) anywhere in the directory, or nothing.
  const Entry* find(const std::string& name) const;
  // The stream's first max_bytes bytes; empty when its sectors can't be followed.
  std::string read(const Entry& entry, size_t max_bytes) const;

 private:
  CompoundFile() = default;
  bool load();
  std::string sector(uint32_t index) const;
  std::vector<uint32_t> chain(const std::vector<uint32_t>& table, uint32_t start, size_t limit) const;

  mutable std::ifstream in_;
  uint64_t file_size_ = 0;
  uint32_t sector_size_ = 512, mini_size_ = 64, mini_cutoff_ = 4096;
  std::vector<uint32_t> fat_, mini_fat_;
  std::vector<Entry> entries_;
};

}  // namespace oz
