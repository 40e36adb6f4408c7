/*
 * Decides whether a text field can become a number in a workbook without losing digits. Both entry
 * points trim a copy, check its form by hand with digits and significant_digits, and only then
 * parse it. coerce_cell falls back to the untrimmed text, while figure_cell answers nothing and
 * leaves the choice to its caller.
 */
#include "tools/sheets/cell_coerce.h"

#include <cctype>
#include <charconv>

namespace oz {

namespace {

// An empty range is false, so a lone "-" or a number ending in "." is refused.
bool digits(const std::string& s, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Digits from the first non-zero one to the end: what a double must hold exactly.
size_t significant_digits(const std::string& number) {
  size_t count = 0;
  bool started = false;
  for (char c : number) {
    if (!std::isdigit(static_cast<unsigned char>(c))) continue;
    if (c != '0') started = true;
    if (started) ++count;
  }
  return count;
}

}  // namespace

CoercedCell coerce_cell(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  size_t a = text.find_first_not_of(blanks);
  if (a == std::string::npos) return text;
  std::string s = text.substr(a, text.find_last_not_of(blanks) - a + 1);
  size_t start = s[0] == '-' ? 1 : 0;
  size_t point = s.find('.');
  bool whole = point == std::string::npos && digits(s, start, s.size());
  bool decimal = point != std::string::npos && (point == start || digits(s, start, point)) &&
                 digits(s, point + 1, s.size());
  // A double holds any 15 decimal digits faithfully; longer numbers, such as card numbers, stay
  // text. The limit also keeps whole numbers well inside long long.
  if ((!whole && !decimal) || significant_digits(s) > 15) return text;
  if (whole) {
    long long value = 0;
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
  }
  double value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  return value;
}

std::optional<Figure> figure_cell(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  size_t a = text.find_first_not_of(blanks);
  if (a == std::string::npos) return std::nullopt;
  std::string s = text.substr(a, text.find_last_not_of(blanks) - a + 1);
  size_t start = s[0] == '-' ? 1 : 0;
  size_t point = s.find('.');
  size_t whole_end = point == std::string::npos ? s.size() : point;
  if (point != std::string::npos && !digits(s, point + 1, s.size())) return std::nullopt;
  // The whole part: digits, or 1-3 digits then groups of ",ddd".
  std::string whole;
  bool grouped = false;
  size_t group = s.find(',', start);
  if (group == std::string::npos || group > whole_end) {
    bool bare_decimal = whole_end == start && point != std::string::npos;  // ".75"
    if (!bare_decimal && !digits(s, start, whole_end)) return std::nullopt;
    whole = s.substr(start, whole_end - start);
  } else {
    if (group - start < 1 || group - start > 3 || !digits(s, start, group)) return std::nullopt;
    whole = s.substr(start, group - start);
    // Each step takes a comma and three digits and must end exactly at whole_end. "1,200.00" has
    // whole_end 5: the step at 1 adds "200", the next would start at 5, and whole is "1200".
    // "1,20" fails because 1 + 4 is past its end.
    for (size_t at = group; at < whole_end; at += 4) {
      if (s[at] != ',' || at + 4 > whole_end || !digits(s, at + 1, at + 4)) return std::nullopt;
      whole += s.substr(at + 1, 3);
    }
    grouped = true;
  }
  size_t decimals = point == std::string::npos ? 0 : s.size() - point - 1;
  // Without commas or decimals there is no printed form to keep, so coerce_cell can handle the
  // number.
  if (!grouped && decimals == 0) return std::nullopt;
  // The commas are gone here because from_chars would stop at the first one. The format gets one
  // "0" per printed decimal, so "1,200.00" becomes 1200 with "#,##0.00".
  std::string plain = (start ? "-" : "") + whole + (decimals ? s.substr(point) : "");
  if (significant_digits(plain) > 15) return std::nullopt;
  Figure figure{0, grouped ? "#,##0" : "0"};
  std::from_chars(plain.data(), plain.data() + plain.size(), figure.value);
  if (decimals) figure.format += "." + std::string(decimals, '0');
  return figure;
}

}  // namespace oz
