// Reading the cells of .xlsx and .xlsm workbooks with their types: shared and inline
// strings, numbers, booleans, errors, the values formulas showed when last saved, dates and
// times by their number formats (1900 and 1904 systems), and sparse rows by their positions.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/convert/sheet_dates.h"

namespace oz {

struct XlsxCell {
  enum class Kind { empty, number, text, boolean, error, datetime, time };
  Kind kind = Kind::empty;
  double number = 0;  // number, boolean (0 or 1); datetime and time as seconds since 1970 / midnight
  std::string text;   // text and error; of a date or time, the serial as stored
  NumberShape shape = NumberShape::number;  // what the cell's number format shows
};

struct XlsxSheet {
  std::string title;
  // From A1 to the last row that holds a value; each row up to its last value.
  std::vector<std::vector<XlsxCell>> rows;
  size_t width = 0;  // the last column that holds a value, plus one
  bool cut = false;  // more rows than the limit lets through (extra columns are left out quietly)
  bool date1904 = false;  // serials count from 1904
};

struct XlsxLimits {
  size_t rows = size_t(-1), columns = size_t(-1);
};

// Every sheet in workbook order. Throws when the file is not a readable workbook.
std::vector<XlsxSheet> read_xlsx(const std::filesystem::path& file, XlsxLimits limits = {});

// A cell's plain text: a whole number without a decimal point, other numbers as the
// shortest text that reads back the same (fixed for exponents from -4 to 15), dates as
// YYYY-MM-DD HH:MM:SS, times as HH:MM:SS, booleans "True" and "False".
std::string cell_text(const XlsxCell& cell);

// A number as cell_text writes it.
std::string number_text(double value);

}  // namespace oz
