// Writing workbooks with libxlsxwriter: sheet titles made valid and unique, CSV text coerced
// into numbers, and the file written under a temporary name and moved into place.
#pragma once

#include <xlsxwriter.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <ctime>

namespace oz {

class XlsxWriter {
 public:
  explicit XlsxWriter(std::filesystem::path target);
  ~XlsxWriter();  // without commit: nothing is left behind
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // A sheet titled as wanted, once made valid (no []:*?/\, at most 31 characters, not empty)
  // and unique in the workbook; an empty wish gives the library's own "Sheet1", ... .
  lxw_worksheet* add_sheet(const std::string& wanted);
  // The title the last add_sheet gave.
  const std::string& last_title() const { return last_title_; }

  // Numbers as numbers; any other text (one starting "=" too) as text, never a formula.
  void write_coerced(lxw_worksheet* sheet, unsigned row, unsigned column, const std::string& text);
  void write_text(lxw_worksheet* sheet, unsigned row, unsigned column, const std::string& text,
                  lxw_format* format = nullptr);
  void write_number(lxw_worksheet* sheet, unsigned row, unsigned column, double value, lxw_format* format = nullptr);
  void write_date(lxw_worksheet* sheet, unsigned row, unsigned column, int year, int month, int day,
                  lxw_format* format);
  // A figure printed with thousands separators or decimals goes in as a number with the format
  // that shows it so; anything else as write_coerced.
  void write_figure(lxw_worksheet* sheet, unsigned row, unsigned column, const std::string& text);

  // One shared format per look: a number format ("#,##0.00", "yyyy-mm-dd"), bold, or wrapped
  // and aligned to the top.
  struct Look {
    std::string number_format;
    bool bold = false;
    bool wrap_top = false;
    bool operator<(const Look& o) const {
      return std::tie(number_format, bold, wrap_top) < std::tie(o.number_format, o.bold, o.wrap_top);
    }
  };
  lxw_format* format(const Look& look);

  void set_width(lxw_worksheet* sheet, unsigned column, double width);
  // The first row stays in view (panes frozen at A2).
  void freeze_heading(lxw_worksheet* sheet);
  // A filter over the heading row and the rows below it, up to these.
  void auto_filter(lxw_worksheet* sheet, unsigned last_row, unsigned last_column);

  // When the file is written: the workbook's creation time, for files that must read the same.
  void set_created(std::time_t when);

  void commit();

 private:
  std::filesystem::path target_, temp_;
  lxw_workbook* book_ = nullptr;
  std::set<std::string> titles_;  // lower case
  std::string last_title_;
  std::map<std::string, lxw_format*> formats_;  // by number format; the workbook owns them
  std::map<Look, lxw_format*> looks_;
  int unnamed_ = 0;
};

// The title cut to 31 characters with the characters a sheet title can't hold made "_".
std::string valid_sheet_title(const std::string& wanted);

}  // namespace oz
