#include "document/tables/aligned_tables.h"

#include <optional>

#include "document/tables/aligned_bounds.h"
#include "document/tables/aligned_columns.h"
#include "document/tables/aligned_lines.h"
#include "document/tables/aligned_rows.h"

namespace oz::tables {

namespace aligned {
namespace {

// Stretches of close lines of two or more phrases. Between them may stand up to three lines of
// one phrase (a section heading inside a table), and any number that stand in one cell of the
// line above them (the further lines of a wrapped cell, however long); the last row's wrapped
// cell may end them.
std::vector<Run> candidate_runs(const std::vector<VisualLine>& lines) {
  std::vector<Run> runs;
  size_t k = 0;
  while (k < lines.size()) {
    if (lines[k].phrases.size() < 2) {
      ++k;
      continue;
    }
    size_t last = k;
    size_t loose = 0;  // one-phrase lines since `last` that stand in no cell of it
    for (size_t j = k + 1; j < lines.size() && close_below(lines[j - 1], lines[j]) && loose <= 3; ++j) {
      if (lines[j].phrases.size() >= 2) {
        last = j, loose = 0;
      } else if (loose > 0 || !within_cell_of(lines[last], lines[j])) {
        ++loose;
      }
    }
    Run run = with_wrapped_end(lines, {k, last}, lines.size() - 1);
    runs.push_back(run);
    k = run.last + 1;
  }
  return runs;
}

std::optional<FoundTable> table_of(const std::vector<VisualLine>& lines, Run run, const std::vector<Segment>& rules) {
  if (!(right_of(lines, run) - left_of(lines, run) < kMaxWidth)) return std::nullopt;
  Columns cols = columns_of(lines, run);
  Run kept = trimmed(lines, run, cols, rules);
  if (kept.first != run.first || kept.last != run.last) {
    run = kept;
    cols = columns_of(lines, run);
  }
  join_unheaded_columns(cols, lines, run);
  Rows rows = row_edges(lines, run, rules, cols.edges.front(), cols.edges.back());
  bool ruled = rows.ruled_above && rows.ruled_below;
  if (!looks_like_table(lines, run, cols, ruled) || table_of_contents(lines, run, cols) || index_lines(lines, run) ||
      (!ruled && inside_paragraph(lines, run, cols)))
    return std::nullopt;
  if (ruled) {  // the table reaches as far as its rules
    cols.edges.front() = std::min(cols.edges.front(), rows.rule_x0);
    cols.edges.back() = std::max(cols.edges.back(), rows.rule_x1);
  }
  FoundTable table;
  table.columns = int(cols.count());
  table.rows = cells(lines, run, cols, rows);
  table.bbox = {cols.edges.front(), rows.edges.front(), cols.edges.back(), rows.edges.back()};
  return table;
}

}  // namespace
}  // namespace aligned

std::vector<double> text_columns(const std::vector<VisualLine>& lines, double x0, double x1) {
  if (lines.empty() || !(x1 - x0 < aligned::kMaxWidth)) return {};
  aligned::Run run{0, lines.size() - 1};
  aligned::Columns cols{aligned::column_cuts(lines, run, x0, x1)};
  cols.edges.insert(cols.edges.begin(), x0);
  cols.edges.push_back(x1);
  aligned::drop_lonely_columns(cols, lines, run);
  return std::vector<double>(cols.edges.begin() + 1, cols.edges.end() - 1);
}

std::vector<FoundTable> aligned_tables(const std::vector<VisualLine>& lines, const std::vector<Segment>& rules) {
  std::vector<FoundTable> tables;
  for (aligned::Run candidate : aligned::candidate_runs(lines))
    for (aligned::Run run : aligned::split_at_prose(lines, candidate))
      if (auto table = aligned::table_of(lines, run, rules)) tables.push_back(std::move(*table));
  return tables;
}

}  // namespace oz::tables
