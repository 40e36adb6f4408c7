/*
 * Turns a detail key and the saved details into the text for one box. value_for builds the
 * composed values, such as the full name and the address, and sends dates through format_date,
 * which looks at the box's length, its label and the locale. Whatever comes out passes through
 * fit_to last, which shortens it or leaves it out. Today's date comes from the clock unless
 * set_today has put a function in its place.
 */
#include "forms/fill_values.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "ai/utf8.h"
#include "base/text.h"
#include "forms/label_rules.h"
#include "forms/pattern.h"

namespace oz::forms {

namespace {

// Shared by today_iso and set_today; an empty function means the clock.
std::function<std::string()>& today_source() {
  static std::function<std::string()> source;
  return source;
}

std::string part(const Record& details, const char* key) {
  auto it = details.find(key);
  return it != details.end() && it->is_string() ? trimmed(it->get<std::string>()) : std::string();
}

// Blank parts are skipped along with their glue: with no middle name, "Ann" and "Lee" give "Ann
// Lee" with one space.
std::string joined(const Record& details, std::initializer_list<const char*> keys, const std::string& glue) {
  std::string out;
  for (const char* key : keys) {
    std::string v = part(details, key);
    if (v.empty()) continue;
    if (!out.empty()) out += glue;
    out += v;
  }
  return out;
}

// The whole text must have the form; the ranges of month and day aren't checked. On false the
// three outputs are left as they were.
bool iso_parts(const std::string& text, std::string& y, std::string& m, std::string& d) {
  static const std::regex iso(R"((\d{4})-(\d{2})-(\d{2}))");
  std::smatch match;
  if (!std::regex_match(text, match, iso)) return false;
  y = match[1], m = match[2], d = match[3];
  return true;
}

// The separator a printed pattern such as "dd.mm.yyyy" shows between its day and month.
std::string date_separator(const std::string& label) {
  // Works on the raw label, since normal_form would turn dots and dashes into spaces. "dd.mm.yyyy"
  // gives "."; a label with no pattern gives "/".
  std::string low = ascii_lower(label);
  for (const char* first : {"dd", "mm"}) {
    size_t at = low.find(first);
    if (at != std::string::npos && at + 2 < low.size() && std::strchr("/.-", low[at + 2])) return std::string(1, low[at + 2]);
  }
  return "/";
}

}  // namespace

bool us_dates() {
  // A null locale only asks for the current one. A program that hasn't set its locale reports "C",
  // so LANG is looked at too.
  const char* name = std::setlocale(LC_ALL, nullptr);
  const char* lang = std::getenv("LANG");
  std::string both = std::string(name ? name : "") + " " + (lang ? lang : "");
  return both.find("United States") != std::string::npos || both.find("en_US") != std::string::npos;
}

std::string today_iso() {
  if (today_source()) return today_source()();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

void set_today(std::function<std::string()> today) { today_source() = std::move(today); }

std::string format_date(const std::string& iso, const std::string& label, int maxlen) {
  std::string y, m, d;
  if (!iso_parts(iso, y, m, d)) return iso;
  std::string n = normal_form(label);
  // Also written together, as in "ddmmyyyy".
  static const Pattern iso_words("\\byyyy mm dd\\b"), mm("(?:\\b|(?<=dd))mm(?:\\b|(?=dd|yy))"), dd("(?:\\b|(?<=mm))dd(?:\\b|(?=mm|yy))");
  size_t at_mm = mm.position_in(n), at_dd = dd.position_in(n);
  bool both = at_mm != std::string::npos && at_dd != std::string::npos;
  // The box's own printed pattern wins over the locale.
  bool month_first = both ? at_mm < at_dd : us_dates();
  // Digits only: 1990-05-04, day first, gives "04051990" for a length of 8 and "040590" for 6 or
  // 7. A length of 0 means no limit and goes on to the forms with separators.
  if (maxlen >= 1 && maxlen <= 8) {
    // Too short for a two-digit year is too short for any date.
    if (maxlen < 6) return "";
    std::string year = maxlen == 8 ? y : y.substr(2);
    return month_first ? m + d + year : d + m + year;
  }
  // The label's dashes are spaces by now, so a printed "yyyy-mm-dd" is found as "yyyy mm dd".
  if (iso_words.found_in(n)) return y + "-" + m + "-" + d;
  std::string sep = date_separator(label);
  return month_first ? m + sep + d + sep + y : d + sep + m + sep + y;
}

std::string fit_to(const std::string& key, const std::string& value, int maxlen) {
  // The length is counted in characters, not bytes; 0 or less means no limit.
  if (maxlen <= 0 || ai::utf8_length(value) <= size_t(maxlen)) return value;
  static const char* const numbers[] = {"phone", "mobile", "nhs_number", "ni_number", "postcode"};
  if (std::find(std::begin(numbers), std::end(numbers), key) == std::end(numbers)) return ai::utf8_clip(value, size_t(maxlen));
  std::string packed;
  for (char c : value)
    if (!std::strchr(" -.()/", c)) packed += c;
  return packed.size() <= size_t(maxlen) ? packed : "";  // a number cut short is a wrong number
}

std::string value_for(const std::string& key, const Record& details, const std::string& label, int maxlen) {
  std::string value;
  if (key == "full_name")
    value = joined(details, {"first_name", "middle_name", "last_name"}, " ");
  else if (key == "address")
    value = joined(details, {"address_line1", "address_line2", "town", "county", "postcode"}, ", ");
  else if (key == "today")
    value = format_date(today_iso(), label, maxlen);
  else if (key == "date_of_birth")
    value = format_date(part(details, "date_of_birth"), label, maxlen);
  else if (key == "ni_number") {
    // Tidied even when it would fit: "ab 12" becomes "AB12". The casts are needed because isspace
    // and toupper are undefined for a negative char.
    for (char c : part(details, "ni_number"))
      if (!std::isspace(static_cast<unsigned char>(c))) value += char(std::toupper(static_cast<unsigned char>(c)));
  } else
    value = part(details, key.c_str());
  return fit_to(key, value, maxlen);
}

}  // namespace oz::forms
