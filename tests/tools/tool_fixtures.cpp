#include "tests/tools/tool_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz::test {

namespace fs = std::filesystem;

std::string output_of(const std::vector<std::string>& argv) {
  ProgramResult result = run_program(argv, 300);
  EXPECT_EQ(result.exit_code, 0) << argv[0] << ": " << result.err;
  return result.out;
}

void write_script(const fs::path& file, const std::string& body) {
  write_bytes(file, "#!/bin/sh\n" + body);
  ::chmod(file.c_str(), 0755);
}

OnPath::OnPath(const fs::path& dir, bool alone) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
  std::string path = alone ? dir.string() : dir.string() + ":" + saved_;
  setenv("PATH", path.c_str(), 1);
}

OnPath::~OnPath() { setenv("PATH", saved_.c_str(), 1); }

bool Lines::has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

std::string Lines::joined() const {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace oz::test
