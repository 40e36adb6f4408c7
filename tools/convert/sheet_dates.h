// Spreadsheet cells whose number format is a date or a time show a date or a time, not
// the serial number the file stores.
#pragma once

#include <mupdf/fitz.h>

#include <optional>
#include <string>
#include <vector>

namespace oz {

enum class NumberShape { number, date, date_time, time };

// What each cell style (the cell's "s" attribute) shows its number as, read from
// xl/styles.xml; every style a number when the part is missing.
std::vector<NumberShape> cell_style_shapes(fz_archive* zip);
// The shape a format code gives: "yyyy-mm-dd" a date, "h:mm" a time, "0.00" a number.
NumberShape shape_of_format(const std::string& code);

// The stored number in that shape ("2024-03-15", "2024-03-15 14:30", "14:30:05"); nothing
// when it is no date in that shape (not a number, negative).
std::optional<std::string> serial_as_date(const std::string& value, NumberShape shape, bool date1904);

}  // namespace oz
