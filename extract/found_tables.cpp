#include "extract/found_tables.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "ai/docprep/text_checks.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/text.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_context.h"
#include "document/table_finder.h"
#include "document/tables/cell_text.h"
#include "document/tables/text_lines.h"
#include "document/text/page_text.h"
#include "document/text/plain_text.h"
#include "extract/amounts.h"
#include "extract/code_points.h"
#include "extract/extract_result.h"
#include "shell/bridge/bridge.h"

namespace oz::extract {
namespace {

constexpr size_t kLeastText = 25;  // code points; fewer is a scan or a blank page

std::string one_blank(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (!blank)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string column_name(const std::string& name, size_t k) {
  return name.empty() ? "Column " + std::to_string(k + 1) : name;
}

std::vector<std::string> stored_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (size_t k = 0; k < names.size(); ++k) out.push_back(column_name(names[k], k));
  return out;
}

bool all_empty(const std::vector<std::string>& names) {
  return std::all_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); });
}

std::string table_label(size_t k, int first, int last) {
  std::string label = "Table " + std::to_string(k) + " \u00B7 page";
  if (first == last) return label + " " + std::to_string(first);
  return label + "s " + std::to_string(first) + "-" + std::to_string(last);
}

std::vector<std::pair<double, double>> column_reach(const oz::FoundTable& found) {
  size_t n = size_t(found.columns);
  std::vector<std::pair<double, double>> reach(n, {INFINITY, -INFINITY});
  for (const auto& row : found.rows)
    for (size_t c = 0; c < n && c < row.size(); ++c)
      if (row[c]) {
        reach[c].first = std::min(reach[c].first, row[c]->x0);
        size_t last = c;  // a cell over several columns ends the last of them
        while (last + 1 < row.size() && !row[last + 1]) ++last;
        if (last == c) reach[c].second = std::max(reach[c].second, row[c]->x1);
      }
  return reach;
}

// The columns' bounds: halfway between one column's cells and the next one's.
std::vector<double> column_edges(const std::vector<std::pair<double, double>>& reach) {
  if (reach.empty()) return {};
  std::vector<double> edges{reach[0].first};
  for (size_t c = 1; c < reach.size(); ++c) {
    auto [left, right] = std::pair(reach[c].first, reach[c - 1].second);
    if (!std::isfinite(left)) return {};
    edges.push_back(right < left ? (right + left) / 2 : left);
  }
  double end = -INFINITY;
  for (auto [left, right] : reach) end = std::max(end, right);
  edges.push_back(end);
  if (!std::isfinite(edges.front()) || !std::isfinite(edges.back()) || !std::is_sorted(edges.begin(), edges.end())) return {};
  return edges;
}

// How many lines of words stand below y: a footer's page number, or a caption and text after a table.
size_t lines_below(const std::vector<Word>& words, double y) {
  std::vector<double> middles;
  for (const Word& w : words)
    if (w.rect.y0 > y) middles.push_back((w.rect.y0 + w.rect.y1) / 2);
  std::sort(middles.begin(), middles.end());
  size_t lines = 0;
  for (size_t k = 0; k < middles.size(); ++k) lines += k == 0 || middles[k] - middles[k - 1] > 2;
  return lines;
}

CellPlace place_of(const std::vector<std::vector<const Word*>>& lines) {
  CellPlace at;
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& line : lines)
    for (const Word* w : line) {
      lo = std::min(lo, w->rect.x0), hi = std::max(hi, w->rect.x1);
      at.words.push_back({w->text, w->rect.x0, w->rect.x1, w->rect.y1 - w->rect.y0});
    }
  if (lo <= hi) at.middle = (lo + hi) / 2;
  return at;
}

size_t column_at(const std::vector<double>& edges, double x) {
  return size_t(std::upper_bound(edges.begin() + 1, edges.end() - 1, x) - edges.begin()) - 1;
}

// The cell's words by the columns they stand under, when the cell falls apart cleanly there:
// no word across a column's bound, and each part set where its column's cells are set (ending
// where the cells left of the bound end, or starting where those right of it start); else none.
std::optional<std::vector<std::pair<std::string, double>>> split_words(
    const CellPlace& at, const std::vector<double>& edges, const std::vector<std::pair<double, double>>& reach) {
  constexpr double kAligned = 1.5;
  std::vector<std::pair<std::string, double>> parts;
  size_t column = SIZE_MAX;
  double last_x1 = 0;
  for (const PlacedWord& w : at.words) {
    size_t c = column_at(edges, (w.x0 + w.x1) / 2);
    if (column_at(edges, w.x0) != column_at(edges, w.x1)) return std::nullopt;
    if (c == column) {
      parts.back().first += " " + w.text;
      last_x1 = w.x1;
      continue;
    }
    if (column != SIZE_MAX) {
      bool set = c > column && c < reach.size() &&
                 (std::fabs(last_x1 - reach[column].second) <= kAligned || std::fabs(w.x0 - reach[c].first) <= kAligned);
      if (!set) return std::nullopt;
    }
    parts.emplace_back(w.text, (w.x0 + w.x1) / 2);
    column = c;
    last_x1 = w.x1;
  }
  if (parts.size() < 2) return std::nullopt;
  return parts;
}

// A page that carries a table on without its heading: each cell into the table's column that
// its text stands under, so a column left empty on that page, or a gap inside a text that
// lines up only there, doesn't make it another table. None when the page doesn't fit under
// them: text beside the table, or two amounts under one column.
std::optional<std::vector<std::vector<std::string>>> under_columns(const TableOnPage& page,
                                                                   const FoundTable& table) {
  const std::vector<double>& edges = table.edges;
  if (edges.size() < 3 || page.places.size() != page.rows.size()) return std::nullopt;
  double slack = 0.05 * (edges.back() - edges.front());
  size_t n = edges.size() - 1;
  std::vector<std::vector<std::string>> rows;
  for (size_t r = 0; r < page.rows.size(); ++r) {
    std::vector<std::string> cells(n);
    std::vector<bool> figures(n, false);
    auto place = [&](const std::string& text, double x) {
      if (!(x > edges.front() - slack && x < edges.back() + slack)) return false;
      size_t j = column_at(edges, x);
      bool figure = amount(text).has_value();
      if (!cells[j].empty() && (figure || figures[j])) return false;
      cells[j] += (cells[j].empty() ? "" : " ") + text;
      figures[j] = figures[j] || figure;
      return true;
    };
    for (size_t c = 0; c < page.rows[r].size(); ++c) {
      const std::string& text = page.rows[r][c];
      if (text.empty()) continue;
      if (c >= page.places[r].size()) return std::nullopt;
      auto parts = split_words(page.places[r][c], edges, table.reach);
      if (!parts) parts = {{text, page.places[r][c].middle}};
      for (const auto& [part, x] : *parts)
        if (!place(part, x)) return std::nullopt;
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

bool any_digit(const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; }

// A page that carries a table on without its heading whose first row was taken for one: the
// row stands under the table's columns and has figures where the table's rows have them (a
// heading names its columns in words), so it is the first of the page's rows.
std::optional<std::vector<std::vector<std::string>>> names_as_row(const TableOnPage& page, const FoundTable& table) {
  if (page.name_places.size() != page.names.size()) return std::nullopt;
  TableOnPage rows = page;
  rows.names.assign(page.names.size(), "");
  rows.rows.insert(rows.rows.begin(), page.names);
  rows.places.insert(rows.places.begin(), page.name_places);
  auto placed = under_columns(rows, table);
  if (!placed) return std::nullopt;
  bool figures = false;
  for (size_t c = 0; c < placed->front().size(); ++c) {
    const std::string& cell = placed->front()[c];
    if (cell.empty()) continue;
    size_t filled = 0, with_digits = 0;
    for (const FoundRow& row : table.rows)
      if (c < row.cells.size() && !row.cells[c].empty()) ++filled, with_digits += any_digit(row.cells[c]);
    if (any_digit(cell) != (2 * with_digits > filled)) return std::nullopt;
    figures = figures || any_digit(cell);
  }
  if (!figures) return std::nullopt;
  return placed;
}

// A page whose first row is the rest of the last row of the page before (a row the page break
// cut in two, as Writer does): that row's words stand under the table's columns, without figures,
// in fewer than half of them and only where the row before has text. The page's rows, the
// first of them to be joined to that row.
std::optional<std::vector<std::vector<std::string>>> rest_of_row(const TableOnPage& page, const FoundTable& table) {
  if (page.name_places.size() != page.names.size() || table.rows.empty()) return std::nullopt;
  TableOnPage rows = page;
  rows.names.assign(page.names.size(), "");
  rows.rows.insert(rows.rows.begin(), page.names);
  rows.places.insert(rows.places.begin(), page.name_places);
  auto placed = under_columns(rows, table);
  if (!placed) return std::nullopt;
  const std::vector<std::string>& before = table.rows.back().cells;
  size_t filled = 0;
  for (size_t c = 0; c < placed->front().size(); ++c) {
    const std::string& cell = placed->front()[c];
    if (cell.empty()) continue;
    if (any_digit(cell) || c >= before.size() || before[c].empty()) return std::nullopt;
    ++filled;
  }
  if (filled == 0 || 2 * filled >= placed->front().size()) return std::nullopt;
  return placed;
}

double median_height(const std::vector<std::vector<CellPlace>>& places) {
  std::vector<double> heights;
  for (const auto& row : places)
    for (const CellPlace& cell : row)
      for (const PlacedWord& w : cell.words) heights.push_back(w.height);
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
  return heights[heights.size() / 2];
}

// What a page's top lines carry on of a table from the page before: the rest of its last row
// (a row the page break cut in two) and rows too few for the page to show a table of its own.
struct Carried {
  std::vector<std::string> rest;
  std::vector<std::vector<std::string>> rows;
};

// The top lines that stand under the table's columns in its cells' size, close together: each
// phrase inside one column, one to a column, set where that column's cells are set. A line with
// figures in a key column (mostly figures) starts a row; the lines before the first such line
// are the rest of the table's last row, unless they sit as close above that line as a cell's own
// lines do (cells set at the bottom); a line between rows goes with the nearer one.
std::optional<Carried> carried_rows(const TableOnPage& top, const FoundTable& table) {
  constexpr double kAligned = 2;
  const std::vector<double>& edges = table.edges;
  if (edges.size() < 3 || table.rows.empty() || !(table.text_height > 0) || top.lines.size() != top.rows.size() ||
      top.places.size() != top.rows.size())
    return std::nullopt;
  size_t n = edges.size() - 1;
  std::vector<bool> key(n, false);
  for (size_t c = 0; c < n; ++c) {
    size_t filled = 0, with_digits = 0;
    for (const FoundRow& row : table.rows)
      if (c < row.cells.size() && !row.cells[c].empty()) ++filled, with_digits += any_digit(row.cells[c]);
    key[c] = filled >= 2 && 2 * with_digits > filled;
  }
  double slack = 0.05 * (edges.back() - edges.front());
  std::vector<std::vector<std::string>> lines;
  std::vector<bool> keyed;
  for (size_t i = 0; i < top.rows.size(); ++i) {
    const TableOnPage::LineAt& at = top.lines[i];
    if (std::fabs(at.height - table.text_height) > 0.2 * table.text_height) break;
    if (i > 0 && at.y0 - top.lines[i - 1].y1 > 2 * at.height) break;
    std::vector<std::string> cells(n);
    bool fits = true;
    for (size_t p = 0; p < top.rows[i].size() && fits; ++p) {
      const CellPlace& place = top.places[i][p];
      if (place.words.empty()) continue;
      double x0 = place.words.front().x0, x1 = place.words.back().x1;
      size_t c = column_at(edges, x0);
      fits = x0 > edges.front() - slack && x1 < edges.back() + slack && c == column_at(edges, x1) && cells[c].empty() &&
             c < table.reach.size() &&
             (std::fabs(x0 - table.reach[c].first) <= kAligned || std::fabs(x1 - table.reach[c].second) <= kAligned);
      if (fits) cells[c] = top.rows[i][p];
    }
    bool has_key = false;
    for (size_t c = 0; c < n && fits; ++c) {
      if (!key[c] || cells[c].empty()) continue;
      fits = any_digit(cells[c]);  // words where figures stand: a title or header
      has_key = true;
    }
    if (!fits) break;
    lines.push_back(std::move(cells));
    keyed.push_back(has_key);
  }
  // lines standing off a table below them are no part of the one before (a page's header)
  if (lines.size() == top.rows.size() && std::isfinite(top.table_below) &&
      top.table_below - top.lines.back().y1 > 2 * top.lines.back().height)
    return std::nullopt;
  size_t first_key = size_t(std::find(keyed.begin(), keyed.end(), true) - keyed.begin());
  auto gap_above = [&](size_t i) { return top.lines[i].y0 - top.lines[i - 1].y1; };
  size_t up = first_key;  // lines [0, up) are the rest of the last row
  if (first_key < lines.size()) {
    size_t widest = 1;
    for (size_t m = 2; m <= first_key; ++m)
      if (gap_above(m) > gap_above(widest)) widest = m;
    up = first_key == 0 || gap_above(widest) < 0.1 * top.lines[widest].height ? 0 : widest;
  }
  Carried out;
  const std::vector<std::string>& before = table.rows.back().cells;
  out.rest.assign(n, "");
  for (size_t i = 0; i < up; ++i)
    for (size_t c = 0; c < n; ++c) {
      if (lines[i][c].empty()) continue;
      if (c >= before.size() || before[c].empty()) return std::nullopt;
      out.rest[c] += (out.rest[c].empty() ? "" : " ") + lines[i][c];
    }
  if (first_key == lines.size() && up == 0) return std::nullopt;
  std::vector<std::string> pending(n);  // lines waiting for the key line below them
  auto add = [](std::vector<std::string>& cells, const std::vector<std::string>& line) {
    for (size_t c = 0; c < cells.size(); ++c)
      if (!line[c].empty()) cells[c] += (cells[c].empty() ? "" : " ") + line[c];
  };
  for (size_t i = up; i < lines.size(); ++i) {
    if (keyed[i]) {
      out.rows.push_back(pending);
      pending.assign(n, "");
      add(out.rows.back(), lines[i]);
      continue;
    }
    bool later_key = std::find(keyed.begin() + long(i) + 1, keyed.end(), true) != keyed.end();
    bool down = i + 1 < lines.size() && later_key &&
                (out.rows.empty() || top.lines[i + 1].y0 - top.lines[i].y1 < gap_above(i) - 0.5);
    if (down || out.rows.empty()) add(pending, lines[i]);
    else add(out.rows.back(), lines[i]);
  }
  return out;
}

// How many of the lines above a table that names no columns (top to bottom) are the first lines
// of its first row's cells, set at the bottom of their row with the row's top on this page: as
// close as a cell's own lines, each phrase set in a column that row fills. Those go into its
// cells; `top` moves up to the highest of them.
template <typename PhraseWords>
size_t first_lines_above(TableOnPage& table, const std::vector<tables::VisualLine>& lines, double& top,
                         PhraseWords phrase_words) {
  constexpr double kAligned = 2;
  if (table.rows.empty() || table.places.empty() || table.edges.size() < 3) return 0;
  size_t n = table.edges.size() - 1;
  double height = median_height({table.places[0]});
  size_t taken = 0;
  for (size_t k = lines.size(); k-- > 0;) {
    const tables::VisualLine& line = lines[k];
    if (top - line.box.y1 > 0.1 * line.height || std::fabs(line.height - height) > 0.2 * height) break;
    std::vector<std::vector<const Word*>> parts(n);
    bool fits = true;
    for (const tables::Phrase& phrase : line.phrases) {
      size_t c = column_at(table.edges, phrase.box.x0);
      fits = fits && c == column_at(table.edges, phrase.box.x1) && c < table.reach.size() && c < table.rows[0].size() &&
             !table.rows[0][c].empty() && parts[c].empty() &&
             (std::fabs(phrase.box.x0 - table.reach[c].first) <= kAligned ||
              std::fabs(phrase.box.x1 - table.reach[c].second) <= kAligned);
      if (fits) parts[c] = phrase_words(line, phrase);
    }
    if (!fits) break;
    for (size_t c = 0; c < n; ++c) {
      if (parts[c].empty()) continue;
      table.rows[0][c] = tables::lines_text({parts[c]}) + " " + table.rows[0][c];
      CellPlace at = place_of({parts[c]});
      std::vector<PlacedWord>& placed = table.places[0][c].words;
      placed.insert(placed.begin(), at.words.begin(), at.words.end());
      double lo = INFINITY, hi = -INFINITY;
      for (const PlacedWord& w : placed) lo = std::min(lo, w.x0), hi = std::max(hi, w.x1);
      table.places[0][c].middle = (lo + hi) / 2;
    }
    top = line.box.y0;
    ++taken;
  }
  return taken;
}

std::shared_ptr<PdfModel> current_model(Bridge& bridge) {
  bridge.need_doc();
  return bridge.tab().model;
}

}  // namespace

std::vector<TableOnPage> page_tables(pdf_page* page, bool* looks_tabular) {
  std::vector<TableOnPage> out;
  TablePage read = read_table_page(page);
  if (looks_tabular) *looks_tabular = ai::looks_tabular(read.plain_text);
  if (code_points(trimmed(read.plain_text)) < kLeastText) return out;
  const std::vector<Word>& words = read.words;
  double table_top = INFINITY;  // of the page's first table
  bool first_named = false;     // that table names its columns
  size_t first = SIZE_MAX;      // and its place in out
  for (const oz::FoundTable& found : oz::find_tables(read)) {
    if (found.rows.size() < 2 || found.columns < 2) continue;
    TableOnPage table;
    table.runs_on = lines_below(words, found.bbox.y1) <= 1;
    table.reach = column_reach(found);
    table.edges = column_edges(table.reach);
    for (const auto& row : found.rows) {
      std::vector<std::string> cells;
      std::vector<CellPlace> places;
      bool any = false;
      for (const auto& cell : row) {
        auto lines = cell ? tables::cell_lines(words, *cell) : std::vector<std::vector<const Word*>>();
        cells.push_back(tables::lines_text(lines));
        places.push_back(place_of(lines));
        any = any || !cells.back().empty();
      }
      if (any) table.rows.push_back(std::move(cells)), table.places.push_back(std::move(places));
    }
    if (table.rows.size() < 2) continue;
    if (found.header.external) {
      for (const std::string& name : found.header.names) table.names.push_back(one_blank(name));
      table.names.resize(size_t(found.columns));
    } else if (std::any_of(table.rows[0].begin(), table.rows[0].end(),
                           [](const std::string& cell) { return amount(cell).has_value(); })) {
      table.names.assign(table.rows[0].size(), "");
    } else {
      table.names = table.rows[0];
      table.rows.erase(table.rows.begin());
      table.name_places = table.places[0];
      table.places.erase(table.places.begin());
    }
    if (found.bbox.y0 < table_top) table_top = found.bbox.y0, first_named = !all_empty(table.names), first = out.size();
    out.push_back(std::move(table));
  }
  if (!first_named) {
    std::vector<const Word*> above;
    for (const Word& w : words)
      if ((w.rect.y0 + w.rect.y1) / 2 < table_top) above.push_back(&w);
    std::vector<tables::VisualLine> lines = tables::visual_lines(above);
    auto phrase_words = [&](const tables::VisualLine& line, const tables::Phrase& phrase) {
      std::vector<const Word*> in;
      for (const Word* w : above) {
        double x = (w->rect.x0 + w->rect.x1) / 2, y = (w->rect.y0 + w->rect.y1) / 2;
        if (x >= phrase.box.x0 && x <= phrase.box.x1 && y >= line.box.y0 && y <= line.box.y1) in.push_back(w);
      }
      std::sort(in.begin(), in.end(), [](const Word* a, const Word* b) { return a->rect.x0 < b->rect.x0; });
      return in;
    };
    if (first < out.size()) lines.resize(lines.size() - first_lines_above(out[first], lines, table_top, phrase_words));
    constexpr size_t kMostTopLines = 12;
    if (lines.size() > kMostTopLines) lines.resize(kMostTopLines);
    TableOnPage top;
    top.top_lines = true;
    top.runs_on = false;
    top.table_below = table_top;
    for (const tables::VisualLine& line : lines) {
      std::vector<std::string> cells;
      std::vector<CellPlace> places;
      for (const tables::Phrase& phrase : line.phrases) {
        std::vector<const Word*> in = phrase_words(line, phrase);
        cells.push_back(tables::lines_text({in}));
        places.push_back(place_of({in}));
      }
      top.rows.push_back(std::move(cells));
      top.places.push_back(std::move(places));
      top.lines.push_back({line.box.y0, line.box.y1, line.height});
    }
    if (!top.rows.empty()) out.insert(out.begin(), std::move(top));
  }
  return out;
}

std::vector<FoundTable> join_tables(const PageTables& pages) {
  std::vector<FoundTable> joined;
  for (const auto& [index, tables] : pages) {
    int page = index + 1;
    bool carried = false;  // the top lines carried a table on to this page
    for (const TableOnPage& table : tables) {
      FoundTable* last = joined.empty() ? nullptr : &joined.back();
      if (table.top_lines) {
        std::optional<Carried> rest;
        if (last && last->last == page - 1 && last->runs_on) rest = carried_rows(table, *last);
        if (!rest) continue;
        std::vector<std::string>& cells = last->rows.back().cells;
        for (size_t c = 0; c < cells.size() && c < rest->rest.size(); ++c)
          if (!rest->rest[c].empty()) cells[c] += " " + rest->rest[c];
        for (auto& row : rest->rows) last->rows.push_back({std::move(row), page});
        last->last = page;
        carried = true;
        continue;
      }
      bool next_page = last && (last->last == page - 1 || carried);
      std::optional<std::vector<std::vector<std::string>>> placed;
      if (next_page && last->runs_on && all_empty(table.names)) placed = under_columns(table, *last);
      else if (next_page && last->runs_on && stored_names(table.names) != last->columns) {
        placed = names_as_row(table, *last);
        if (!placed && (placed = rest_of_row(table, *last))) {
          std::vector<std::string>& cells = last->rows.back().cells;
          for (size_t c = 0; c < cells.size() && c < placed->front().size(); ++c)
            if (!placed->front()[c].empty()) cells[c] += " " + placed->front()[c];
          placed->erase(placed->begin());
        }
      }
      bool continues = placed || (next_page && last->columns.size() == table.names.size() &&
                                  (all_empty(table.names) || stored_names(table.names) == last->columns));
      if (!continues) {
        joined.push_back({"", page, page, stored_names(table.names), {}, table.edges, table.reach, table.runs_on,
                          median_height(table.places)});
        last = &joined.back();
      }
      for (const auto& cells : placed ? *placed : table.rows) last->rows.push_back({cells, page});
      last->last = page;
      last->runs_on = table.runs_on;
      carried = false;
    }
    // a table carried on only by top lines ends on that page
    if (carried) joined.back().runs_on = false;
  }
  std::vector<FoundTable> out;
  for (FoundTable& table : joined) {
    if (table.rows.empty()) continue;
    table.label = table_label(out.size() + 1, table.first, table.last);
    out.push_back(std::move(table));
  }
  return out;
}

PagesRead read_tables(Bridge& bridge, const std::shared_ptr<PdfModel>& model, std::optional<std::vector<int>> pages) {
  if (!pages) {
    auto lock = bridge.lock();
    pages.emplace();
    for (int i = 0; i < model->page_count(); ++i) pages->push_back(i);
  }
  PagesRead out;
  for (int index : *pages) {
    bridge.let_waiting_in();
    auto lock = bridge.lock();
    if (index < 0 || index >= model->page_count()) continue;
    try {
      bool tabular = false;
      out.tables[index] = page_tables(model->page(index).get(), &tabular);
      out.tabular[index] = tabular;
    } catch (const MuError& e) {
      log().error("table finder failed on page " + std::to_string(index + 1) + ": MuError: " + e.what());
    } catch (const TableFinderError& e) {
      log().error("table finder failed on page " + std::to_string(index + 1) + ": TableFinderError: " + e.what());
    }
  }
  return out;
}

std::vector<FoundTable> find_tables(Bridge& bridge, const std::shared_ptr<PdfModel>& model,
                                    std::optional<std::vector<int>> pages) {
  return join_tables(read_tables(bridge, model, std::move(pages)).tables);
}

std::shared_ptr<TableCache> valid_cache(Bridge& bridge) {
  auto cache = std::static_pointer_cast<TableCache>(bridge.tab().xtables);
  const auto& model = bridge.tab().model;
  if (!cache || !model || cache->model.lock() != model || cache->serial != model->change_serial()) return nullptr;
  return cache;
}

// What was read joins the tab's cache while the document is the one read. A page the finder
// failed on is not kept, so it is tried again next time.
static void keep_read(Bridge& bridge, const std::shared_ptr<PdfModel>& model, uint64_t serial, PagesRead& read) {
  auto lock = bridge.lock();
  if (bridge.tab().model != model || model->change_serial() != serial) return;
  auto cache = valid_cache(bridge);
  auto fresh = cache ? std::make_shared<TableCache>(*cache) : std::make_shared<TableCache>();
  fresh->model = model;
  fresh->serial = serial;
  for (auto& [index, tables] : read.tables) fresh->tables[index] = std::move(tables);
  for (auto& [index, tabular] : read.tabular) fresh->tabular[index] = tabular;
  bridge.tab().xtables = fresh;
}

// The document's tables as reading every page joins them, with only their rows on `pages`
// (0-based). What was read before never changes the answer: the pages before each one, back to
// a page with no table (which ends every table), and the page after it are joined too, from the
// cache or read now.
static std::vector<FoundTable> tables_on(Bridge& bridge, const std::shared_ptr<PdfModel>& model, uint64_t serial,
                                         const std::vector<int>& pages) {
  PageTables known;
  {
    auto lock = bridge.lock();
    if (bridge.tab().model == model && model->change_serial() == serial)
      if (auto cache = valid_cache(bridge)) known = cache->tables;
  }
  PagesRead read;
  auto tables_of = [&](int index) -> const std::vector<TableOnPage>* {
    if (!known.count(index)) {
      PagesRead one = read_tables(bridge, model, std::vector<int>{index});
      if (!one.tables.count(index)) return nullptr;  // the finder failed there: as a page with no table
      known[index] = one.tables[index];
      read.tables[index] = std::move(one.tables[index]);
      read.tabular[index] = one.tabular[index];
    }
    return &known.at(index);
  };
  std::set<int> wanted(pages.begin(), pages.end());
  PageTables joined;
  for (int page : wanted)
    for (int index = page; index >= 0 && !joined.count(index); --index) {
      const std::vector<TableOnPage>* tables = tables_of(index);
      if (!tables) break;
      joined[index] = *tables;
      // a page's top lines may carry on a table from the page before, but no table goes past them
      bool only_top = std::all_of(tables->begin(), tables->end(), [](const TableOnPage& t) { return t.top_lines; });
      if (only_top && (index != page || tables->empty())) break;
    }
  // the next page may hold the rest of a page's last row
  for (int page : wanted) {
    if (joined.count(page + 1) || !joined.count(page) || joined[page].empty() || !joined[page].back().runs_on) continue;
    if (const std::vector<TableOnPage>* tables = tables_of(page + 1)) joined[page + 1] = *tables;
  }
  std::vector<FoundTable> out;
  for (FoundTable& table : join_tables(joined)) {
    std::vector<FoundRow> rows;
    for (FoundRow& row : table.rows)
      if (wanted.count(row.page - 1)) rows.push_back(std::move(row));
    if (rows.empty()) continue;
    table.rows = std::move(rows);
    table.first = table.rows.front().page;
    table.last = table.rows.back().page;
    table.label = table_label(out.size() + 1, table.first, table.last);
    out.push_back(std::move(table));
  }
  if (!read.tabular.empty()) keep_read(bridge, model, serial, read);
  return out;
}

static bool looks_tabular_page(const std::shared_ptr<PdfModel>& model, const std::shared_ptr<TableCache>& cache, int index) {
  if (cache && cache->tabular.count(index)) return cache->tabular.at(index);
  return ai::looks_tabular(page_plain_text(model->page(index).get()));
}

std::vector<FoundTable> finder_tables(Bridge& bridge, const std::vector<int>& pages) {
  std::shared_ptr<PdfModel> model;
  uint64_t serial = 0;
  std::vector<int> tabular;
  {
    auto lock = bridge.lock();
    model = current_model(bridge);
    serial = model->change_serial();
    auto cache = valid_cache(bridge);
    for (int index : pages)
      if (index >= 0 && index < model->page_count() && looks_tabular_page(model, cache, index)) tabular.push_back(index);
  }
  return tables_on(bridge, model, serial, tabular);
}

TablesSeen first_tabular_tables(Bridge& bridge, size_t most) {
  std::shared_ptr<PdfModel> model;
  uint64_t serial = 0;
  int count = 0;
  {
    auto lock = bridge.lock();
    model = current_model(bridge);
    serial = model->change_serial();
    count = model->page_count();
  }
  TablesSeen out;
  // one page at a time under the lock, so other calls go on between pages
  for (int index = 0; index < count && out.pages.size() < most; ++index) {
    bridge.let_waiting_in();
    auto lock = bridge.lock();
    if (bridge.tab().model != model || model->change_serial() != serial) break;
    if (looks_tabular_page(model, valid_cache(bridge), index)) out.pages.push_back(index);
  }
  out.tables = tables_on(bridge, model, serial, out.pages);
  return out;
}

Record table_results(const std::vector<FoundTable>& tables) {
  Record results = Record::array();
  for (const FoundTable& table : tables) {
    Record columns = Record::array();
    for (size_t j = 0; j < table.columns.size(); ++j)
      columns.push_back({{"key", "c" + std::to_string(j + 1)}, {"label", table.columns[j]}, {"type", "text"}});
    ExtractResult result;
    result.template_ = {{"id", "table"},
                        {"label", table.label},
                        {"fields", Record::array()},
                        {"rows", {{"label", table.label}, {"one", "row"}, {"columns", std::move(columns)}}}};
    for (const FoundRow& row : table.rows) {
      Record cells = Record::object();
      for (size_t j = 0; j < table.columns.size(); ++j)
        cells["c" + std::to_string(j + 1)] = j < row.cells.size() ? row.cells[j] : "";
      result.rows.push_back({{"cells", std::move(cells)}, {"page", row.page}});
    }
    results.push_back(result.to_record());
  }
  return results;
}

Record extract_tables(Bridge& bridge) {
  std::shared_ptr<PdfModel> model;
  PageTables known;
  std::vector<int> unread;
  uint64_t serial = 0;
  {
    auto lock = bridge.lock();
    model = current_model(bridge);
    serial = model->change_serial();
    auto cache = valid_cache(bridge);
    if (cache) known = cache->tables;
    // the pages a shorter look left out are read too, so the answer never depends on what ran first
    for (int i = 0; i < model->page_count(); ++i)
      if (!cache || !cache->tabular.count(i)) unread.push_back(i);
  }
  PagesRead read = read_tables(bridge, model, unread);
  for (auto& [index, tables] : read.tables) known[index] = tables;
  std::vector<FoundTable> tables = join_tables(known);
  keep_read(bridge, model, serial, read);
  if (tables.empty()) throw UserError("No tables were found on this document's pages. Try a template instead.");
  size_t n = tables.size();
  return {{"results", table_results(tables)},
          {"status", std::to_string(n) + " table" + (n == 1 ? "" : "s") + " found - read on this PC, nothing sent."}};
}

}  // namespace oz::extract
