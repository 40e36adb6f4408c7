/*
 * Decides what a text from the page becomes in a saved file, and reads the page's records whatever
 * their shape. cell_number is the shared rule for figures and dates: the workbook uses it directly
 * and json_value builds on it, so both formats agree on which texts are numbers. The readers
 * ending in _at give an empty value in place of an error, so the writers can loop over the result
 * without checks.
 */
#include "extract/save_values.h"

#include <regex>

#include "base/text.h"
#include "extract/amounts.h"

namespace oz::extract {
namespace {

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Takes only the full form YYYY-MM-DD with a day that exists. The shape leaves stoi two or four
// digits to read, so it can't throw.
std::optional<CellDate> calendar_date(const std::string& text) {
  static const std::regex shape(R"((\d{4})-(\d{2})-(\d{2}))");
  std::smatch m;
  if (!std::regex_match(text, m, shape)) return std::nullopt;
  int year = std::stoi(m[1]), month = std::stoi(m[2]), day = std::stoi(m[3]);
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  // The bool adds a day in a leap February: 2024-02-29 passes with 28 + 1, while 2023-02-29 is
  // turned away.
  if (day > days[month - 1] + (month == 2 && leap(year))) return std::nullopt;
  // workbooks count days from 1900: earlier dates can only be text there
  if (year < 1900) return std::nullopt;
  return CellDate{year, month, day};
}

}  // namespace

// cents counts in hundredths: for a number, 120000 gives the whole 1200 and 1250 the fraction
// 12.5. Money is always a fraction, even a round sum, and so gets its two-decimal format in a
// workbook.
CellNumber cell_number(const std::string& text, const std::string& type) {
  CellNumber out;
  if (type == "money" || type == "number") {
    std::optional<int64_t> a = cents(text);
    if (!a) return out;
    if (type == "number" && *a % 100 == 0)
      out.whole = *a / 100;
    else
      out.fraction = double(*a) / 100;
  } else if (type == "date") {
    out.date = calendar_date(text);
  }
  return out;
}

Record json_value(const std::string& text, const std::string& type) {
  if (text.empty()) return nullptr;
  if (type != "money" && type != "number") return text;
  // Tested only for figures, so a dash in a text column stays a dash.
  if (nil(text)) return nullptr;
  CellNumber n = cell_number(text, type);
  if (n.whole) return *n.whole;
  if (n.fraction) return *n.fraction;
  return text;
}

std::string tidy_page_text(const std::string& text) {
  std::string unified;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      unified += '\n';
      // Skips the second half of a CR LF, which would otherwise count as an extra empty line.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      unified += text[i];
    }
  }
  std::string out;
  size_t start = 0;
  int newlines = 0;
  while (start <= unified.size()) {
    size_t end = unified.find('\n', start);
    if (end == std::string::npos) end = unified.size();
    std::string line = unified.substr(start, end - start);
    while (!line.empty() && std::string(" \t\f\v").find(line.back()) != std::string::npos) line.pop_back();
    if (line.empty()) {
      ++newlines;
    } else {
      // A run of empty lines shrinks to one: a, empty, empty, b comes out as a, empty, b. Empty
      // lines before the first text add nothing.
      if (!out.empty()) out += newlines >= 1 ? "\n\n" : "\n";
      out += line;
      newlines = 0;
    }
    start = end + 1;
  }
  return trimmed(out);
}

std::string text_at(const Record& record, const char* key) {
  if (!record.is_object()) return "";
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : "";
}

// The result refers into record or to a shared empty list, so record must outlive it; don't pass a
// temporary.
const Record& list_at(const Record& record, const char* key) {
  static const Record none = Record::array();
  if (!record.is_object()) return none;
  auto it = record.find(key);
  return it != record.end() && it->is_array() ? *it : none;
}

std::optional<int64_t> page_at(const Record& record) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find("page");
  if (it == record.end() || !it->is_number()) return std::nullopt;
  int64_t page = it->get<int64_t>();
  return page ? std::optional<int64_t>(page) : std::nullopt;
}

std::string type_at(const Record& record) {
  std::string type = text_at(record, "type");
  return type.empty() ? "text" : type;
}

bool everything(const Record& sheets) {
  for (const Record& sheet : sheets) {
    std::string kind = text_at(sheet, "kind");
    if (kind == "found" || kind == "found_values") return true;
  }
  return false;
}

}  // namespace oz::extract
