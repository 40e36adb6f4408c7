/*
 * Hands the page the saved details and takes its edits back, checked and trimmed before the store
 * gets them. details_set builds the whole record anew, so a key missing from the call is saved as
 * empty text, not kept as it was. After saving or clearing, the reply comes from details_get and
 * so shows what the store then holds, with a status sentence added.
 */
#include <chrono>
#include <regex>

#include "ai/utf8.h"
#include "base/errors.h"
#include "base/text.h"
#include "forms/details.h"

namespace oz::forms {

namespace {

// Numbers and booleans become their JSON text, so 42 gives "42". A list or object throws, and as
// details_set converts everything before it saves, nothing is stored then.
std::string as_text(const Record& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_number() || v.is_boolean()) return v.dump();
  throw UserError("Your details can't be saved - each one must be a piece of text.");
}

// Trimming comes before the cut, so leading blanks don't use up the limit.
std::string clipped(const Record& v, size_t n) { return ai::utf8_clip(ai::fix_utf8(trimmed(as_text(v))), n); }

// The pattern checks only the form, and ok() checks the calendar: 2023-02-29 matches but is
// refused, while 2024-02-29 passes. The fixed digit counts keep stoi within range.
bool real_iso_date(const std::string& text) {
  static const std::regex iso(R"((\d{4})-(\d{2})-(\d{2}))");
  std::smatch m;
  if (!std::regex_match(text, m, iso)) return false;
  using namespace std::chrono;
  year_month_day d{year(std::stoi(m[1])), month(unsigned(std::stoi(m[2]))), day(unsigned(std::stoi(m[3])))};
  return d.ok();
}

}  // namespace

Record details_get() {
  Record stored = load_details();
  Record details = Record::object();
  for (const DetailField& f : FIELDS) details[f.key] = stored[f.key];
  Record fields = Record::array();
  for (const DetailField& f : FIELDS)
    fields.push_back({{"key", f.key}, {"label", f.label}, {"group", f.group}, {"sensitive", f.sensitive}});
  return {{"details", details}, {"custom", stored["custom"]}, {"fields", fields}, {"saved", any_detail(stored)}};
}

Record details_set(const Record& details, const Record& custom) {
  if (!details.is_object()) throw UserError("Your details can't be saved - they aren't in the expected form.");
  if (!custom.is_null() && !custom.is_array())
    throw UserError("Your details can't be saved - they aren't in the expected form.");
  Record record = Record::object();
  for (const DetailField& f : FIELDS) {
    auto it = details.find(f.key);
    record[f.key] = it == details.end() ? std::string() : clipped(*it, 200);
  }
  // An empty date or email skips its check, so both can be left out or cleared.
  std::string dob = record["date_of_birth"];
  if (!dob.empty() && !real_iso_date(dob))
    throw UserError("Enter the date of birth with the date picker (day, month, year).");
  std::string email = record["email"];
  if (!email.empty() && email.find('@') == std::string::npos) throw UserError("That email address doesn't look right.");
  Record items = Record::array();
  if (custom.is_array())
    for (const Record& item : custom) {
      if (!item.is_object()) continue;
      std::string label = clipped(item.value("label", Record()), 60);
      std::string value = clipped(item.value("value", Record()), 200);
      // A custom item needs both parts after trimming; one with a blank label or value is left out
      // without an error.
      if (!label.empty() && !value.empty()) items.push_back({{"label", label}, {"value", value}});
    }
  record["custom"] = items;
  save_details(record);
  Record out = details_get();
  out["status"] = "Your details are saved " + details_where() + ".";
  return out;
}

Record details_clear() {
  remove_details();
  Record out = details_get();
  out["status"] = "Your saved details were deleted " + details_where_from() + ".";
  return out;
}

}  // namespace oz::forms
