// Running a task job to its end in tests, and small files made in code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/record.h"

namespace oz::test {

// Starts the task through task_run and answers its final status (or the refusal).
Record run_task(const std::string& id, const std::vector<std::string>& paths, const Record& options = Record::object());

void write_text(const std::filesystem::path& file, const std::string& text);
// A one-page PDF; with a password, locked with it as the open password.
void write_pdf(const std::filesystem::path& file, const std::string& words, const std::string& password = "");

// HOME pointed at a folder for the test's life.
class HomeAt {
 public:
  explicit HomeAt(const std::filesystem::path& home);
  ~HomeAt();
 private:
  std::string old_;
};

}  // namespace oz::test
