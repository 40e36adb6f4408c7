// Reading CSV files for workbooks: UTF-8 with or without a byte-order mark, the delimiter
// guessed from the first 4096 characters.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace oz {

using CsvRow = std::vector<std::string>;

// The file's rows. Throws when it can't be read or isn't UTF-8.
std::vector<CsvRow> read_csv(const std::filesystem::path& file);

}  // namespace oz
