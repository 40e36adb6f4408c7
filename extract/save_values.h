// What the saved files make of the texts the page shows: amounts as numbers, dates as dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/record.h"

namespace oz::extract {

struct CellDate {
  int year, month, day;
};

// A cell as a workbook or JSON file holds it: a number, a date, or none (it stays text).
struct CellNumber {
  std::optional<double> fraction;  // money, and numbers with hundredths
  std::optional<int64_t> whole;    // numbers without
  std::optional<CellDate> date;
  bool any() const { return fraction || whole || date; }
};

CellNumber cell_number(const std::string& text, const std::string& type);

// null for an empty text and a dash among figures, the number, or the text as it is.
Record json_value(const std::string& text, const std::string& type);

// The document's words page by page, for saving everything in it: {page from 1, text}.
using DocumentWords = std::vector<std::pair<int, std::string>>;
// Line ends made single newlines, trailing blanks dropped, at most one empty line in a row, trimmed.
std::string tidy_page_text(const std::string& text);

// Tolerant reads of what the page sent: a missing or wrong-typed key gives the empty value.
std::string text_at(const Record& record, const char* key);
const Record& list_at(const Record& record, const char* key);
std::optional<int64_t> page_at(const Record& record);  // none for missing or 0
std::string type_at(const Record& record);              // "text" when missing

// Any sheet came from everything in it.
bool everything(const Record& sheets);

}  // namespace oz::extract
