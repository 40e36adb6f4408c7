/*
 * Gathers the sheets the page shows into one JSON record. to_json goes through the sheets in order
 * and pools their single values, checks and doubts, while each table becomes an entry of its own.
 * Figures become numbers by their type through json_value, and one that can't be read stays as
 * text. Keys for values and columns are made by slug from the key or label the page sent.
 * json_text then turns the finished record into the file's text.
 */
#include "extract/save_json.h"

#include <set>

#include "extract/amounts.h"
#include "extract/templates.h"
#include "shell/startup/brand.h"

namespace oz::extract {
namespace {

// A missing page is written as null, so the key is there either way.
Record page_or_null(const Record& item) {
  auto page = page_at(item);
  return page ? Record(*page) : Record(nullptr);
}

// A time of 0 gives 1970-01-01T00:00:00Z. gmtime_r fills the local struct, so threads don't share
// a result.
std::string utc_time(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Looks at the first sheet only; a kind that isn't renamed here goes out as it came.
std::string kind_of(const Record& sheets) {
  std::string kind = sheets.empty() ? "" : text_at(sheets[0], "kind");
  if (kind == "found" || kind == "found_values") return "everything";
  if (kind == "table") return "tables";
  return kind;
}

Record value_entry(const Record& field) {
  std::string value = text_at(field, "value"), type = type_at(field);
  Record entry = {{"label", text_at(field, "label")}};
  if (std::string section = text_at(field, "section"); !section.empty()) entry["section"] = section;
  entry["value"] = json_value(value, type);
  // A value typed as text keeps its wording and gets a number beside it if it reads as one. amount
  // counts in hundredths, so 1250 is written as 12.5; scaled_amount is tried only when amount
  // finds nothing.
  if (type == "text") {
    if (auto a = amount(value))
      entry["amount"] = double(*a) / 100;
    else if (auto scaled = scaled_amount(value))
      entry["amount"] = *scaled;
  }
  if (std::string unit = text_at(field, "unit"); !unit.empty()) entry["unit"] = unit;
  entry["page"] = page_or_null(field);
  return entry;
}

Record table_entry(const Record& sheet) {
  std::string name = text_at(sheet, "name");
  Record entry = {{"name", name.empty() ? "Table" : name}};
  if (std::string note = text_at(sheet, "note"); !note.empty()) entry["note"] = note;
  // "page" goes first, so a column called Page keeps its own key
  std::set<std::string> taken = {"page"};
  std::vector<std::pair<std::string, std::string>> keys;  // key, type
  Record columns = Record::array();
  const Record& sent = list_at(sheet, "columns");
  for (size_t j = 0; j < sent.size(); ++j) {
    // Falls back from key to label to position, so a third column with neither goes to slug as
    // "column 3".
    std::string wanted = text_at(sent[j], "key");
    if (wanted.empty()) wanted = text_at(sent[j], "label");
    if (wanted.empty()) wanted = "column " + std::to_string(j + 1);
    std::string key = slug(wanted, taken, int(j + 1));
    columns.push_back({{"key", key}, {"label", text_at(sent[j], "label")}});
    keys.emplace_back(key, type_at(sent[j]));
  }
  entry["columns"] = std::move(columns);
  Record rows = Record::array();
  for (const Record& row : list_at(sheet, "rows")) {
    const Record& cells = list_at(row, "cells");
    Record out = Record::object();
    // Runs over the columns, not the cells, so all rows of a table have the same keys. With three
    // columns and two cells the third key gets null, and cells past the last column are dropped.
    for (size_t j = 0; j < keys.size(); ++j) {
      std::string cell = j < cells.size() && cells[j].is_string() ? cells[j].get<std::string>() : "";
      out[keys[j].first] = json_value(cell, keys[j].second);
    }
    out["page"] = page_or_null(row);
    rows.push_back(std::move(out));
  }
  entry["rows"] = std::move(rows);
  const Record& footnotes = list_at(sheet, "footnotes");
  if (!footnotes.empty()) {
    Record notes = Record::array();
    for (const Record& note : footnotes) notes.push_back({{"mark", text_at(note, "mark")}, {"text", text_at(note, "text")}});
    entry["footnotes"] = std::move(notes);
  }
  return entry;
}

std::string level_or(const Record& line, const char* fallback) {
  std::string level = text_at(line, "level");
  return level.empty() ? fallback : level;
}

}  // namespace

Record to_json(const Record& sheets, const JsonSource& source) {
  Record out = {{"document", source.document},
                {"pages", source.pages},
                {"extracted", utc_time(source.extracted)},
                {"made_with", brand().name},
                {"kind", kind_of(sheets)}};
  // The first sheet that names a document type settles it for the whole record.
  for (const Record& sheet : sheets)
    if (std::string type = text_at(sheet, "document_type"); !type.empty()) {
      out["document_type"] = type;
      break;
    }
  Record values = Record::object(), tables = Record::array(), checks = Record::array(), doubts = Record::array();
  // Both sets live across the sheets: the values of all sheets share one object, and a doubt
  // repeated on a later sheet is listed once.
  std::set<std::string> value_keys, seen_doubts;
  for (const Record& sheet : sheets) {
    for (const Record& field : list_at(sheet, "fields")) {
      std::string wanted = text_at(field, "key");
      if (wanted.empty()) wanted = text_at(field, "label");
      std::string key = slug(wanted, value_keys, int(value_keys.size() + 1));
      values[key] = value_entry(field);
    }
    // Columns decide here, not rows, so a table with headings but no rows is still listed, with an
    // empty rows array.
    if (!list_at(sheet, "columns").empty()) tables.push_back(table_entry(sheet));
    for (const Record& line : list_at(sheet, "missed"))
      checks.push_back({{"level", level_or(line, "warn")}, {"text", text_at(line, "text")}, {"about", ""},
                        {"page", page_or_null(line)}});
    // These lines name their sheet in "about" and have no page, while the missed lines above have
    // a page and an empty "about".
    for (const Record& line : list_at(sheet, "checks"))
      checks.push_back({{"level", level_or(line, "ok")}, {"text", text_at(line, "text")}, {"about", text_at(sheet, "name")}});
    for (const Record& doubt : list_at(sheet, "doubts"))
      if (doubt.is_string() && seen_doubts.insert(doubt.get<std::string>()).second) doubts.push_back(doubt);
  }
  out["values"] = std::move(values);
  out["tables"] = std::move(tables);
  out["checks"] = std::move(checks);
  out["doubts"] = std::move(doubts);
  if (source.words) {
    Record text = Record::array();
    for (const auto& [page, words] : *source.words) text.push_back({{"page", page}, {"text", words}});
    out["text"] = std::move(text);
  }
  return out;
}

std::string json_text(const Record& record) {
  // The replace handler matters: by default dump throws on bad UTF-8, and one bad byte in a text
  // would stop the save.
  return record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace oz::extract
