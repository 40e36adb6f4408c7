/*
 * Turns one sheet into CSV text, either as a table or as a list of single values. Every cell goes
 * through add_line and field, which defuse and quote it, so to_csv itself only chooses the
 * columns. A missing list or key in the sheet gives empty output in its place, not an error.
 */
#include "extract/save_csv.h"

#include <vector>

#include "extract/amounts.h"
#include "extract/save_values.h"

namespace oz::extract {
namespace {

// A cell a spreadsheet would run as a formula is kept as text with a leading apostrophe;
// amounts such as -12.00 and a lone dash stay as they are.
std::string defused(const std::string& text) {
  if (text.empty() || std::string("=+-@\t\r").find(text[0]) == std::string::npos) return text;
  if (amount(text) || nil(text)) return text;
  return "'" + text;
}

// Defuses before quoting, so the apostrophe lands inside the quotes: =SUM(A1,B1) gets its
// apostrophe first and is then quoted for its comma. A quote within the text is doubled.
std::string field(const std::string& raw) {
  std::string text = defused(raw);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Null, a boolean or a nested value gives an empty cell, which keeps the later columns in place.
std::string cell_as_text(const Record& cell) {
  if (cell.is_string()) return cell.get<std::string>();
  if (cell.is_number()) return cell.dump();
  return "";
}

std::string page_text(const Record& item) {
  auto page = page_at(item);
  return page ? std::to_string(*page) : "";
}

void add_line(std::string& out, const std::vector<std::string>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + field(cells[i]);
  out += "\r\n";
}

}  // namespace

std::string to_csv(const Record& sheet) {
  std::string out;
  const Record& rows = list_at(sheet, "rows");
  if (!rows.empty()) {
    std::vector<std::string> heading;
    for (const Record& column : list_at(sheet, "columns")) heading.push_back(text_at(column, "label"));
    heading.push_back("Page");
    add_line(out, heading);
    for (const Record& row : rows) {
      std::vector<std::string> cells;
      for (const Record& cell : list_at(row, "cells")) cells.push_back(cell_as_text(cell));
      cells.push_back(page_text(row));
      add_line(out, cells);
    }
    return out;
  }
  const Record& fields = list_at(sheet, "fields");
  bool sections = false;
  // One field with a section or a unit is enough to give all lines the wider layout, so the
  // heading and the lines have the same columns.
  for (const Record& f : fields) sections = sections || !text_at(f, "section").empty() || !text_at(f, "unit").empty();
  add_line(out, sections ? std::vector<std::string>{"Section", "Field", "Value", "Unit", "Page"}
                         : std::vector<std::string>{"Field", "Value", "Page"});
  for (const Record& f : fields) {
    if (sections)
      add_line(out, {text_at(f, "section"), text_at(f, "label"), text_at(f, "value"), text_at(f, "unit"), page_text(f)});
    else
      add_line(out, {text_at(f, "label"), text_at(f, "value"), page_text(f)});
  }
  return out;
}

}  // namespace oz::extract
