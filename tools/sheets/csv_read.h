// Reading CSV files: UTF-8 with or without a byte-order mark, the delimiter guessed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace oz {

using CsvRow = std::vector<std::string>;

// The delimiter (",", ";", tab or "|") that splits the sample's lines most consistently;
// "," when none does.
char guess_delimiter(std::string_view sample);

// Rows with double-quote quoting (doubled quotes inside); an empty line is an empty row.
std::vector<CsvRow> parse_csv(std::string_view text, char delimiter);

// The file's rows. Throws when it can't be read or isn't UTF-8.
std::vector<CsvRow> read_csv(const std::filesystem::path& file);

}  // namespace oz
