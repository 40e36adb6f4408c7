/*
 * Handles answers that list whatever values and tables a document holds, with no template to guide
 * them. normalise_all cleans one part's answer, merge_all joins the parts in page order and
 * expand_all turns the outcome into results. known_tables runs the same joining over cut-down
 * copies to tell which tables exist so far. table_of pads its rows to one width, and the later
 * steps index cells by column without checks, so they depend on normalise_all having run.
 */
#include "extract/answers_all.h"

#include <algorithm>
#include <set>

#include "document/text/unicode_text.h"
#include "extract/amounts.h"
#include "extract/answers.h"
#include "extract/pattern.h"
#include "extract/templates.h"

namespace oz::extract {

namespace {

// A mark is one to three word characters in brackets, such as "(a)", or a run of symbols, so "**"
// is one mark. A bare letter or digit is not a mark.
const Pattern& mark_pattern() {
  static const Pattern p("\\(\\w{1,3}\\)|[*†‡§¶#¹²³⁴⁵⁶⁷⁸⁹⁰]+");
  return p;
}

// Lets callers loop over a missing or wrongly typed member as over an empty list. The result is a
// reference, so value must outlive it.
const Record& list_or_empty(const Record& value) {
  static const Record empty = Record::array();
  return value.is_array() ? value : empty;
}

bool is_word(char32_t c) { return c == U'_' || is_alnum(c); }

// The cell without the mark at its end or start, when a word character stays beside it.
std::u32string without_mark(const std::u32string& cell, const std::u32string& mark) {
  // A cell that is nothing but the mark keeps it as its text.
  if (cell == mark || mark.empty()) return cell;
  // With mark "(a)", "12 (a)" becomes "12", but "(5)(a)" stays, because what is left ends in a
  // bracket and not a word character. One call takes off at most one mark; unmark repeats it.
  if (cell.size() > mark.size() && cell.ends_with(mark)) {
    std::u32string_view rest = trim_end(std::u32string_view(cell).substr(0, cell.size() - mark.size()));
    if (!rest.empty() && is_word(rest.back())) return std::u32string(rest);
  }
  if (cell.size() > mark.size() && cell.starts_with(mark)) {
    std::u32string_view rest = std::u32string_view(cell).substr(mark.size());
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (!rest.empty() && is_word(rest.front())) return std::u32string(rest);
  }
  return cell;
}

Record texts_of(const Record& list) {
  Record out = Record::array();
  if (list.is_array())
    for (const Record& item : list) out.push_back(text_of(item));
  return out;
}

Record member_text(const Record& entry, const char* key) { return text_of(member_of(entry, key)); }

Record values_of(const Record& answer, const std::vector<int>& pages) {
  Record values = Record::array();
  const Record& given = member_of(answer, "values");
  if (!given.is_array()) return values;
  for (const Record& v : given) {
    if (!v.is_object()) continue;
    std::string value = text_of(member_of(v, "value"));
    // An entry without a value is dropped, while an empty section, label or unit is kept as "".
    if (value.empty()) continue;
    values.push_back({{"section", member_text(v, "section")}, {"label", member_text(v, "label")}, {"value", value},
                      {"unit", member_text(v, "unit")}, {"page", page_of(member_of(v, "page"), pages)}});
  }
  return values;
}

bool any_named(const Record& columns) {
  return std::any_of(columns.begin(), columns.end(), [](const Record& c) { return !c.get_ref<const std::string&>().empty(); });
}

// Works in two passes, since the width is known only once the rows are read: the first collects
// rows and finds the widest, the second pads them. With two headings and one row of three cells,
// the headings and the shorter rows gain a "".
std::optional<Record> table_of(const Record& t, const std::vector<int>& pages) {
  Record columns = texts_of(member_of(t, "columns"));
  Record rows = Record::array();
  size_t width = columns.size();
  const Record& given = member_of(t, "rows");
  for (const Record& entry : list_or_empty(given)) {
    // A row that is not an object gets no cells and falls out at the empty test below.
    bool object = entry.is_object();
    Record cells = object ? texts_of(member_of(entry, "cells")) : Record::array();
    std::string marks = object ? text_of(member_of(entry, "marks")) : "";
    if (!marks.empty()) cells = unmark(cells.get<std::vector<std::string>>(), marks);
    bool any = std::any_of(cells.begin(), cells.end(), [](const Record& c) { return !c.get_ref<const std::string&>().empty(); });
    if (!any) continue;
    width = std::max(width, cells.size());
    int page = object ? page_of(member_of(entry, "page"), pages) : 0;
    rows.push_back({{"cells", std::move(cells)}, {"marks", std::move(marks)}, {"page", page}});
  }
  while (columns.size() < width) columns.push_back("");
  bool named = any_named(columns);
  Record kept = Record::array();
  for (Record& row : rows) {
    Record& cells = row["cells"];
    while (cells.size() < width) cells.push_back("");
    // Compared after padding, so a repeated heading that is shorter than the table still matches.
    if (named && cells == columns) continue;  // the heading printed again
    kept.push_back(std::move(row));
  }
  // A table that gets past here has a row and at least one column, which candidate_for needs to
  // read the first cell of the first row.
  if (kept.empty()) return std::nullopt;
  Record footnotes = Record::array();
  const Record& notes = member_of(t, "footnotes");
  for (const Record& f : list_or_empty(notes)) {
    if (!f.is_object()) continue;
    std::string text = member_text(f, "text");
    if (!text.empty()) footnotes.push_back({{"mark", member_text(f, "mark")}, {"text", text}});
  }
  std::string name = text_of(member_of(t, "name"));
  // Nameless tables share the name "Table", so they can continue one another when their columns
  // agree.
  return Record{{"name", name.empty() ? "Table" : name}, {"note", member_text(t, "note")}, {"columns", std::move(columns)},
                {"rows", std::move(kept)}, {"footnotes", std::move(footnotes)}};
}

std::string lower(const Record& text) { return lower_utf8(text.get_ref<const std::string&>()); }

// The latest table that this one may continue, if any.
Record* candidate_for(Record& tables, const Record& t) {
  // Name and width must agree, and the headings too unless this table has none. After "Fees" with
  // [Item, Cost], a "FEES" with two blank headings continues it, while one with [Item, Price] does
  // not. The pointer leads into tables, so it must be used before anything is appended there.
  std::string key = name_key(t["name"].get_ref<const std::string&>());
  const Record& columns = t["columns"];
  // Searches backwards, so the most recent match is the one continued.
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    Record& c = *it;
    if (name_key(c["name"].get_ref<const std::string&>()) != key || c["columns"].size() != columns.size()) continue;
    if (c["columns"] != columns && any_named(columns)) continue;
    // Two tables that start with the same first cell, say "Monday", are kept apart, and the search
    // ends there without trying older ones.
    const std::string& first = t["rows"][0]["cells"][0].get_ref<const std::string&>();
    if (!first.empty() && first == c["rows"][0]["cells"][0]) return nullptr;  // another table of the same kind
    return &c;
  }
  return nullptr;
}

void continue_table(Record& c, Record& t) {
  Record& rows = t["rows"];
  // A table without headings may carry the earlier table's headings as its first row, which
  // table_of could not recognise. Here they can be compared with c's columns, and that row is left
  // out.
  for (size_t i = 0; i < rows.size(); ++i)
    if (i > 0 || rows[i]["cells"] != c["columns"]) c["rows"].push_back(std::move(rows[i]));
  // The first note that is not empty stays; a footnote is added unless both its mark and its text
  // are already there.
  if (c["note"].get_ref<const std::string&>().empty()) c["note"] = t["note"];
  for (const Record& f : t["footnotes"])
    if (std::find(c["footnotes"].begin(), c["footnotes"].end(), f) == c["footnotes"].end()) c["footnotes"].push_back(f);
}

ExtractResult values_result(const Record& values) {
  std::set<std::string> taken;
  Record fields = Record::array(), got = Record::object();
  int n = 0;
  for (const Record& v : values) {
    const std::string& label = v["label"].get_ref<const std::string&>();
    const std::string& section = v["section"].get_ref<const std::string&>();
    // The key comes from the label, else the section, else "value". taken runs through the loop so
    // that slug sees the keys used before, and n counts the values from 1.
    std::string key = slug(!label.empty() ? label : !section.empty() ? section : "value", taken, ++n);
    fields.push_back({{"key", key}, {"label", label.empty() ? "Value" : label}, {"type", "text"},
                      {"merge", "first"}, {"section", section}, {"unit", v["unit"]}});
    // Stored under the same key as the field above, which is what ties the value to it.
    got[key] = {{"value", v["value"]}, {"page", v["page"]}};
  }
  ExtractResult r;
  r.template_ = {{"id", "found_values"}, {"label", all_section()["values_label"]}, {"fields", fields}, {"rows", nullptr}};
  r.fields = std::move(got);
  return r;
}

// Uses t up: the cells and marks are moved out in the last loop, so whatever reads them has to
// come before it.
ExtractResult table_result(Record& t) {
  std::set<std::string> taken;  // every key of the table, fallbacks too
  Record columns = Record::array();
  std::vector<std::string> keys;
  const Record& names = t["columns"];
  for (size_t j = 0; j < names.size(); ++j) {
    const std::string& name = names[j].get_ref<const std::string&>();
    // Without a heading, the first column is keyed from "label" and the third from "column 3";
    // their shown labels are "" and "Column 3".
    std::string fallback = j == 0 ? "label" : "column " + std::to_string(j + 1);
    std::string key = name.empty() ? take_key(fallback, taken) : slug(name, taken, int(j) + 1);
    // The views borrow the strings inside t, and numeric is done with them before the cells are
    // moved.
    std::vector<std::string_view> cells;
    for (const Record& row : t["rows"]) cells.push_back(row["cells"][j].get_ref<const std::string&>());
    std::string label = !name.empty() ? name : j == 0 ? "" : "Column " + std::to_string(j + 1);
    columns.push_back({{"key", key}, {"label", label}, {"type", numeric(cells, name) ? "number" : "text"}});
    keys.push_back(key);
  }
  // The extra column for marks appears when at least one row has some. Its key shares taken with
  // the column keys and is made after them.
  bool marked = std::any_of(t["rows"].begin(), t["rows"].end(),
                            [](const Record& r) { return !r["marks"].get_ref<const std::string&>().empty(); });
  std::string mark_key;
  if (marked) {
    const Record& label = all_section()["footnote_label"];
    mark_key = slug(label.get_ref<const std::string&>(), taken, int(names.size()) + 1);
    columns.push_back({{"key", mark_key}, {"label", label}, {"type", "text"}});
  }
  ExtractResult r;
  r.template_ = {{"id", "found"}, {"label", t["name"]}, {"note", t["note"]}, {"footnotes", t["footnotes"]},
                 {"fields", Record::array()}, {"rows", {{"label", t["name"]}, {"one", "row"}, {"columns", columns}}}};
  for (Record& row : t["rows"]) {
    Record cells = Record::object();
    // Relies on each row having a cell for each key, which the padding in table_of provides.
    for (size_t j = 0; j < keys.size(); ++j) cells[keys[j]] = std::move(row["cells"][j]);
    if (marked) cells[mark_key] = std::move(row["marks"]);
    r.rows.push_back({{"cells", std::move(cells)}, {"page", row["page"]}});
  }
  return r;
}

}  // namespace

// Marks text in which the pattern finds nothing leaves the cells as they were.
std::vector<std::string> unmark(std::vector<std::string> cells, std::string_view marks) {
  std::vector<std::u32string> found;
  for (const Pattern::Found& f : mark_pattern().all(marks)) found.push_back(utf8_to_u32(marks.substr(f.begin, f.end - f.begin)));
  if (found.empty()) return cells;
  for (std::string& cell : cells) {
    std::u32string text = utf8_to_u32(cell), before;
    // A pass may clear one end only: "*Total*" becomes "*Total", then "Total". A change makes the
    // text shorter, so the loop ends.
    do {
      before = text;
      for (const std::u32string& mark : found) text = without_mark(text, mark);
    } while (text != before);
    cell = u32_to_utf8(text);
  }
  return cells;
}

// "Fees & Charges (2)" becomes "feescharges2", so case, spacing and punctuation do not keep two
// parts of a table apart.
std::string name_key(std::string_view name) {
  std::string key;
  for (char c : lower_utf8(name))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
  return key;
}

// The four members are present whatever the answer looks like, since member_of gives null for what
// is missing. merge_all counts on that.
Record normalise_all(const Record& answer, const std::vector<int>& pages) {
  Record tables = Record::array(), doubts = Record::array();
  const Record& given = member_of(answer, "tables");
  for (const Record& t : list_or_empty(given))
    if (t.is_object())
      if (std::optional<Record> table = table_of(t, pages)) tables.push_back(std::move(*table));
  for (const Record& d : texts_of(member_of(answer, "doubts")))
    if (!d.get_ref<const std::string&>().empty()) doubts.push_back(d);
  return {{"document_type", text_of(member_of(answer, "document_type"))},
          {"values", values_of(answer, pages)},
          {"tables", tables},
          {"doubts", doubts}};
}

// Takes the answers by value because it moves their values, tables and rows out.
Record merge_all(std::vector<Record> answers) {
  std::string document_type;
  Record values = Record::array(), tables = Record::array(), doubts = Record::array();
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  for (Record& a : answers) {
    // The first document type that is not empty stands for the whole document.
    if (document_type.empty()) document_type = a["document_type"];
    // Two values are the same when section and label agree without regard to case and the value
    // agrees exactly; unit and page are not compared. "Total" and "TOTAL" with 500 count once,
    // under the first one's page, while a different value stays beside it.
    for (Record& v : a["values"])
      if (seen.insert({lower(v["section"]), lower(v["label"]), v["value"]}).second) values.push_back(std::move(v));
    for (Record& t : a["tables"]) {
      if (t["rows"].empty()) continue;
      // tables already holds the earlier tables of this same answer, so a table can also continue
      // one from its own part.
      if (Record* c = candidate_for(tables, t)) continue_table(*c, t);
      else tables.push_back(std::move(t));
    }
    add_once(doubts, a["doubts"]);
  }
  Record kept = Record::array();
  for (Record& t : tables)
    if (!t["rows"].empty()) kept.push_back(std::move(t));
  return {{"document_type", document_type}, {"values", std::move(values)}, {"tables", std::move(kept)},
          {"doubts", std::move(doubts)}};
}

Record known_tables(const std::vector<Record>& answers) {
  Record known = Record::array();
  if (answers.empty()) return known;
  // Joining needs only each table's first row: the rows it gains change no name or columns.
  std::vector<Record> heads;
  for (const Record& a : answers) {
    // The head needs the members merge_all reads, even if empty. Working on heads leaves the
    // caller's answers whole.
    Record head = {{"document_type", ""}, {"values", Record::array()}, {"tables", Record::array()}, {"doubts", Record::array()}};
    for (const Record& t : a["tables"]) {
      if (t["rows"].empty()) continue;
      // The first row goes along because candidate_for compares first cells; without it, tables of
      // the same kind would be joined here but kept apart in merge_all.
      head["tables"].push_back({{"name", t["name"]}, {"note", ""}, {"columns", t["columns"]},
                                {"rows", Record::array({t["rows"][0]})}, {"footnotes", Record::array()}});
    }
    heads.push_back(std::move(head));
  }
  Record joined = merge_all(std::move(heads));
  for (const Record& t : joined["tables"]) known.push_back({{"name", t["name"]}, {"columns", t["columns"]}});
  return known;
}

std::vector<ExtractResult> expand_all(Record joined) {
  std::vector<ExtractResult> results;
  // The values, when there are some, make the first result, and the tables follow in order.
  if (!joined["values"].empty()) results.push_back(values_result(joined["values"]));
  for (Record& t : joined["tables"]) results.push_back(table_result(t));
  std::string document_type = joined["document_type"];
  for (ExtractResult& r : results) r.document_type = document_type;
  // Doubts concern the whole document, so they go on the first result and are not repeated on the
  // others.
  if (!results.empty()) results.front().doubts = joined["doubts"];
  return results;
}

}  // namespace oz::extract
