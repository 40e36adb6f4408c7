// What the tests of the helper-program tools share: programs run for checking, fake
// programs first on PATH, and the progress lines a tool gave.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace oz::test {

// A checker's standard output (pdftotext, xlsx2csv, ffprobe, unzip...); fails the test
// when it exits non-zero.
std::string output_of(const std::vector<std::string>& argv);

// An executable shell script.
void write_script(const std::filesystem::path& file, const std::string& body);

// A folder put in front of PATH (or made PATH alone) for one test.
class OnPath {
 public:
  explicit OnPath(const std::filesystem::path& dir, bool alone = false);
  ~OnPath();
  OnPath(const OnPath&) = delete;
  OnPath& operator=(const OnPath&) = delete;

 private:
  std::string saved_;
};

// Collects a tool's progress lines.
struct Lines {
  std::vector<std::string> lines;
  auto sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
  bool has(const std::string& line) const;
  std::string joined() const;
};

// The names of the files in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace oz::test
