/*
 * Creates a uniquely named folder under the system's temporary directory, removes it when its
 * owner goes, and writes fixture files.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace oz::test {

TempDir::TempDir(const std::string& label) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("orlenzo-" + label + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Entries can't be deleted from a folder that has lost its write permission, so the owner's
  // rights come back first. Passing ec keeps a failure from throwing out of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path source_dir() { return ORLENZO_SOURCE_DIR; }
std::filesystem::path binary_dir() { return ORLENZO_BINARY_DIR; }

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("could not write " + file.string());
}

}  // namespace oz::test
