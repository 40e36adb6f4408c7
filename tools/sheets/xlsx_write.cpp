/*
 * Builds a workbook with libxlsxwriter in a ".part" file beside the target and moves it into place
 * on commit. Sheets are added first and then filled row by row from the top; the write methods
 * throw when the library reports an error. Formats are made once per distinct look or number
 * format and reused, and they belong to the open book. commit ends the writer's use, since it
 * gives up the book; a writer destroyed without it leaves no target behind.
 */
#include "tools/sheets/xlsx_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "document/text/unicode_text.h"
#include "tools/sheets/cell_coerce.h"
#include "tools/tool_support.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Excel's own limits for a sheet title and for the text of one cell, in characters.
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
  // The forbidden characters are single ASCII bytes, so replacing byte by byte can't damage a
  // longer UTF-8 character.
  for (char c : wanted) title += std::string("[]:*?/\\").find(c) == std::string::npos && c != '\0' ? c : '_';
  // The cut comes before the apostrophe checks because it can leave an apostrophe as the new last
  // character.
  title = first_chars(title, MAX_TITLE);
  // A title may not begin or end with an apostrophe.
  if (!title.empty() && title.front() == '\'') title.front() = '_';
  if (!title.empty() && title.back() == '\'') title.back() = '_';
  return title;
}

XlsxWriter::XlsxWriter(fs::path target) : target_(std::move(target)) {
  temp_ = target_;
  temp_ += ".part";
  // made here first, so an unwritable folder fails with its reason before any work
  int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), temp_.string());
  ::close(fd);
  lxw_workbook_options options = {};
  // In this mode a finished row can't be reached again, so callers must fill rows in rising order.
  options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
  std::string tmpdir = fs::temp_directory_path().string();
  options.tmpdir = tmpdir.data();
  book_ = workbook_new_opt(temp_.c_str(), &options);
  if (!book_) throw std::runtime_error("can't start the workbook " + target_.string());
}

XlsxWriter::~XlsxWriter() {
  if (!book_) return;
  // Closing is how the library frees the book, though it also writes the file, which is why the
  // removal comes after it.
  workbook_close(book_);
  remove_quietly(temp_);
}

// Titles must be unique regardless of case, and Excel reserves "History". A second "Data" becomes
// "Data (2)"; a 31-character title is first cut to 27 to make room for the 4-character tail. An
// empty title takes "Sheet" and a running number.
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

void XlsxWriter::write_text(lxw_worksheet* sheet, unsigned row, unsigned column, const std::string& text,
                            lxw_format* format) {
  if (text.empty()) return;
  // The byte count is never below the character count, so only texts long in bytes need decoding
  // to be cut.
  std::string cell = text.size() > MAX_CELL_TEXT ? first_chars(text, MAX_CELL_TEXT) : text;
  check(worksheet_write_string(sheet, row, lxw_col_t(column), cell.c_str(), format), "write_string");
}

void XlsxWriter::write_number(lxw_worksheet* sheet, unsigned row, unsigned column, double value, lxw_format* format) {
  check(worksheet_write_number(sheet, row, lxw_col_t(column), value, format), "write_number");
}

void XlsxWriter::write_date(lxw_worksheet* sheet, unsigned row, unsigned column, int year, int month, int day,
                            lxw_format* format) {
  lxw_datetime date = {year, month, day, 0, 0, 0};
  check(worksheet_write_datetime(sheet, row, lxw_col_t(column), &date, format), "write_datetime");
}

lxw_format* XlsxWriter::format(const Look& look) {
  // A reference into the map, so the new format is stored as soon as it is made. If making it
  // fails, the entry stays null and the next call tries again.
  lxw_format*& format = looks_[look];
  if (format) return format;
  format = workbook_add_format(book_);
  if (!format) throw std::runtime_error("can't add a format");
  if (!look.number_format.empty()) format_set_num_format(format, look.number_format.c_str());
  if (look.bold) format_set_bold(format);
  if (look.wrap_top) {
    format_set_text_wrap(format);
    format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
  }
  return format;
}

void XlsxWriter::set_width(lxw_worksheet* sheet, unsigned column, double width) {
  check(worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), width, nullptr), "set_column");
}

// One row and no columns: the heading row stays in view while the rest scrolls.
void XlsxWriter::freeze_heading(lxw_worksheet* sheet) { worksheet_freeze_panes(sheet, 1, 0); }

void XlsxWriter::auto_filter(lxw_worksheet* sheet, unsigned last_row, unsigned last_column) {
  check(worksheet_autofilter(sheet, 0, 0, last_row, lxw_col_t(last_column)), "autofilter");
}

void XlsxWriter::set_created(std::time_t when) {
  lxw_doc_properties properties = {};
  properties.created = when;
  check(workbook_set_properties(book_, &properties), "set_properties");
}

// The cast to double loses nothing, since coerce_cell lets through at most 15 significant digits.
void XlsxWriter::write_coerced(lxw_worksheet* sheet, unsigned row, unsigned column, const std::string& text) {
  CoercedCell cell = coerce_cell(text);
  if (auto* whole = std::get_if<long long>(&cell))
    check(worksheet_write_number(sheet, row, lxw_col_t(column), double(*whole), nullptr), "write_number");
  else if (auto* decimal = std::get_if<double>(&cell))
    check(worksheet_write_number(sheet, row, lxw_col_t(column), *decimal, nullptr), "write_number");
  else
    write_text(sheet, row, column, text);
}

// Shows the number as it was printed: "1,200.00" is stored as 1200 with a format that brings back
// the comma and both decimals. Text that is no figure goes the plain way.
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
  // The library has freed the book even when closing failed, so the pointer is cleared before
  // anything can throw; otherwise the destructor would close it twice.
  book_ = nullptr;
  if (closed != LXW_NO_ERROR) {
    remove_quietly(temp_);
    check(closed, "workbook_close");
  }
  try {
    // The target is touched only after a complete file has been closed; if the move fails, the
    // temporary file goes and the error passes on.
    move_file(temp_, target_);
  } catch (...) {
    remove_quietly(temp_);
    throw;
  }
}

}  // namespace oz
