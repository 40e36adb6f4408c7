// Everything the page shows as an Excel workbook: a worksheet per table, the single values and
// checks on Details, and for everything in it the document's words on Text.
#pragma once

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "base/record.h"
#include "extract/save_values.h"

namespace oz::extract {

// A valid worksheet title for the wish, not yet in taken (lower case), added to it.
std::string plan_title(const std::string& wanted, std::set<std::string>& taken);

// words: for everything in it, else null. created: the workbook's creation time.
void write_xlsx(const std::filesystem::path& target, const Record& sheets, const DocumentWords* words,
                std::time_t created);

}  // namespace oz::extract
