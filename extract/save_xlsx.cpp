/*
 * Writes the sheets as an Excel workbook: first a sheet of single values and checks, then one
 * sheet per table, then the document's words. write_xlsx plans all titles before it opens the
 * Book, because the order in which titles are claimed differs from the order of the worksheets.
 * Book wraps the writer and holds the cell formats, and its figure method decides whether a text
 * becomes a number or a date. The sheet functions fill one worksheet each, and commit comes after
 * the last of them.
 */
#include "extract/save_xlsx.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/text.h"
#include "document/text/unicode_text.h"
#include "extract/amounts.h"
#include "tools/sheets/xlsx_write.h"

namespace oz::extract {
namespace {

// kTitle is Excel's limit for a worksheet title, and kRepeatedBase leaves room in it for a tail
// such as " 99". kWidthRows caps how many rows are measured for column widths. kTextCell stays
// below the 32767 characters Excel allows in a cell.
constexpr size_t kTitle = 31, kRepeatedBase = 28, kWidthRows = 500, kTextCell = 32000;
constexpr double kLeastWidth = 9, kMostWidth = 60;

// Cuts between code points, so a character of several UTF-8 bytes is never split.
std::string first_points(const std::string& text, size_t n) {
  std::u32string points = utf8_to_u32(text);
  if (points.size() > n) points.resize(n);
  return u32_to_utf8(points);
}

size_t points(const std::string& text) { return utf8_to_u32(text).size(); }

// Loops because trimming can bring up another apostrophe: "' 'Cash" loses the first, then the
// space, then the second, and ends as "Cash". The result may be empty, which plan_title handles.
std::string clean_title(std::string title) {
  title = trimmed(title);
  // a worksheet title may not begin or end with an apostrophe
  while (!title.empty() && (title.front() == '\'' || title.back() == '\'')) {
    if (title.front() == '\'') title.erase(0, 1);
    if (!title.empty() && title.back() == '\'') title.pop_back();
    title = trimmed(title);
  }
  return title;
}

// One line of the details sheet, either a field or a check. The rows are built by position, so the
// order of the members matters.
struct Detail {
  std::string label, value;
  std::optional<int64_t> page;
  std::string type, section, unit;
};

// Check lines get the type "text", so their wording is never turned into a number or date.
std::vector<Detail> details_of(const Record& sheets) {
  std::vector<Detail> details;
  for (const Record& sheet : sheets) {
    for (const Record& f : list_at(sheet, "fields"))
      details.push_back({text_at(f, "label"), text_at(f, "value"), page_at(f), type_at(f), text_at(f, "section"),
                         text_at(f, "unit")});
    for (const Record& line : list_at(sheet, "missed"))
      details.push_back({"Check", text_at(line, "text"), page_at(line), "text", "", ""});
    for (const Record& line : list_at(sheet, "checks"))
      details.push_back({"Check", text_at(line, "text"), std::nullopt, "text", "", ""});
  }
  return details;
}

class Book {
 public:
  explicit Book(const std::filesystem::path& target) : writer_(target) {}

  lxw_worksheet* sheet(const std::string& title) {
    lxw_worksheet* ws = writer_.add_sheet(title);
    // Titles are planned to fit beforehand, so a title the writer had to change means plan_title
    // and the writer disagree. Stopping here keeps a wrongly named sheet out of the file.
    if (writer_.last_title() != title) throw std::logic_error("worksheet title changed: " + title);
    return ws;
  }

  lxw_format* bold() { return writer_.format({"", true, false}); }
  lxw_format* money() { return writer_.format({"#,##0.00", false, false}); }
  lxw_format* date() { return writer_.format({"yyyy-mm-dd", false, false}); }
  lxw_format* wrapped() { return writer_.format({"", false, true}); }

  // The number or date the text stands for, in its format; false when it is neither.
  bool figure(lxw_worksheet* ws, unsigned row, unsigned col, const std::string& text, const std::string& type) {
    // At most one of the three is set, so the cell is written at most once. When none is, nothing
    // is written and the caller decides what goes in.
    CellNumber n = cell_number(text, type);
    if (n.whole) writer_.write_number(ws, row, col, double(*n.whole));
    if (n.fraction) writer_.write_number(ws, row, col, *n.fraction, type == "money" ? money() : nullptr);
    if (n.date) writer_.write_date(ws, row, col, n.date->year, n.date->month, n.date->day, date());
    return n.any();
  }

  void text(lxw_worksheet* ws, unsigned row, unsigned col, const std::string& t, lxw_format* f = nullptr) {
    writer_.write_text(ws, row, col, t, f);
  }
  void number(lxw_worksheet* ws, unsigned row, unsigned col, double v, lxw_format* f = nullptr) {
    writer_.write_number(ws, row, col, v, f);
  }
  void width(lxw_worksheet* ws, size_t col, double w) { writer_.set_width(ws, unsigned(col), w); }
  void freeze(lxw_worksheet* ws) { writer_.freeze_heading(ws); }
  void filter(lxw_worksheet* ws, unsigned last_row, size_t last_col) { writer_.auto_filter(ws, last_row, unsigned(last_col)); }
  void created(std::time_t when) { writer_.set_created(when); }
  void commit() { writer_.commit(); }

 private:
  XlsxWriter writer_;
};

// Row 0 is the heading, the data follows from row 1, and footnotes come below the data. The page
// number has the last column, after those the sheet sent.
void table_sheet(Book& book, const std::string& title, const Record& sheet) {
  lxw_worksheet* ws = book.sheet(title);
  const Record& columns = list_at(sheet, "columns");
  const Record& rows = list_at(sheet, "rows");
  std::vector<std::string> labels, types;
  for (const Record& c : columns) {
    labels.push_back(text_at(c, "label"));
    types.push_back(type_at(c));
  }
  // From here labels is one longer than types and columns, so loops over cells must stop at
  // columns.size().
  labels.push_back("Page");
  std::vector<size_t> widths;
  for (const std::string& label : labels) widths.push_back(points(label));
  // Only the first 500 rows are measured, which bounds the work on a long table; a longer cell
  // further down doesn't widen its column.
  for (size_t r = 0; r < rows.size() && r < kWidthRows; ++r) {
    const Record& cells = list_at(rows[r], "cells");
    for (size_t j = 0; j < columns.size() && j < cells.size(); ++j)
      if (cells[j].is_string()) widths[j] = std::max(widths[j], points(cells[j].get<std::string>()));
    if (auto page = page_at(rows[r])) widths.back() = std::max(widths.back(), std::to_string(*page).size());
  }
  // Two characters of room are added before the limits apply: a longest text of 5 gives 9, one of
  // 20 gives 22 and one of 100 gives 60.
  for (size_t j = 0; j < widths.size(); ++j) book.width(ws, j, std::clamp(double(widths[j] + 2), kLeastWidth, kMostWidth));
  for (size_t j = 0; j < labels.size(); ++j) book.text(ws, 0, unsigned(j), labels[j], book.bold());
  unsigned row = 1;
  for (const Record& r : rows) {
    const Record& cells = list_at(r, "cells");
    for (size_t j = 0; j < columns.size() && j < cells.size(); ++j) {
      if (!cells[j].is_string()) continue;
      std::string cell = cells[j].get<std::string>();
      // In a money column "12.50" becomes a number, a lone dash leaves the cell empty, and a text
      // that is neither is written as it is, so nothing unreadable is lost.
      if (book.figure(ws, row, unsigned(j), cell, types[j])) continue;
      bool figures = types[j] == "money" || types[j] == "number";
      if (figures && nil(cell)) continue;
      book.text(ws, row, unsigned(j), cell);
    }
    if (auto page = page_at(r)) book.number(ws, row, unsigned(columns.size()), double(*page));
    ++row;
  }
  book.freeze(ws);
  // row is one past the data, so row - 1 is the last data row, or the heading when there are no
  // rows. The filter is set before footnotes move row on.
  book.filter(ws, row - 1, columns.size());
  const Record& footnotes = list_at(sheet, "footnotes");
  if (footnotes.empty()) return;
  // Leaves an empty row between data and footnotes: with three data rows the filter ends at row 3,
  // row 4 stays empty and the notes start at row 5.
  ++row;
  for (const Record& note : footnotes)
    book.text(ws, row++, 0, trimmed(text_at(note, "mark") + " " + text_at(note, "text")));
}

// Uses the wider layout when any line has a section or a unit, by the same test and headings as
// the CSV file.
void details_sheet(Book& book, const std::string& title, const std::vector<Detail>& details) {
  lxw_worksheet* ws = book.sheet(title);
  bool sections = std::any_of(details.begin(), details.end(),
                              [](const Detail& d) { return !d.section.empty() || !d.unit.empty(); });
  std::vector<std::string> heading = sections ? std::vector<std::string>{"Section", "Field", "Value", "Unit", "Page"}
                                              : std::vector<std::string>{"Field", "Value", "Page"};
  // The narrow layout sets two widths for its three columns, so Page keeps the default width.
  std::vector<double> widths = sections ? std::vector<double>{22, 30, 50, 16, 8} : std::vector<double>{28, 60};
  for (size_t j = 0; j < widths.size(); ++j) book.width(ws, j, widths[j]);
  for (size_t j = 0; j < heading.size(); ++j) book.text(ws, 0, unsigned(j), heading[j], book.bold());
  // The value column follows the layout: Section and Field come before it in the wide one, Field
  // alone in the narrow one.
  unsigned row = 1, value = sections ? 2 : 1;
  for (const Detail& d : details) {
    if (sections) {
      book.text(ws, row, 0, d.section);
      book.text(ws, row, 1, d.label);
      book.text(ws, row, 3, d.unit);
    } else {
      book.text(ws, row, 0, d.label);
    }
    if (!book.figure(ws, row, value, d.value, d.type)) book.text(ws, row, value, d.value);
    if (d.page) book.number(ws, row, unsigned(heading.size() - 1), double(*d.page));
    ++row;
  }
}

void text_sheet(Book& book, const std::string& title, const DocumentWords& words) {
  lxw_worksheet* ws = book.sheet(title);
  book.width(ws, 0, 6);
  book.width(ws, 1, 120);
  book.text(ws, 0, 0, "Page", book.bold());
  book.text(ws, 0, 1, "Text", book.bold());
  unsigned row = 1;
  for (const auto& [page, text] : words) {
    book.number(ws, row, 0, page, book.wrapped());
    // Longer pages are cut to kTextCell code points, so the sheet may hold less of a page than the
    // JSON file does.
    book.text(ws, row, 1, first_points(text, kTextCell), book.wrapped());
    ++row;
  }
  book.freeze(ws);
}

}  // namespace

// Gives a title that Excel accepts and that isn't in taken yet, and adds it there in lower case.
// Callers must pass the same set for all titles of a workbook.
std::string plan_title(const std::string& wanted, std::set<std::string>& taken) {
  std::string title;
  // Characters Excel forbids in titles become spaces, so "Q1/Q2" turns into "Q1 Q2".
  for (char c : wanted) title += std::string("[]:*?/\\").find(c) == std::string::npos && c != '\0' ? c : ' ';
  title = clean_title(first_points(title, kTitle));
  if (title.empty()) title = "Sheet";
  std::string base = title;
  // Excel compares titles without regard to case, so after "Sales" a sheet called "sales" becomes
  // "sales 2". Each try starts again from base, so numbers don't pile up as in "sales 2 3".
  for (int n = 2; taken.count(lower_utf8(title)); ++n) {
    std::string tail = " " + std::to_string(n);
    // the base keeps its first 28 characters; a number past 99 takes from them to stay within 31
    title = clean_title(first_points(base, std::min(kRepeatedBase, kTitle - tail.size()))) + tail;
  }
  taken.insert(lower_utf8(title));
  return title;
}

void write_xlsx(const std::filesystem::path& target, const Record& sheets, const DocumentWords* words,
                std::time_t created) {
  // libxlsxwriter can't reorder worksheets, so every title is planned before the first is made
  std::set<std::string> taken = {"history"};  // a title Excel keeps for itself
  std::vector<std::pair<std::string, const Record*>> tables;
  // A sheet without rows gets no table here, but its fields and checks still reach the details
  // sheet. The pointers refer into sheets, which outlives them.
  for (const Record& sheet : sheets)
    if (!list_at(sheet, "rows").empty()) {
      std::string name = text_at(sheet, "name");
      tables.emplace_back(plan_title(name.empty() ? "Data" : name, taken), &sheet);
    }
  std::vector<Detail> details = details_of(sheets);
  // With no tables the details sheet is made even when it has nothing but headings, so the
  // workbook has a sheet to show.
  bool with_details = !details.empty() || tables.empty();
  // Tables have claimed their titles by now: one called "Details" keeps its name, and this sheet
  // becomes "Details 2" although it is written first.
  std::string details_title = with_details ? plan_title("Details", taken) : "";
  std::string text_title = words ? plan_title("Text", taken) : "";

  Book book(target);
  book.created(created);
  if (with_details) details_sheet(book, details_title, details);
  for (const auto& [title, sheet] : tables) table_sheet(book, title, *sheet);
  if (words) text_sheet(book, text_title, *words);
  book.commit();
}

}  // namespace oz::extract
