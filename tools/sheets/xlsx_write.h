// Writing workbooks with libxlsxwriter: sheet titles made valid and unique, CSV text coerced
// into numbers, and the file written under a temporary name and moved into place.
#pragma once

#include <xlsxwriter.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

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
  void write_text(lxw_worksheet* sheet, unsigned row, unsigned column, const std::string& text);
  // A figure printed with thousands separators or decimals goes in as a number with the format
  // that shows it so; anything else as write_coerced.
  void write_figure(lxw_worksheet* sheet, unsigned row, unsigned column, const std::string& text);

  void commit();

 private:
  std::filesystem::path target_, temp_;
  lxw_workbook* book_ = nullptr;
  std::set<std::string> titles_;  // lower case
  std::string last_title_;
  std::map<std::string, lxw_format*> formats_;  // by number format; the workbook owns them
  int unnamed_ = 0;
};

// The title cut to 31 characters with the characters a sheet title can't hold made "_".
std::string valid_sheet_title(const std::string& wanted);

}  // namespace oz
