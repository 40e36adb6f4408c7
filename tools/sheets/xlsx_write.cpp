#include "tools/sheets/xlsx_write.h"

#include <stdexcept>

#include "document/text/unicode_text.h"
#include "tools/sheets/cell_coerce.h"
#include "tools/tool_support.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr size_t MAX_TITLE = 31, MAX_CELL_TEXT = 32767;

void check(lxw_error error, const char* what) {
  if (error != LXW_NO_ERROR) throw std::runtime_error(std::string(what) + ": " + lxw_strerror(error));
}

// At most `chars` code points.
std::string first_chars(const std::string& text, size_t chars) {
  std::u32string points = utf8_to_u32(text);
  if (points.size() > chars) points.resize(chars);
  return u32_to_utf8(points);
}

}  // namespace

std::string valid_sheet_title(const std::string& wanted) {
  std::string title;
  for (char c : wanted) title += std::string("[]:*?/\\").find(c) == std::string::npos && c != '\0' ? c : '_';
  title = first_chars(title, MAX_TITLE);
  // A title may not begin or end with an apostrophe.
  if (!title.empty() && title.front() == '\'') title.front() = '_';
  if (!title.empty() && title.back() == '\'') title.back() = '_';
  return title;
}

XlsxWriter::XlsxWriter(fs::path target) : target_(std::move(target)) {
  temp_ = target_;
  temp_ += ".part";
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
  std::string tmpdir = fs::temp_directory_path().string();
  options.tmpdir = tmpdir.data();
  book_ = workbook_new_opt(temp_.c_str(), &options);
  if (!book_) throw std::runtime_error("can't start the workbook " + target_.string());
}

XlsxWriter::~XlsxWriter() {
  if (!book_) return;
  workbook_close(book_);
  remove_quietly(temp_);
}

lxw_worksheet* XlsxWriter::add_sheet(const std::string& wanted) {
  std::string base = valid_sheet_title(wanted);
  std::string title = base;
  if (title.empty()) title = "Sheet" + std::to_string(++unnamed_);
  for (int n = 2; titles_.count(lower_utf8(title)) || lower_utf8(title) == "history"; ++n) {
    std::string tail = " (" + std::to_string(n) + ")";
    title = first_chars(base.empty() ? "Sheet" : base, MAX_TITLE - tail.size()) + tail;
  }
  titles_.insert(lower_utf8(title));
  last_title_ = title;
  lxw_worksheet* sheet = workbook_add_worksheet(book_, title.c_str());
  if (!sheet) throw std::runtime_error("can't add the sheet " + title);
  return sheet;
}

void XlsxWriter::write_text(lxw_worksheet* sheet, unsigned row, unsigned column, const std::string& text) {
  if (text.empty()) return;
  std::string cell = text.size() > MAX_CELL_TEXT ? first_chars(text, MAX_CELL_TEXT) : text;
  check(worksheet_write_string(sheet, row, lxw_col_t(column), cell.c_str(), nullptr), "write_string");
}

void XlsxWriter::write_coerced(lxw_worksheet* sheet, unsigned row, unsigned column, const std::string& text) {
  CoercedCell cell = coerce_cell(text);
  if (auto* whole = std::get_if<long long>(&cell))
    check(worksheet_write_number(sheet, row, lxw_col_t(column), double(*whole), nullptr), "write_number");
  else if (auto* decimal = std::get_if<double>(&cell))
    check(worksheet_write_number(sheet, row, lxw_col_t(column), *decimal, nullptr), "write_number");
  else
    write_text(sheet, row, column, text);
}

void XlsxWriter::write_figure(lxw_worksheet* sheet, unsigned row, unsigned column, const std::string& text) {
  std::optional<Figure> figure = figure_cell(text);
  if (!figure) return write_coerced(sheet, row, column, text);
  lxw_format*& format = formats_[figure->format];
  if (!format) {
    format = workbook_add_format(book_);
    if (!format) throw std::runtime_error("can't add a number format");
    format_set_num_format(format, figure->format.c_str());
  }
  check(worksheet_write_number(sheet, row, lxw_col_t(column), figure->value, format), "write_number");
}

void XlsxWriter::commit() {
  lxw_error closed = workbook_close(book_);
  book_ = nullptr;
  if (closed != LXW_NO_ERROR) {
    remove_quietly(temp_);
    check(closed, "workbook_close");
  }
  move_file(temp_, target_);
}

}  // namespace oz
