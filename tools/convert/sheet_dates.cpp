/*
 * Turns spreadsheet serial numbers into date and time text. Number formats from the workbook's
 * style part are first reduced to a shape per cell style, by built-in id or by scanning a custom
 * format code. A cell's shape, its stored text and the workbook's 1900 or 1904 day count then go
 * to serial_as_date, which returns text, or nothing when the value stays a number. No state is
 * kept between calls.
 */
#include "tools/convert/sheet_dates.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/convert/zip_xml.h"

namespace oz {

namespace {

NumberShape builtin_shape(int id) {
  if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return NumberShape::date;
  if (id == 22) return NumberShape::date_time;
  if ((id >= 18 && id <= 21) || id == 45 || id == 47) return NumberShape::time;
  return NumberShape::number;  // 46 ([h]:mm:ss) is a duration, shown as stored
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(long long z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Division truncates toward zero, so a negative z is shifted first to land in the earlier
  // 400-year era of 146097 days.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long year = (long long)yoe + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March repeat every 153 days per five: doy 31 gives mp 1 and d 1, which is 1 April.
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = int(year + (m <= 2));
}

constexpr long long DAYS_1899_12_30 = -25569, DAYS_1899_12_31 = -25568, DAYS_1904_01_01 = -24107;

}  // namespace

NumberShape shape_of_format(const std::string& code) {
  std::string plain;
  bool elapsed = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      // An unclosed quote skips the rest of the code.
      i = end == std::string::npos ? code.size() : end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // an escaped or spacing character
    } else if (c == '[') {
      size_t end = code.find(']', i);
      std::string inside = code.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      // [h] or [mm] counts elapsed time; a bracket such as [Red] is dropped, so its letters can't
      // pass for date letters.
      if (!inside.empty() && std::strchr("hHmMsS", inside[0]) && inside.find_first_not_of("hHmMsS") == std::string::npos)
        elapsed = true;
      i = end == std::string::npos ? code.size() : end;
    } else if (c == ';') {
      break;  // the first section decides
    } else {
      plain += char(std::tolower((unsigned char)c));
    }
  }
  if (elapsed || plain == "general") return NumberShape::number;
  bool date = plain.find_first_of("dy") != std::string::npos;
  bool time = plain.find_first_of("hs") != std::string::npos;
  if (date && time) return NumberShape::date_time;
  if (time) return NumberShape::time;
  // An m is a month only when no h or s stands with it: "mmm" is a date, "mm:ss" was already a
  // time.
  if (date || plain.find('m') != std::string::npos) return NumberShape::date;
  return NumberShape::number;
}

std::vector<NumberShape> cell_style_shapes(fz_archive* zip) {
  std::vector<NumberShape> shapes;
  if (!has_part(zip, "xl/styles.xml")) return shapes;
  XmlPtr doc = parse_part(zip, "xl/styles.xml");
  XmlNode* root = xml_root(doc);
  std::vector<std::pair<int, NumberShape>> custom;
  if (XmlNode* formats = child(root, ns::SHEET, "numFmts"))
    for (XmlNode* f : children(formats))
      if (is_element(f, ns::SHEET, "numFmt"))
        custom.emplace_back(std::atoi(attribute(f, "numFmtId").c_str()), shape_of_format(attribute(f, "formatCode")));
  XmlNode* xfs = child(root, ns::SHEET, "cellXfs");
  for (XmlNode* xf : xfs ? children(xfs) : std::vector<XmlNode*>{}) {
    // A cell's style is an index into this list, so only xf elements may add an entry.
    if (!is_element(xf, ns::SHEET, "xf")) continue;
    int id = std::atoi(attribute(xf, "numFmtId").c_str());
    NumberShape shape = builtin_shape(id);
    // A format defined in the workbook wins over the built-in meaning of its id.
    for (const auto& [custom_id, custom_shape] : custom)
      if (custom_id == id) shape = custom_shape;
    shapes.push_back(shape);
  }
  return shapes;
}

std::optional<std::string> serial_as_date(const std::string& value, NumberShape shape, bool date1904) {
  if (shape == NumberShape::number) return std::nullopt;
  double serial = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), serial);
  // The whole text must parse, and !(serial >= 0) also turns away NaN, which serial < 0 would let
  // through.
  if (error != std::errc() || end != value.data() + value.size() || !(serial >= 0) || serial > 2958466) return std::nullopt;
  long long days = (long long)std::floor(serial);
  long long seconds = std::llround((serial - double(days)) * 86400);
  // Rounding can reach a full day: 1.999999 becomes day 2 at 00:00, not 24:00.
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  char time_text[64];
  int h = int(seconds / 3600), m = int(seconds / 60 % 60), s = int(seconds % 60);
  if (s)
    std::snprintf(time_text, sizeof time_text, "%02d:%02d:%02d", h, m, s);
  else
    std::snprintf(time_text, sizeof time_text, "%02d:%02d", h, m);
  if (shape == NumberShape::time) return std::string(time_text);

  std::string date_text;
  if (!date1904 && days == 60) {
    date_text = "1900-02-29";  // the day Excel's 1900 calendar has and the real one hasn't
  } else {
    // Serial 59 gives 1900-02-28 and 61 gives 1900-03-01; the later base makes up for the extra
    // day 60.
    long long base = date1904 ? DAYS_1904_01_01 : days < 60 ? DAYS_1899_12_31 : DAYS_1899_12_30;
    int y;
    unsigned mo, d;
    civil_from_days(base + days, y, mo, d);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, mo, d);
    date_text = text;
  }
  if (shape == NumberShape::date_time) return date_text + " " + time_text;
  return date_text;
}

}  // namespace oz
