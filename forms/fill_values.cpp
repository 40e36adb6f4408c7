#include "forms/fill_values.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "ai/utf8.h"
#include "base/text.h"
#include "forms/label_rules.h"
#include "forms/pattern.h"

namespace oz::forms {

namespace {

std::function<std::string()>& today_source() {
  static std::function<std::string()> source;
  return source;
}

std::string part(const Record& details, const char* key) {
  auto it = details.find(key);
  return it != details.end() && it->is_string() ? trimmed(it->get<std::string>()) : std::string();
}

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

bool iso_parts(const std::string& text, std::string& y, std::string& m, std::string& d) {
  static const std::regex iso(R"((\d{4})-(\d{2})-(\d{2}))");
  std::smatch match;
  if (!std::regex_match(text, match, iso)) return false;
  y = match[1], m = match[2], d = match[3];
  return true;
}

}  // namespace

bool us_dates() {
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
  bool us = us_dates();
  if (maxlen >= 1 && maxlen <= 8) {
    // Too short for a two-digit year is too short for any date.
    if (maxlen < 6) return "";
    std::string year = maxlen == 8 ? y : y.substr(2);
    return us ? m + d + year : d + m + year;
  }
  std::string n = normal_form(label);
  static const Pattern iso_words("\\byyyy mm dd\\b"), mm_dd("\\bmm dd\\b"), mm("\\bmm\\b"), dd("\\bdd\\b");
  if (iso_words.found_in(n)) return y + "-" + m + "-" + d;
  size_t at_mm = mm.position_in(n), at_dd = dd.position_in(n);
  bool month_first = at_mm != std::string::npos && at_dd != std::string::npos && at_mm < at_dd;
  if (mm_dd.found_in(n) || month_first || us) return m + "/" + d + "/" + y;
  return d + "/" + m + "/" + y;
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
    for (char c : part(details, "ni_number"))
      if (!std::isspace(static_cast<unsigned char>(c))) value += char(std::toupper(static_cast<unsigned char>(c)));
  } else
    value = part(details, key.c_str());
  if (maxlen > 0) value = ai::utf8_clip(value, size_t(maxlen));
  return value;
}

}  // namespace oz::forms
