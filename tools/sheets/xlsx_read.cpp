/*
 * Turns the XML parts of a workbook into typed cells, and typed cells into plain text. read_xlsx
 * first loads what all sheets share into a Book: the strings, the number shapes by style and the
 * date system. It then finds each sheet's part by relationship id and has read_sheet place the
 * cells by position, with read_cell and date_cell giving them their kind. Separately, cell_text
 * picks a text form by kind, using number_text and clock_text. Dates travel between the two halves
 * as seconds, without any time zone.
 */
#include "tools/sheets/xlsx_read.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <stdexcept>

#include "tools/convert/zip_xml.h"

namespace oz {

namespace {

std::vector<std::string> shared_strings(fz_archive* zip) {
  std::vector<std::string> strings;
  // A workbook without text cells may lack this part, so an empty list is a normal answer.
  if (!has_part(zip, "xl/sharedStrings.xml")) return strings;
  XmlPtr doc = parse_part(zip, "xl/sharedStrings.xml");
  for (XmlNode* si : children(xml_root(doc))) {
    if (!is_element(si, ns::SHEET, "si")) continue;
    // Rich text is runs of text; phonetic guides (rPh) are not part of the value.
    std::vector<XmlNode*> texts;
    find_all(si, ns::SHEET, {"t", "rPh"}, texts);
    std::string s;
    for (auto* t : texts)
      if (is_element(t, ns::SHEET, "t")) s += all_text(t);
    // Empty strings are kept too, because cells refer to strings by their position in this list.
    strings.push_back(s);
  }
  return strings;
}

// The relationship targets of the workbook, by id.
std::map<std::string, std::string> workbook_targets(fz_archive* zip) {
  std::map<std::string, std::string> targets;
  if (!has_part(zip, "xl/_rels/workbook.xml.rels")) return targets;
  XmlPtr doc = parse_part(zip, "xl/_rels/workbook.xml.rels");
  for (XmlNode* r : children(xml_root(doc))) {
    if (!is_element(r, ns::PACKAGE_RELS, "Relationship")) continue;
    std::string target = attribute(r, "Target");
    if (target.empty()) continue;
    // A leading "/" counts from the archive's root, anything else from the workbook's own folder:
    // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both give
    // "xl/worksheets/sheet1.xml".
    target = target.front() == '/' ? target.substr(1) : "xl/" + target;
    targets[attribute(r, "Id")] = target;
  }
  return targets;
}

// A missing element or attribute means the 1900 system.
bool uses_1904(fz_archive* zip) {
  XmlPtr doc = parse_part(zip, "xl/workbook.xml");
  XmlNode* pr = child(xml_root(doc), ns::SHEET, "workbookPr");
  std::string flag = pr ? attribute(pr, "date1904") : "";
  return flag == "1" || flag == "true";
}

// "BC12" -> column 54 (from 0), row 11; -1 when missing.
void position_of(const std::string& ref, long& row, long& column) {
  long col = 0;
  size_t i = 0;
  // Letters count in base 26 with A as 1 and no zero: "BC" is 2 * 26 + 3 = 55, and taking off one
  // gives column 54.
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) col = col * 26 + (ref[i] - 'A' + 1);
  column = i ? col - 1 : -1;
  row = i < ref.size() ? std::atol(ref.c_str() + i) - 1 : -1;
}

// What read_cell needs from outside the sheet; built once per workbook and only read afterwards.
struct Book {
  std::vector<std::string> strings;
  std::vector<NumberShape> shapes;  // by cell style
  bool system_1904 = false;
};

// Serial day numbers as seconds since 1970, or since midnight for a time alone.
XlsxCell date_cell(double serial, bool system_1904, NumberShape shape) {
  XlsxCell cell;
  cell.shape = shape;
  // Rounding down keeps the seconds from being negative even for a negative serial. 45000.5 gives
  // day 45000 and 43200 seconds, which is noon on 2023-03-15.
  double days = std::floor(serial);
  double seconds = std::round((serial - days) * 86400.0);
  // A fraction that rounds up to 86400 seconds is a full day, so without a time shape it is
  // carried into the date below. With a time shape, fmod wraps it to midnight.
  if (shape == NumberShape::time || (serial >= 0 && serial < 1 && seconds < 86400)) {
    cell.kind = XlsxCell::Kind::time;
    cell.number = std::fmod(seconds, 86400.0);
    return cell;
  }
  // The 1900 system counts a 29 February 1900 that never was: serials before it are a day early.
  if (!system_1904 && serial < 60) days += 1;
  double epoch_days = system_1904 ? -24107 : -25569;  // 1904-01-01 and 1899-12-30 from 1970-01-01
  cell.kind = XlsxCell::Kind::datetime;
  cell.number = (days + epoch_days) * 86400.0 + seconds;
  return cell;
}

// The "t" attribute decides how the value is read; without a known type it is a number, and its
// style may then make it a date or time. Cells that come back with kind empty are dropped by
// read_sheet.
XlsxCell read_cell(XmlNode* c, const Book& book) {
  XlsxCell cell;
  std::string type = attribute(c, "t");
  if (type == "inlineStr") {
    XmlNode* is = child(c, ns::SHEET, "is");
    cell.kind = XlsxCell::Kind::text;
    if (is) {
      std::vector<XmlNode*> texts;
      find_all(is, ns::SHEET, {"t", "rPh"}, texts);
      for (auto* t : texts)
        if (is_element(t, ns::SHEET, "t")) cell.text += all_text(t);
    }
    return cell;
  }
  XmlNode* v = child(c, ns::SHEET, "v");
  if (!v) return cell;  // no value saved (a formula never calculated, or a styled blank)
  std::string value = all_text(v);
  if (type == "s") {
    size_t i = std::strtoul(value.c_str(), nullptr, 10);
    cell.kind = XlsxCell::Kind::text;
    // An index past the list leaves a text cell with empty text instead of failing.
    if (i < book.strings.size()) cell.text = book.strings[i];
  } else if (type == "str" || type == "d") {
    cell.kind = XlsxCell::Kind::text;
    cell.text = value;
  } else if (type == "e") {
    cell.kind = XlsxCell::Kind::error;
    cell.text = value;
  } else if (type == "b") {
    cell.kind = XlsxCell::Kind::boolean;
    cell.number = value == "1" || value == "true";
  } else {
    double number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // A value that doesn't parse as a number leaves the cell empty.
    if (ec != std::errc()) return cell;
    // A missing style attribute reads as 0, the first cell style.
    size_t style = std::strtoul(attribute(c, "s").c_str(), nullptr, 10);
    if (style < book.shapes.size() && book.shapes[style] != NumberShape::number) {
      XlsxCell cell = date_cell(number, book.system_1904, book.shapes[style]);
      cell.text = value;  // the serial as stored, for showing in the cell's own shape
      return cell;
    }
    cell.kind = XlsxCell::Kind::number;
    cell.number = number;
  }
  return cell;
}

// Rows and cells may leave out their positions, and then each follows the one before. A position
// that would go backwards is moved to the next free place, so no cell overwrites another.
XlsxSheet read_sheet(fz_archive* zip, const std::string& part, const Book& book, const XlsxLimits& limits) {
  XlsxSheet sheet;
  XmlPtr doc = parse_part(zip, part);
  XmlNode* data = child(xml_root(doc), ns::SHEET, "sheetData");
  long next_row = 0;
  for (XmlNode* r : data ? children(data) : std::vector<XmlNode*>{}) {
    if (!is_element(r, ns::SHEET, "row")) continue;
    std::string number = attribute(r, "r");
    long row = number.empty() ? next_row : std::atol(number.c_str()) - 1;
    if (row < next_row) row = next_row;  // rows out of order are kept in file order
    next_row = row + 1;
    if (size_t(row) >= limits.rows) {
      sheet.cut = true;
      break;
    }
    std::vector<XlsxCell> cells;
    long next_col = 0;
    for (XmlNode* c : children(r)) {
      if (!is_element(c, ns::SHEET, "c")) continue;
      long ref_row = -1, col = -1;
      position_of(attribute(c, "r"), ref_row, col);
      if (col < next_col) col = next_col;
      next_col = col + 1;
      if (size_t(col) >= limits.columns) continue;
      // Styled blanks don't stretch the sheet; only cells with values do.
      XlsxCell cell = read_cell(c, book);
      if (cell.kind == XlsxCell::Kind::empty) continue;
      // Columns skipped in the file become empty cells: a lone value in column D gives four cells.
      if (cells.size() <= size_t(col)) cells.resize(size_t(col) + 1);
      cells[size_t(col)] = std::move(cell);
    }
    // Rows without values are not stored, but next_row has already counted them, so later rows
    // keep their place.
    if (cells.empty()) continue;
    sheet.width = std::max(sheet.width, cells.size());
    // Fills the gap with empty rows. With values in rows 1 and 4, the list grows from 1 to 3
    // before the fourth is added. It never shrinks, since row is at least the number of rows
    // stored.
    sheet.rows.resize(size_t(row));
    sheet.rows.push_back(std::move(cells));
  }
  return sheet;
}

void two_digits(std::string& out, long value) {
  out += char('0' + value / 10 % 10);
  out += char('0' + value % 10);
}

std::string clock_text(long seconds) {
  std::string out;
  two_digits(out, seconds / 3600 % 24);
  out += ':';
  two_digits(out, seconds / 60 % 60);
  out += ':';
  two_digits(out, seconds % 60);
  return out;
}

}  // namespace

// Sheets whose relationship id or part can't be found are left out of the result, so it can be
// shorter than the workbook's own list.
std::vector<XlsxSheet> read_xlsx(const std::filesystem::path& file, XlsxLimits limits) {
  ArchivePtr zip = open_zip(file);
  if (!has_part(zip.get(), "xl/workbook.xml")) throw std::runtime_error("not a workbook: " + file.string());
  Book book{shared_strings(zip.get()), cell_style_shapes(zip.get()), uses_1904(zip.get())};
  auto targets = workbook_targets(zip.get());
  XmlPtr workbook = parse_part(zip.get(), "xl/workbook.xml");
  XmlNode* sheets = child(xml_root(workbook), ns::SHEET, "sheets");
  std::vector<XlsxSheet> result;
  for (XmlNode* s : sheets ? children(sheets) : std::vector<XmlNode*>{}) {
    if (!is_element(s, ns::SHEET, "sheet")) continue;
    auto target = targets.find(ns_attribute(s, ns::RELATIONSHIP, "id"));
    if (target == targets.end() || !has_part(zip.get(), target->second)) continue;  // a chart sheet
    XlsxSheet sheet = read_sheet(zip.get(), target->second, book, limits);
    sheet.title = attribute(s, "name");
    sheet.date1904 = book.system_1904;
    result.push_back(std::move(sheet));
  }
  return result;
}

std::string number_text(double value) {
  if (!std::isfinite(value)) return value != value ? "nan" : value > 0 ? "inf" : "-inf";
  // Below 1e16 a whole double fits in long long with room to spare, and the cast also turns
  // negative zero into "0".
  if (value == std::floor(value) && std::fabs(value) < 1e16) {
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value)).ptr;
    return std::string(buffer, end);
  }
  // The shortest digits that read back, then placed as fixed or exponent form.
  char buffer[64];
  // 1234.5 is written as "1.2345e+03", which gives the digits "12345" and the exponent 3. The
  // digits are then cut after exponent + 1 places, back to "1234.5".
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string sci(buffer, end);
  size_t e = sci.find('e');
  int exponent = std::atoi(sci.c_str() + e + 1);
  bool negative = sci[0] == '-';
  std::string digits;
  for (size_t i = negative; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  std::string out = negative ? "-" : "";
  // The exponent gets at least two digits: 0.00001 becomes "1e-05", and 1.5e20 becomes "1.5e+20".
  if (exponent < -4 || exponent >= 16) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    std::string power = std::to_string(std::abs(exponent));
    return out + (exponent < 0 ? "e-" : "e+") + (power.size() < 2 ? "0" : "") + power;
  }
  // 0.00125 has the exponent -3 and the digits "125", so two zeros go between the point and the
  // digits.
  if (exponent < 0) return out + "0." + std::string(size_t(-exponent - 1), '0') + digits;
  if (digits.size() <= size_t(exponent) + 1) return out + digits + std::string(size_t(exponent) + 1 - digits.size(), '0');
  return out + digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
}

std::string cell_text(const XlsxCell& cell) {
  switch (cell.kind) {
    case XlsxCell::Kind::empty:
      return "";
    case XlsxCell::Kind::number:
      return number_text(cell.number);
    case XlsxCell::Kind::boolean:
      return cell.number != 0 ? "True" : "False";
    case XlsxCell::Kind::time:
      return clock_text(long(cell.number));
    case XlsxCell::Kind::datetime: {
      // Rounding down keeps times before 1970 in the right second, and gmtime_r is used because
      // the seconds carry no time zone.
      std::time_t t = static_cast<std::time_t>(std::floor(cell.number));
      std::tm parts{};
      gmtime_r(&t, &parts);
      char day[48];
      std::snprintf(day, sizeof day, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
      return std::string(day) + " " + clock_text(parts.tm_hour * 3600L + parts.tm_min * 60L + parts.tm_sec);
    }
    default:
      return cell.text;
  }
}

}  // namespace oz
