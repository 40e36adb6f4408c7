/*
 * Supplies the extraction templates from the "extract" section and builds one from a person's own
 * labels. template_for chooses between the fixed "all", the own and the built-in templates; the
 * built-in ones are completed on first use and then kept. Own labels are cleaned by own_labels and
 * turned into keys by slug, with one taken set for the whole template so that no two keys collide.
 */
#include "extract/templates.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "ai/prompts.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "document/text/unicode_text.h"

namespace oz::extract {

namespace {

constexpr size_t LABEL_CHARS = 80, ONE_CHARS = 40, SLUG_CHARS = 40, MOST_OWN = 30;

// Fills only what is absent, so a type or merge given in the instructions file stands. Columns get
// no merge.
void complete_item(Record& item, bool field) {
  if (!item.contains("type")) item["type"] = "text";
  if (field && !item.contains("merge")) item["merge"] = "first";
}

Record completed(Record t) {
  if (!t.contains("fields")) t["fields"] = Record::array();
  for (Record& f : t["fields"]) complete_item(f, true);
  // A completed template has a rows key in either case, null when it has no table.
  if (!t.contains("rows")) t["rows"] = nullptr;
  if (t["rows"].is_object())
    for (Record& c : t["rows"]["columns"]) complete_item(c, false);
  return t;
}

// Labels are cleaned and clipped before they are compared, so two that become the same text count
// as one and the first keeps its place. Skipped entries don't count towards MOST_OWN.
std::vector<std::string> own_labels(const Record& own) {
  std::vector<std::string> labels;
  if (!own.is_object() || !own.contains("labels") || !own["labels"].is_array()) return labels;
  for (const Record& raw : own["labels"]) {
    if (!raw.is_string()) continue;
    std::string label = ai::utf8_clip(one_spaced_utf8(ai::fix_utf8(raw.get<std::string>())), LABEL_CHARS);
    if (label.empty() || std::find(labels.begin(), labels.end(), label) != labels.end()) continue;
    labels.push_back(label);
    if (labels.size() == MOST_OWN) break;
  }
  return labels;
}

// A missing, non-string or blank word falls back to the section's own_rows_default.
std::string own_one(const Record& own) {
  std::string one;
  if (own.contains("one") && own["one"].is_string())
    one = ai::utf8_clip(one_spaced_utf8(ai::fix_utf8(own["one"].get<std::string>())), ONE_CHARS);
  return one.empty() ? extract_section()["own_rows_default"].get<std::string>() : one;
}

Record own_template(const Record& own) {
  std::vector<std::string> labels = own_labels(own);
  if (labels.empty()) throw UserError("Type the names of what to pull out, one on each line.");
  bool list = own.contains("list") && own["list"].is_boolean() && own["list"].get<bool>();
  // Row objects carry the page number under "page" beside the columns.
  std::set<std::string> taken;
  // A column labelled "Page" then gets the key page_2 and can't overwrite the row's page number.
  if (list) taken.insert("page");
  Record items = Record::array();
  int n = 0;
  for (const std::string& label : labels) {
    // n rises for each label, so a third label without any a-z or digit gets the key f3, after its
    // position.
    Record item = {{"key", slug(label, taken, ++n)}, {"label", label}, {"type", "text"}};
    if (!list) item["merge"] = "first";
    items.push_back(std::move(item));
  }
  Record t = {{"id", "own"}, {"label", "Your own fields"}};
  if (list) {
    std::string one = own_one(own);
    t["fields"] = Record::array();
    t["rows"] = {{"label", rows_heading(one)}, {"one", one}, {"columns", items},
                 {"hint", "One row for each " + one + ", in the order printed."}};
  } else {
    t["fields"] = items;
    t["rows"] = nullptr;
  }
  return t;
}

}  // namespace

// The static copy lasts as long as the process, which keeps the references from all_section and
// missed_section valid. Those two look their keys up in a const record, which can't add a missing
// one, so both keys must be in the file.
const Record& extract_section() {
  static const Record section = ai::prompts().json["extract"];
  return section;
}

const Record& all_section() { return extract_section()["all"]; }
const Record& missed_section() { return extract_section()["missed"]; }

int at_once() { return extract_section().value("at_once", 4); }
std::string effort() { return extract_section().value("effort", "medium"); }

const Record& built_in_templates() {
  static const Record templates = [] {
    Record by_id = Record::object();
    // Templates are filed under their id, so a second one with the same id would replace the
    // first.
    for (const Record& t : extract_section()["templates"]) by_id[t["id"].get<std::string>()] = completed(t);
    return by_id;
  }();
  return templates;
}

// "all" and "own" are tested before the built-in ids, so a built-in template with either id would
// not be reached.
Record template_for(std::string_view id, const Record& own) {
  if (id == "all")
    return {{"id", "all"}, {"label", all_section()["label"]}, {"fields", Record::array()}, {"rows", nullptr}};
  if (id == "own") return own_template(own);
  const Record& built_in = built_in_templates();
  auto found = built_in.find(std::string(id));
  if (found == built_in.end()) throw UserError("Choose what to pull out.");
  return *found;
}

// Each run of other characters becomes one underscore, written only when a kept character follows,
// so none stands at the start or comes from the end of the label: "Net & VAT (20%)" gives
// net_vat_20. Bytes of non-ASCII letters count as such a gap too.
std::string slug(std::string_view label, std::set<std::string>& taken, int n) {
  std::string lower = lower_utf8(label), base;
  bool gap = false;
  for (char c : lower) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !base.empty()) base += '_';
    gap = false;
    base += c;
  }
  // The base holds only ASCII here, so cutting by bytes can't split a character. A suffix from
  // take_key comes after the cut and may make the key longer than SLUG_CHARS.
  base = base.substr(0, SLUG_CHARS);
  if (base.empty()) base = "f" + std::to_string(n);
  return take_key(base, taken);
}

std::string take_key(const std::string& base, std::set<std::string>& taken) {
  std::string key = base;
  // Counting starts at 2, the base itself being the first: with total and total_2 taken, total
  // becomes total_3.
  for (int i = 2; taken.count(key); ++i) key = base + "_" + std::to_string(i);
  taken.insert(key);
  return key;
}

// A word ending in a small "s" is taken as plural and gets no second one: "items" gives "Items"
// and "VAT line" gives "VAT lines". It works on code points, so an accented first letter is raised
// whole.
std::string rows_heading(std::string_view one) {
  std::u32string word = utf8_to_u32(one);
  if (word.empty()) return "";
  bool plural = word.back() == U's';
  std::string rest = u32_to_utf8(std::u32string_view(word).substr(1));
  std::string first;
  append_utf8(first, char32_t(u_toupper(UChar32(word[0]))));
  return plural ? first + lower_utf8(rest) : first + rest + "s";
}

}  // namespace oz::extract
