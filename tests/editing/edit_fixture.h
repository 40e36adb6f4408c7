// A bridge with one opened PDF, and the outside checkers the editing tests read files with.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/support/temp_dir.h"

namespace oz::test {

// Runs a checker program with its arguments (no shell) and answers what it printed.
std::string checker_output(const std::vector<std::string>& argv);
// What Poppler's pdffonts, pdfinfo and pdftotext complain of in a file: empty for a sound one.
std::string readers_complaints(const std::filesystem::path& pdf);

class EditCalls : public ::testing::Test {
 public:
  EditCalls() : bridge(make_bridge()) {}

  Record call(const std::string& name, Record args = Record::array()) { return bridge->tab_call(nullptr, name, args); }
  Record open(const std::string& bytes, const std::string& name = "doc.pdf");
  // Saves the document as a copy and answers its path.
  std::filesystem::path save_copy(const std::string& name = "saved.pdf");
  size_t undo_steps();

  TempDir dir{"edit"};
  std::unique_ptr<Bridge> bridge;
};

}  // namespace oz::test
