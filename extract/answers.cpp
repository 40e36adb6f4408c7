/*
 * Turns the raw text of an AI reply into a record of fixed shape. parse_answer digs out the JSON
 * object, normalise cuts it down to the template's fields and columns, and merge joins the
 * normalised parts in the order given. merge reads members without checking them, so it must be
 * fed what normalise returns. Pages come in 0-based and go out counted from 1, with 0 for a page
 * that is unknown.
 */
#include "extract/answers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ai/utf8.h"
#include "base/errors.h"
#include "document/text/unicode_text.h"

namespace oz::extract {

namespace {

constexpr size_t MAX_DEPTH = 256;  // answers nest a few levels; deeper ones are not answers

// Runs before the parser, so a reply nested too deep is refused before a Record is built from it.
// Brackets inside strings do not count.
bool nests_too_deep(std::string_view text) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skipping the byte after a backslash keeps an escaped quote from ending the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > MAX_DEPTH) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      // The depth test keeps stray closing brackets from wrapping the unsigned counter below zero.
      --depth;
    }
  }
  return false;
}

std::optional<Record> object_in(std::string_view text) {
  if (nests_too_deep(text)) return std::nullopt;
  // Exceptions are off, so bad JSON comes back as a discarded value and parse_answer can try again
  // with a shorter span.
  Record parsed = Record::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// The largest double below 2^63, so the cast to int64 is defined.
constexpr double INT64_EDGE = 9223372036854774784.0;

// Truncates toward zero, 3.9 to 3. NaN and infinities must be refused first, as their cast is
// undefined.
std::optional<int64_t> whole_part(double d) {
  if (!std::isfinite(d) || std::fabs(d) > INT64_EDGE) return std::nullopt;
  return int64_t(std::trunc(d));
}

std::optional<int64_t> page_number(const Record& value) {
  if (value.is_number_integer()) {
    // Clamping keeps huge unsigned numbers from turning negative in the cast.
    if (value.is_number_unsigned()) return int64_t(std::min<uint64_t>(value.get<uint64_t>(), INT64_MAX));
    return value.get<int64_t>();
  }
  if (value.is_number_float()) return whole_part(value.get<double>());
  if (!value.is_string()) return std::nullopt;
  const std::string& s = value.get_ref<const std::string&>();
  // Plain digits only: "12" is read, "p. 3" and "-1" are not.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  size_t lead = s.find_first_not_of('0');
  if (lead == std::string::npos) return 0;
  return s.size() - lead > 18 ? INT64_MAX : std::stoll(s);  // any huge page is just "not 0"
}

}  // namespace

// The reference points into object, or to a shared null, so it must not outlive object.
const Record& member_of(const Record& object, const std::string& key) {
  static const Record null;
  if (!object.is_object()) return null;
  auto found = object.find(key);
  return found == object.end() ? null : *found;
}

Record parse_answer(std::string_view raw) {
  // text views either raw or fixed, so fixed has to live to the end of the function.
  std::string fixed = ai::is_utf8(raw) ? std::string() : ai::fix_utf8(raw);
  std::string_view text = trim_utf8(fixed.empty() ? raw : fixed);
  if (auto whole = object_in(text)) return *whole;
  // Second try, from the first "{" to the last "}", which sheds code fences and prose around one
  // object. Two separate objects make a span that does not parse, and the call throws.
  size_t open = text.find('{'), close = text.rfind('}');
  if (open != std::string::npos && close != std::string::npos && close > open)
    if (auto inner = object_in(text.substr(open, close - open + 1))) return *inner;
  throw ValueError("not JSON");
}

std::string text_of(const Record& value) {
  if (value.is_null()) return "";
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (value.is_number_float()) {
    double d = value.get<double>();
    // A double equal to its whole part prints without decimals; 2.5, or a number beyond int64 such
    // as 1e20, keeps its JSON form.
    std::optional<int64_t> whole = whole_part(d);
    if (whole && double(*whole) == d) return std::to_string(*whole);
    return value.dump();
  }
  if (value.is_number()) return value.dump();
  if (value.is_string()) return one_spaced_utf8(value.get_ref<const std::string&>());
  return one_spaced_utf8(dump_record(value));
}

// With pages {4, 5} an answer of 5 gives 5 and 7 gives 0; with pages {4} alone, 7 gives 5. A
// missing or unreadable page counts as 0.
int page_of(const Record& value, const std::vector<int>& pages) {
  int64_t n = page_number(value).value_or(0);
  for (int p : pages)
    if (int64_t(p) + 1 == n) return p + 1;
  if (pages.size() == 1 && n != 0) return pages[0] + 1;
  return 0;
}

// template_ is indexed unchecked and must hold "fields" and "rows", though rows may be null. Each
// template field gets an entry, empty with page 0 when the answer lacks it, and keys the template
// does not name are dropped.
Record normalise(const Record& template_, const Record& answer, const std::vector<int>& pages) {
  Record fields = Record::object();
  const Record* given = answer.contains("fields") && answer["fields"].is_object() ? &answer["fields"] : nullptr;
  int single = pages.size() == 1 ? pages[0] + 1 : 0;
  for (const Record& field : template_["fields"]) {
    const std::string& key = field["key"].get_ref<const std::string&>();
    std::string value;
    int page = 0;
    if (given && given->contains(key)) {
      const Record& entry = (*given)[key];
      // An entry may be {value, page} or a bare value; a bare one can be tied to a page only when
      // the part has just one.
      if (entry.is_object()) {
        value = text_of(member_of(entry, "value"));
        page = value.empty() ? 0 : page_of(member_of(entry, "page"), pages);
      } else {
        value = text_of(entry);
        page = value.empty() ? 0 : single;
      }
    }
    fields[key] = {{"value", value}, {"page", page}};
  }
  Record rows = Record::array();
  bool has_rows = template_["rows"].is_object() && answer.contains("rows") && answer["rows"].is_array();
  static const Record no_rows = Record::array();
  for (const Record& row : has_rows ? answer["rows"] : no_rows) {
    if (!row.is_object()) continue;
    Record cells = Record::object();
    // Rows with no text in the template's columns are dropped; a kept row has a cell for each
    // column, "" where missing.
    bool any = false;
    for (const Record& column : template_["rows"]["columns"]) {
      const std::string& key = column["key"].get_ref<const std::string&>();
      std::string cell = row.contains(key) ? text_of(row[key]) : "";
      any = any || !cell.empty();
      cells[key] = cell;
    }
    if (any) rows.push_back({{"cells", std::move(cells)}, {"page", page_of(member_of(row, "page"), pages)}});
  }
  Record doubts = Record::array();
  if (answer.contains("doubts") && answer["doubts"].is_array())
    for (const Record& d : answer["doubts"])
      if (std::string t = text_of(d); !t.empty()) doubts.push_back(t);
  return {{"fields", fields}, {"rows", rows}, {"doubts", doubts}};
}

// Repeats within texts are dropped too, since the search sees what was just added.
void add_once(Record& into, const Record& texts) {
  for (const Record& t : texts)
    if (std::find(into.begin(), into.end(), t) == into.end()) into.push_back(t);
}

Record merge(const Record& template_, const std::vector<Record>& parts) {
  Record fields = Record::object(), rows = Record::array(), doubts = Record::array();
  for (const Record& field : template_["fields"]) {
    const std::string& key = field["key"].get_ref<const std::string&>();
    // For parts giving "", "A" and "B", "first" stops at "A" while "last" reads on and ends with
    // "B". Empty values do not replace a found one.
    bool last = field.value("merge", "first") == "last";
    Record chosen = {{"value", ""}, {"page", 0}};
    for (const Record& part : parts) {
      const Record& got = member_of(part["fields"], key);
      if (!got.is_object() || got.value("value", "").empty()) continue;
      chosen = got;
      if (!last) break;
    }
    fields[key] = chosen;
  }
  // Rows are joined without looking for duplicates; equal doubts are kept once.
  for (const Record& part : parts) {
    for (const Record& row : part["rows"]) rows.push_back(row);
    add_once(doubts, part["doubts"]);
  }
  return {{"fields", fields}, {"rows", rows}, {"doubts", doubts}};
}

}  // namespace oz::extract
