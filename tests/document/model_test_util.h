// Small helpers the document model tests share.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "document/model/pdf_model.h"

namespace oz::test {

// Writes the bytes as `name` in the folder and answers the path.
std::filesystem::path put_file(const std::filesystem::path& folder, const std::string& name, const std::string& bytes);

// The object numbers of the model's pages, in page order.
std::vector<int> page_numbers(const PdfModel& model);

int annot_count(const PdfModel& model, int page);

// Runs a checker program (argument vector, no shell); answers its exit code and output.
struct ToolRun {
  int code;
  std::string output;
};
ToolRun run_tool(const std::vector<std::string>& argv);
// The same, failing the test when the checker fails; answers its output.
std::string checked_tool(const std::vector<std::string>& argv);

// Letters taken apart into their canonical parts: a reader may give a two-part vowel sign
// (Tamil ொ, Thai ำ) as its two parts, which is the same text.
std::string canonical_letters(const std::string& utf8);

}  // namespace oz::test
