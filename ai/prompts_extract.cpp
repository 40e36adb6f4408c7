/*
 * Walks the templates in order, collects their field and column keys under their ids, then looks
 * up in that collection the templates the arithmetic checks depend on. The first problem ends the
 * walk with a PromptsError that names the template, so a normal return means the rules held.
 * Nothing is changed.
 */
#include "ai/prompts_extract.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ai/prompts.h"
#include "document/text/unicode_text.h"

namespace oz::ai {

namespace {

struct Checked {
  const char* id;
  std::vector<std::string> fields, columns;
};

// The built-ins the arithmetic checks know, with the keys they read.
const Checked CHECKED[] = {
    {"bank_statement", {"opening_balance", "closing_balance"}, {"money_in", "money_out", "balance"}},
    {"invoice", {"net", "vat", "total"}, {"quantity", "unit_price", "amount"}},
    {"payslip", {"gross_pay", "total_deductions", "net_pay"}, {"payment", "deduction"}},
};

[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw PromptsError("the template " + where + " in prompts.json " + what);
}

bool has_text(const Record& object, const char* key) { return object.contains(key) && object[key].is_string(); }

// Each item needs a key and a label; gives the keys in order.
std::vector<std::string> item_keys(const Record& items, const std::string& where, const char* what) {
  if (!items.is_array()) refuse(where, std::string("needs its ") + what + " as a list");
  std::vector<std::string> keys;
  for (const Record& item : items) {
    // The type tests come first, so the read of the key below is reached only when it is text.
    if (!item.is_object() || !has_text(item, "key") || !has_text(item, "label"))
      refuse(where, std::string("has ") + what + " without a key and a label");
    keys.push_back(item["key"].get<std::string>());
  }
  return keys;
}

// The template may hold more keys than wanted, in another order: "vat", "po", "net", "total"
// passes for "net", "vat", "total".
bool holds_all(const std::vector<std::string>& keys, const std::vector<std::string>& wanted) {
  for (const std::string& w : wanted)
    if (std::find(keys.begin(), keys.end(), w) == keys.end()) return false;
  return true;
}

}  // namespace

void check_extract_templates(const Record& extract) {
  std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> keys_by_id;
  size_t position = 0;
  for (const Record& t : extract["templates"]) {
    // Counts from 1, so that a template without an id can still be pointed out: the third is
    // reported as number 3.
    ++position;
    if (!t.is_object() || !has_text(t, "id")) refuse("number " + std::to_string(position), "has no id");
    std::string where = "\"" + t["id"].get<std::string>() + "\"";
    for (const char* key : {"label", "about"})
      if (!has_text(t, key)) refuse(where, std::string("has no ") + key + " as text");
    std::vector<std::string> fields, columns;
    if (t.contains("fields")) fields = item_keys(t["fields"], where, "fields");
    // A null "rows" counts as no rows and leaves columns empty; otherwise both a hint and columns
    // are required.
    if (t.contains("rows") && !t["rows"].is_null()) {
      const Record& rows = t["rows"];
      if (!rows.is_object() || !has_text(rows, "hint")) refuse(where, "has rows without a hint");
      if (!rows.contains("columns")) refuse(where, "has rows without columns");
      columns = item_keys(rows["columns"], where, "columns");
    }
    // A repeated id replaces the earlier entry, so the checks below see the last one's keys.
    keys_by_id[t["id"].get<std::string>()] = {fields, columns};
  }
  for (const Checked& c : CHECKED) {
    auto found = keys_by_id.find(c.id);
    if (found == keys_by_id.end()) refuse(std::string("\"") + c.id + "\"", "is missing");
    // A checked template that left out its fields or rows has an empty list here and so fails.
    if (!holds_all(found->second.first, c.fields) || !holds_all(found->second.second, c.columns))
      refuse(std::string("\"") + c.id + "\"", "lacks keys that the checks read");
  }
  if (is_blank_utf8(extract["own_rows_default"].get<std::string>()))
    throw PromptsError("\"extract.own_rows_default\" in prompts.json must not be blank");
}

}  // namespace oz::ai
