// Shared checks for the table finder's tests: pages opened from files, cells read back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"
#include "document/table_finder.h"
#include "document/text/page_text.h"

namespace oz::test {

struct FoundPage {
  std::vector<Word> words;
  std::vector<FoundTable> tables;
};

// Every page of the PDF with the tables found on it.
std::vector<FoundPage> find_in_file(const std::filesystem::path& pdf);
std::vector<FoundPage> find_in_bytes(const std::string& pdf);

// The table's cells as text, rebuilt from the words; a missing cell reads "<merged>".
std::vector<std::vector<std::string>> cell_texts(const FoundTable& table, const std::vector<Word>& words);

}  // namespace oz::test
