/*
 * Compares the figures in extracted results with those printed on the pages, in both directions.
 * One pass counts how many printed figures of each found table, then of each remaining page, the
 * results hold, and warns where too few are held; the other warns of answered figures that are not
 * printed on or next to their page. The warning lines yield the pages for a second look, and
 * answers from that look are spliced in where they hold more of a page's figures. Amounts are
 * compared without their sign, and JobFigures keeps each page's parsed figures so the passes can
 * share them.
 */
#include "extract/missed.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "ai/prompts.h"
#include "extract/amounts.h"
#include "extract/figure_pool.h"
#include "extract/item_fields.h"
#include "extract/pattern.h"
#include "extract/templates.h"

namespace oz::extract {

namespace {

// Bare whole numbers are left out, since they are as likely years or note numbers as amounts:
// "2023" does not match, while "1,250", "12.50", "$5" and "(40)" do.
const Pattern& page_figure_pattern() {
  // The lookbehind stops a match from starting inside a longer number, date or code. The lookahead
  // drops percentages, fractions and counted things such as "1,200 shares". A letter on the same
  // line rules a figure out, but after a line break only a lower-case one does, so "1,250" at a
  // line's end still counts when the next line starts with "Cash".
  static const Pattern p(
      R"((?<![\w.,/\-])(?:)"
      R"(\(\s?[£$€¥]?\s?(?:[0-9]{1,3}(?:,[0-9]{3})+(?:\.[0-9]+)?|[0-9]+\.[0-9]+|[0-9]+)\s?\))"
      R"(|[\-−–]?[£$€¥]?\s?(?:[0-9]{1,3}(?:,[0-9]{3})+(?:\.[0-9]+)?|[0-9]+\.[0-9]+))"
      R"(|[£$€¥]\s?[0-9]+))"
      R"((?![\w%/]|[.,][0-9]|[ \t]+\p{L}|\s+\p{Ll}|[ \t]?[0-9]{3}-[0-9]))");
  return p;
}

// Runs of digits as printed: comma groups, and the European groupings cents reads as well, so a
// correct statement printed as "1.234,56" or "1 234,56" has its figures found.
const Pattern& printed_patterns(int which) {
  // Plain whole numbers match here too, so this finds more than page_figure_pattern. On "1.234,56"
  // it yields "1.234" and "56", and the dots pattern adds the whole "1.234,56"; extra readings can
  // only make a figure easier to find.
  static const Pattern comma("[0-9]+(?:,[0-9]+)*(?:\\.[0-9]+)?");
  static const Pattern dots("[0-9]{1,3}(?:\\.[0-9]{3})+(?:,[0-9]+)?");
  static const Pattern blanks("[0-9]{1,3}(?:[ \\x{A0}\\x{202F}][0-9]{3})+(?:,[0-9]+)?");
  return which == 0 ? comma : which == 1 ? dots : blanks;
}

// The amount without its sign, so a loss answered as -500 matches a page that prints 500. Empty
// when cents reads no amount in the text.
std::optional<int64_t> size_of(std::string_view text) {
  std::optional<int64_t> c = cents(text);
  if (c) *c = std::llabs(*c);
  return c;
}

std::string missed_text(const char* key) { return missed_section()[key].get<std::string>(); }

// The words for a page range and for referring back to it: 4 and 4 give "page 4" and "that page",
// 4 and 5 give "pages 4-5" and "those pages".
std::pair<std::string, std::string> where(int a, int b) {
  if (a == b) return {"page " + std::to_string(a), "that page"};
  return {"pages " + std::to_string(a) + "-" + std::to_string(b), "those pages"};
}

// The line's text with its first letter in capitals: {where} starts it in lower case.
std::string capitalised(std::string line) {
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = char(line[0] - 'a' + 'A');
  return line;
}

std::vector<PrintedFigure> on_page(const std::vector<int64_t>& figures, int page) {
  std::vector<PrintedFigure> out;
  for (int64_t f : figures) out.push_back({f, page});
  return out;
}

// Repeats count each time: figures 500, 500, 700 against a set holding 500 give 2.
int found_among(const std::vector<int64_t>& figures, const std::set<int64_t>& in) {
  return int(std::count_if(figures.begin(), figures.end(), [&](int64_t f) { return in.count(f) > 0; }));
}

// The figures a found table prints, with their pages. The first cell of a row is passed over as
// its label, and percentages and cells not shaped like an amount are skipped.
std::vector<PrintedFigure> printed_in(const FoundTable& table) {
  std::vector<PrintedFigure> out;
  std::set<size_t> columns;
  // Stays true while each figure is nothing but digits and below 100000 as cents gives it, which
  // is how page numbers in a table of contents look.
  bool contents = true;
  for (const FoundRow& row : table.rows)
    for (size_t j = 1; j < row.cells.size(); ++j) {
      const std::string& cell = row.cells[j];
      if (cell.find('%') != std::string::npos || !amount_shaped(cell)) continue;
      std::optional<int64_t> c = size_of(cell);
      if (!c) continue;
      out.push_back({*c, row.page});
      columns.insert(j);
      std::string_view t = cell;
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      bool digits = !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
      contents = contents && digits && *c < 100000;
    }
  // A single column of such small whole numbers, say 3, 17 and 42, is taken for a contents list
  // and gives no figures, so it raises no warning. One cell like "1,250", or a second column with
  // figures, keeps the table.
  if (contents && columns.size() <= 1) return {};
  return out;
}

// Strictly below the share: with a share of 0.5 and 10 figures, 4 is few and 5 is not. A count of
// 0 is never few.
bool few(int got, size_t count, double share) { return double(got) < share * double(count); }

// Pages here count from 1, and page 0 marks a line that belongs to no one page. second_look_pages
// later reads "pages" first and falls back to "page".
Record warn(std::string sentence, int page, std::optional<std::vector<int>> pages = std::nullopt) {
  Record line = {{"level", "warn"}, {"text", std::move(sentence)}, {"rows", Record::array()},
                 {"fields", Record::array()}, {"page", page}};
  if (pages) line["pages"] = *pages;
  return line;
}

bool is_figure_type(const Record& column) {
  std::string type = scalar_text(column.value("type", Record()));
  return type == "money" || type == "number";
}

const Record& row_columns(const ExtractResult& r) {
  // Static because the function returns a reference, which must outlive the call when the template
  // has no row columns.
  static const Record none = Record::array();
  const Record& rows = r.template_.contains("rows") ? r.template_["rows"] : none;
  return rows.is_object() && rows.contains("columns") ? rows["columns"] : none;
}

// Whether a figure is printed on its page (from 1) or next to it.
bool printed_near(JobFigures& figures, const std::vector<std::string>& texts, int64_t figure, int page) {
  // The loop runs over 0-based indexes, so page 5 looks at indexes 3, 4 and 5, which are pages 4
  // to 6. The bounds check covers the first and last page.
  for (int p = page - 2; p <= page; ++p)
    if (p >= 0 && size_t(p) < texts.size() && figures.printed(texts, p).count(figure)) return true;
  return false;
}

// Holds references, so it must not outlive the figures and texts it was made from.
struct Printed {
  JobFigures& figures;
  const std::vector<std::string>& texts;
  bool near(int64_t figure, int page) { return printed_near(figures, texts, figure, page); }
};

struct Unprinted {
  int page;
  std::string value, place;
};

// Adds the fields whose amount is not printed near the page they name. A field without a page
// reads as page 0, which becomes -1 and is never among the pages read, so it is skipped.
void unprinted_fields(const ExtractResult& r, const std::set<int>& read, Printed& printed, std::vector<Unprinted>& out) {
  const Record& fields = r.template_.contains("fields") && r.template_["fields"].is_array() ? r.template_["fields"] : Record::array();
  for (auto it = r.fields.begin(); it != r.fields.end(); ++it) {
    int page = page_of(*it);
    if (!read.count(page - 1)) continue;
    std::string value = scalar_text(it->value("value", Record())), label;
    bool figure_type = false;
    for (const Record& f : fields)
      if (scalar_text(f.value("key", Record())) == it.key()) {
        label = scalar_text(f.value("label", Record()));
        figure_type = is_figure_type(f);
      }
    // A field typed as money or number is read with cents; other types go through amount, and a
    // value it reads no amount from is not checked.
    std::optional<int64_t> c = figure_type ? cents(value) : amount(value);
    if (c && !printed.near(std::llabs(*c), page)) out.push_back({page, value, label.empty() ? it.key() : label});
  }
}

void unprinted_rows(const ExtractResult& r, const std::set<int>& read, Printed& printed, std::vector<Unprinted>& out) {
  const Record& columns = row_columns(r);
  std::string label = r.template_.contains("label") ? scalar_text(r.template_["label"]) : "";
  if (label.empty()) label = "a table";
  // The first column that is not a figure names the row in the warning, giving a place such as: a
  // table, "Rent".
  std::string name_key;
  for (const Record& c : columns)
    if (!is_figure_type(c)) {
      name_key = scalar_text(c.value("key", Record()));
      break;
    }
  for (const Record& row : r.rows) {
    int page = page_of(row);
    if (!read.count(page - 1)) continue;
    const Record& cells = row["cells"];
    std::string place = label;
    if (!name_key.empty() && cells.contains(name_key) && !scalar_text(cells[name_key]).empty())
      place += ", \"" + scalar_text(cells[name_key]) + "\"";
    for (const Record& c : columns) {
      if (!is_figure_type(c)) continue;
      std::string key = scalar_text(c.value("key", Record()));
      std::string cell = cells.contains(key) ? scalar_text(cells[key]) : "";
      // Text in a figure column that is not shaped like an amount, or an empty cell, is not held
      // against the page.
      if (!amount_shaped(cell)) continue;
      std::optional<int64_t> v = size_of(cell);
      if (v && !printed.near(*v, page)) out.push_back({page, cell, place});
    }
  }
}

// Serves both shapes of item: values carry "value", table rows carry "cells". Items on other pages
// are left out, so a figure found elsewhere does not count for this page.
void add_figures(const Record& items, int page, std::set<int64_t>& into) {
  for (const Record& item : items) {
    if (page_of(item) != page) continue;
    if (item.contains("value"))
      if (auto c = size_of(scalar_text(item["value"]))) into.insert(*c);
    if (item.contains("cells"))
      for (const Record& cell : item["cells"])
        if (auto c = size_of(scalar_text(cell))) into.insert(*c);
  }
}

// The part of a normalised answer on the pages that keep says yes to; empty tables dropped.
template <typename Keep>
Record piece_of(const Record& answer, bool with_type_and_doubts, Keep keep) {
  // The document type and doubts belong to the whole answer, so when it is cut up they go with one
  // piece and are blank in the others.
  Record piece = {{"document_type", with_type_and_doubts ? answer.value("document_type", Record("")) : Record("")},
                  {"values", Record::array()}, {"tables", Record::array()},
                  {"doubts", with_type_and_doubts ? answer.value("doubts", Record::array()) : Record::array()}};
  for (const Record& v : answer.value("values", Record::array()))
    if (keep(page_of(v))) piece["values"].push_back(v);
  for (const Record& t : answer.value("tables", Record::array())) {
    Record kept = t;
    kept["rows"] = Record::array();
    for (const Record& row : t.value("rows", Record::array()))
      if (keep(page_of(row))) kept["rows"].push_back(row);
    if (!kept["rows"].empty()) piece["tables"].push_back(std::move(kept));
  }
  return piece;
}

bool empty_piece(const Record& p) {
  return p["values"].empty() && p["tables"].empty() && p["doubts"].empty() && scalar_text(p["document_type"]).empty();
}

}  // namespace

// In printed order with repeats kept, so a figure printed twice weighs twice in the counts.
std::vector<int64_t> page_figures(std::string_view text) {
  std::vector<int64_t> out;
  for (const Pattern::Found& f : page_figure_pattern().all(text))
    if (auto c = size_of(text.substr(f.begin, f.end - f.begin))) out.push_back(*c);
  return out;
}

// Each page is parsed on first request and kept under its 0-based number alone, so one JobFigures
// must be used with the same texts throughout. The page must be within texts; callers check that
// first.
const std::vector<int64_t>& JobFigures::page_figures(const std::vector<std::string>& texts, int page) {
  std::lock_guard hold(lock_);
  auto [it, fresh] = figures_.try_emplace(page);
  // The qualifier is needed because the member function hides the free function of the same name.
  if (fresh) it->second = extract::page_figures(texts[size_t(page)]);
  return it->second;
}

// Kept apart from page_figures because it serves the opposite question: there a strict pattern
// decides what an answer ought to hold, here a loose one decides whether an answered figure could
// be on the page.
const std::set<int64_t>& JobFigures::printed(const std::vector<std::string>& texts, int page) {
  std::lock_guard hold(lock_);
  auto [it, fresh] = printed_.try_emplace(page);
  if (fresh) {
    std::string_view text = texts[size_t(page)];
    for (int which = 0; which < 3; ++which)
      for (const Pattern::Found& f : printed_patterns(which).all(text))
        if (auto c = size_of(text.substr(f.begin, f.end - f.begin))) it->second.insert(*c);
  }
  return it->second;
}

Record missed(const std::vector<ExtractResult>& results, const std::vector<FoundTable>& tables,
              const std::vector<std::string>& texts, const std::vector<int>& read, JobFigures* job) {
  JobFigures own;
  JobFigures& figures_of = job ? *job : own;
  const Record& rules = missed_section();
  std::vector<Record> lines;
  std::set<int> flagged;  // from 1
  std::vector<std::vector<PrintedFigure>> in_tables;
  for (const FoundTable& t : tables) in_tables.push_back(printed_in(t));
  std::vector<int> held = figures_held(results, in_tables);
  for (size_t i = 0; i < tables.size(); ++i) {
    const FoundTable& t = tables[i];
    size_t count = in_tables[i].size();
    // A table with too few figures to judge is passed over, whatever share of them is held.
    if (count < size_t(rules["table_min"].get<int>()) || !few(held[i], count, rules["table_share"].get<double>())) continue;
    auto [where_text, that] = where(t.first, t.last);
    std::vector<int> pages;
    for (int p = t.first; p <= t.last; ++p) pages.push_back(p);
    lines.push_back(warn(capitalised(ai::fill_template(missed_text("table"), {{"where", where_text}, {"that", that},
                                                                              {"got", std::to_string(held[i])},
                                                                              {"count", std::to_string(count)}})),
                         t.first, pages));
    flagged.insert(pages.begin(), pages.end());
  }
  std::vector<int> checked;
  std::vector<std::vector<PrintedFigure>> on_pages;
  for (int p : read) {
    // Pages of a table already warned about are not checked again as pages, so the same gap is not
    // reported twice.
    if (flagged.count(p + 1) || size_t(p) >= texts.size()) continue;
    checked.push_back(p);
    on_pages.push_back(on_page(figures_of.page_figures(texts, p), p + 1));
  }
  // held is reused: from here its entries line up with checked and on_pages, not with the tables.
  held = figures_held(results, on_pages);
  for (size_t i = 0; i < checked.size(); ++i) {
    size_t count = on_pages[i].size();
    if (count < size_t(rules["page_min"].get<int>()) || !few(held[i], count, rules["page_share"].get<double>())) continue;
    int page = checked[i] + 1;
    lines.push_back(warn(ai::fill_template(missed_text("page"), {{"page", std::to_string(page)},
                                                                {"got", std::to_string(held[i])},
                                                                {"count", std::to_string(count)}}),
                         page, std::vector<int>{page}));
  }
  // Table lines were added before page lines, so sorting puts both in page order; being stable, it
  // keeps two tables that start on the same page in their order.
  std::stable_sort(lines.begin(), lines.end(), [](const Record& a, const Record& b) { return a["page"] < b["page"]; });
  Record out = Record::array();
  for (Record& l : lines) out.push_back(std::move(l));
  return out;
}

// All findings are gathered before the limit applies, so the rest can be counted: 12 found with a
// limit of 10 give ten lines and a closing one with count 2. That closing line has page 0, so it
// sends no page for a second look.
Record not_printed(const std::vector<ExtractResult>& results, const std::vector<std::string>& texts,
                   const std::vector<int>& read, JobFigures* job) {
  std::set<int> pages(read.begin(), read.end());
  JobFigures own;
  Printed printed{job ? *job : own, texts};
  std::vector<Unprinted> found;
  for (const ExtractResult& r : results) {
    unprinted_fields(r, pages, printed, found);
    unprinted_rows(r, pages, printed, found);
  }
  size_t most = size_t(std::max(0, missed_section()["not_printed_max"].get<int>()));
  Record out = Record::array();
  for (size_t i = 0; i < found.size() && i < most; ++i)
    out.push_back(warn(ai::fill_template(missed_text("not_printed"), {{"value", found[i].value}, {"where", found[i].place},
                                                                     {"page", std::to_string(found[i].page)}}),
                       found[i].page));
  if (found.size() > most)
    out.push_back(warn(ai::fill_template(missed_text("not_printed_more"), {{"count", std::to_string(found.size() - most)}}), 0));
  return out;
}

// Turns the lines' pages from 1 into 0-based ones, keeping those that were read. The set removes
// repeats and sorts, so the limit keeps the earliest pages.
std::vector<int> second_look_pages(const Record& lines, const std::vector<int>& read) {
  std::set<int> readable(read.begin(), read.end()), chosen;
  for (const Record& line : lines) {
    std::vector<int> pages;
    if (line.contains("pages") && line["pages"].is_array()) pages = line["pages"].get<std::vector<int>>();
    else if (page_of(line) != 0) pages = {page_of(line)};
    for (int p : pages)
      if (readable.count(p - 1)) chosen.insert(p - 1);
  }
  std::vector<int> out(chosen.begin(), chosen.end());
  size_t most = size_t(std::max(0, missed_section()["second_look"].get<int>()));
  if (out.size() > most) out.resize(most);
  return out;
}

// How many of the page's printed figures the answer holds on that page, which lets two answers for
// one page be compared.
int covered(const Record& answer, const std::vector<int64_t>& figures, int page) {
  std::set<int64_t> held;
  add_figures(answer.value("values", Record::array()), page, held);
  for (const Record& t : answer.value("tables", Record::array())) add_figures(t.value("rows", Record::array()), page, held);
  return found_among(figures, held);
}

int covered(const Record& answer, std::string_view text, int page) { return covered(answer, page_figures(text), page); }

// Replaces single pages of the first answers by their second reading while keeping page order. If
// an answer covers pages 1 to 4 and page 3 was read better, the result is a piece for pages 1-2,
// the new answer, then a piece for page 4. The page list must be ascending, because each cut drops
// what lies before it.
std::vector<Record> splice(const std::vector<std::pair<std::vector<int>, Record>>& first,
                           const std::map<int, Record>& again, const std::vector<std::string>& texts, JobFigures* job) {
  JobFigures own;
  JobFigures& figures = job ? *job : own;
  std::vector<Record> out;
  auto put = [&](Record piece) {
    if (!empty_piece(piece)) out.push_back(std::move(piece));
  };
  for (const auto& [pages, answer] : first) {
    Record rest = answer;
    bool first_cut = true;
    for (int p : pages) {
      auto found = again.find(p);
      if (found == again.end() || size_t(p) >= texts.size()) continue;
      int page = p + 1;
      const std::vector<int64_t>& printed = figures.page_figures(texts, p);
      // On a tie the first reading stays; the second must hold strictly more of the printed
      // figures.
      if (covered(found->second, printed, page) <= covered(answer, printed, page)) continue;
      // Items without a page go with the piece before the first cut, as the remainder keeps only
      // later pages and would lose them.
      put(piece_of(rest, true, [&](int q) { return (q > 0 && q < page) || (q == 0 && first_cut); }));
      put(found->second);
      // The type and doubts went out with the piece before, so the remainder has them blank and
      // later cuts cannot repeat them.
      rest = piece_of(rest, false, [&](int q) { return q > page; });
      first_cut = false;
    }
    put(rest);
  }
  return out;
}

}  // namespace oz::extract
