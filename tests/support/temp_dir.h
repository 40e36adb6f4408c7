// A temporary folder that is removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace oz::test {

class TempDir {
 public:
  explicit TempDir(const std::string& label = "t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The repository and the build folder the tests were built from.
std::filesystem::path source_dir();
std::filesystem::path binary_dir();

// Writes bytes to a file (for fixtures).
void write_bytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace oz::test
