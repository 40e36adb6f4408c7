/*
 * Decides whether a run of aligned lines is a table and which of its lines belong to it. A run is
 * a pair of line indexes, both inclusive, and the column cuts are compared with the middles of
 * words to see which columns a line fills, or with their edges to see whether text crosses a cut.
 * Some functions only answer yes or no; others return a narrowed run or several runs and leave the
 * lines untouched. Nothing is remembered between calls.
 */
#include "document/tables/aligned_bounds.h"

#include <algorithm>
#include <regex>
#include <string>

#include "document/tables/aligned_columns.h"

namespace oz::tables::aligned {

namespace {

// "3", "2.1", "A.4.2": the number of a section.
bool section_number(const std::string& text, bool* dotted = nullptr) {
  // A letter counts only with a dot and a digit after it, so a lone "A" is no section number. A
  // closing dot is allowed but does not make the number dotted: "3." matches with dotted false,
  // "2.1" with dotted true.
  static const std::regex number(R"(([0-9]{1,2}|[A-Z](?=\.[0-9]))(\.[0-9]{1,2})*\.?)");
  if (!std::regex_match(text, number)) return false;
  if (dotted) *dotted = text.find('.') != std::string::npos && text.find('.') + 1 < text.size();
  return true;
}

// A numbered heading ("2.1  Roman fonts"): its number and its title, nothing else.
bool numbered_heading(const VisualLine& line) {
  // The first word must reach the end of the first phrase, so the number is that whole phrase and
  // not just its first word.
  return line.phrases.size() == 2 && !line.texts.empty() && section_number(line.texts[0]) &&
         line.words[0].x1 >= line.phrases[0].box.x1 - 0.01;
}

bool all_labels(const VisualLine& line) {
  return std::all_of(line.phrases.begin(), line.phrases.end(), [](const Phrase& p) { return p.ends_with_colon; });
}

}  // namespace

// A row counts as full when it fills the minimum number of columns, not all of them, so rows with
// empty cells still help. Drawn rules lower both minimums to two. Labels may be half of the
// phrases but no more: 3 of 6 ending in a colon pass, 4 of 6 do not.
bool looks_like_table(const std::vector<VisualLine>& lines, Run run, const Columns& cols, bool ruled) {
  size_t min_columns = ruled ? 2 : kMinAlignedColumns, min_rows = ruled ? 2 : kMinAlignedRows;
  if (cols.count() < min_columns || run.last - run.first + 1 < min_rows) return false;
  size_t full_rows = 0, phrases = 0, labels = 0;
  for (size_t k = run.first; k <= run.last; ++k) {
    std::vector<bool> hit(cols.count(), false);
    for (const Rect& w : lines[k].words) hit[cols.of(middle_x(w))] = true;
    for (const Phrase& p : lines[k].phrases) {
      ++phrases;
      labels += p.ends_with_colon;
    }
    if (size_t(std::count(hit.begin(), hit.end(), true)) >= min_columns) ++full_rows;
  }
  return full_rows >= min_rows && labels * 2 <= phrases;
}

bool table_of_contents(const std::vector<VisualLine>& lines, Run run, const Columns& cols) {
  bool leaders = false, dotted = false;
  size_t numbered = 0;
  int last_page = 0;
  for (size_t k = run.first; k <= run.last; ++k) {
    leaders = leaders || lines[k].leaders;
    bool dots = false;
    if (!lines[k].texts.empty() && section_number(lines[k].texts[0], &dots)) ++numbered, dotted = dotted || dots;
    // Words in the last column are joined, since leader dots and the page number can be separate
    // words there. A line with nothing but dots, or nothing at all, is skipped.
    std::string number;
    for (size_t w = 0; w < lines[k].words.size(); ++w)
      if (cols.of(middle_x(lines[k].words[w])) == cols.count() - 1) number += lines[k].texts[w];
    size_t digits = number.find_first_not_of('.');  // the last leader dot set against the number
    if (digits == std::string::npos) continue;
    leaders = leaders || digits > 0;
    number.erase(0, digits);
    // The limit of three digits also keeps std::stoi from overflowing. One entry that is no such
    // number rules out a contents page for the whole run.
    if (number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos) return false;
    int page = std::stoi(number);
    if (page < last_page) return false;
    last_page = page;
  }
  // Without leaders, at least half of the lines must start with a section number and one of those
  // must be dotted: 3 of 5 lines are enough, 2 are not.
  return leaders || (dotted && 2 * numbered >= run.last - run.first + 1);
}

Run trimmed(const std::vector<VisualLine>& lines, Run run, const Columns& cols, const std::vector<Segment>& rules) {
  // Rules drawn across the table (booktabs, \hline) bound it: what stands above the first and
  // below the last is not part of it.
  double x0 = cols.edges.front(), x1 = cols.edges.back();
  // The margin of one and a half line heights lets in rules drawn just outside the run's first and
  // last lines.
  double top = lines[run.first].box.y0 - 1.5 * lines[run.first].height;
  double bottom = lines[run.last].box.y1 + 1.5 * lines[run.last].height;
  std::vector<double> across_table;
  for (const Segment& r : rules)
    if (r.at > top && r.at < bottom && r.to - r.from >= 0.4 * (x1 - x0) && r.from < x1 && r.to > x0)
      across_table.push_back(r.at);
  // A single rule can't tell top from bottom, so at least two are needed before anything is cut
  // off.
  if (across_table.size() >= 2) {
    auto [first_rule, last_rule] = std::minmax_element(across_table.begin(), across_table.end());
    auto apart = [&](const VisualLine& line) {  // running text: one phrase, or words across the cuts
      // Each word is drawn in by a point on both sides, so one that merely touches a cut does not
      // count as crossing it.
      return line.phrases.size() < 2 || std::any_of(line.words.begin(), line.words.end(), [&](const Rect& w) {
               return cols.of(w.x0 + 1) != cols.of(w.x1 - 1);
             });
    };
    while (run.first < run.last && lines[run.first].box.y1 < *first_rule && apart(lines[run.first])) ++run.first;
    while (run.last > run.first && lines[run.last].box.y0 > *last_rule && apart(lines[run.last])) --run.last;
  }
  // The heading starts the table: its words sit over the columns, none is a number, and
  // figures follow it.
  bool headed = false;
  // For example, a first line "Brought forward 120.00", then "Date Details Amount", then a line
  // with figures: the run moves to the second line. With five columns the heading must fill three.
  for (size_t k = run.first + 1; k <= std::min(run.first + 3, run.last - 1); ++k) {
    const VisualLine& line = lines[k];
    if (line.any_digit || !lines[k + 1].any_digit || !lines[run.first].any_digit) continue;
    std::vector<bool> hit(cols.count(), false);
    for (const Rect& w : line.words) hit[cols.of(middle_x(w))] = true;
    if (2 * size_t(std::count(hit.begin(), hit.end(), true)) >= cols.count() && line.phrases.size() >= 2) {
      run.first = k;
      // A heading found this way is exempt from the stray test at the top, which could otherwise
      // drop it.
      headed = true;
      break;
    }
  }
  // running text: words across the cuts, or one or two phrases across them over few columns
  auto stray = [&](const VisualLine& line) {
    // A line of labels only is stray even with digits in it; any other line with a digit stays, as
    // it may be a row of figures.
    if (all_labels(line)) return true;
    if (line.any_digit) return false;
    bool word_across = std::any_of(line.words.begin(), line.words.end(),
                                   [&](const Rect& w) { return cols.of(w.x0 + 1) != cols.of(w.x1 - 1); });
    std::vector<bool> hit(cols.count(), false);
    for (const Rect& w : line.words) hit[cols.of(middle_x(w))] = true;
    size_t filled = size_t(std::count(hit.begin(), hit.end(), true));
    return word_across || (across(line, cols) > 0 && line.phrases.size() <= 2 && 2 * filled < cols.count());
  };
  while (!headed && run.last > run.first && stray(lines[run.first])) ++run.first;
  while (run.last > run.first && stray(lines[run.last])) --run.last;
  // The end before one-phrase lines are dropped is kept, because with_wrapped_end needs both
  // limits to deal with a last cell that wraps.
  size_t end = run.last;
  while (run.last > run.first && lines[run.last].phrases.size() < 2) --run.last;
  return with_wrapped_end(lines, run, end);
}

namespace {

// Whether most of the run's lines (three at least) have a phrase starting, or one ending, at
// one place inside the run's sides.
bool inner_edges_line_up(const std::vector<VisualLine>& lines, Run run) {
  double x0 = left_of(lines, run), x1 = right_of(lines, run);
  std::vector<double> starts, ends;
  for (size_t k = run.first; k <= run.last; ++k)
    for (const Phrase& p : lines[k].phrases) {
      // Edges within a point of the run's sides are left out: the lines of a justified paragraph
      // share those anyway.
      if (p.box.x0 > x0 + 1) starts.push_back(p.box.x0);
      if (p.box.x1 < x1 - 1) ends.push_back(p.box.x1);
    }
  // Half of the lines, rounded up, but never below three: 7 lines need 4, 4 lines need 3.
  size_t needed = std::max<size_t>(3, (run.last - run.first + 2) / 2);
  for (std::vector<double>* edges : {&starts, &ends}) {
    std::sort(edges->begin(), edges->end());
    // A window over the sorted edges: a moves up until the edges from a to b lie within one point,
    // and the window's size is how many agree.
    for (size_t a = 0, b = 0; b < edges->size(); ++b) {
      while ((*edges)[b] - (*edges)[a] > 1.0) ++a;
      if (b - a + 1 >= needed) return true;
    }
  }
  return false;
}

}  // namespace

bool inside_paragraph(const std::vector<VisualLine>& lines, Run run, const Columns& cols) {
  // A run at the very start or end of the lines has no neighbour on one side, so it can't be
  // inside a paragraph; this also guards the indexing below.
  if (run.first == 0 || run.last + 1 >= lines.size() || inner_edges_line_up(lines, run)) return false;
  double width = cols.edges.back() - cols.edges.front();
  auto prose = [&](const VisualLine& line) {  // as wide as the stretch: a table narrower than the text is set apart
    return line.phrases.size() == 1 && across(line, cols) > 0 && line.box.width() >= 0.8 * width &&
           line.box.width() <= 1.05 * width;
  };
  return close_below(lines[run.first - 1], lines[run.first]) && close_below(lines[run.last], lines[run.last + 1]) &&
         prose(lines[run.first - 1]) && prose(lines[run.last + 1]);
}

std::vector<Run> split_at_prose(const std::vector<VisualLine>& lines, Run run) {
  // Too wide a run, or a width that is not a number, is returned uncut before any columns are
  // worked out.
  if (!(right_of(lines, run) - left_of(lines, run) < kMaxWidth)) return {run};
  Columns cols = columns_of(lines, run);
  double width = right_of(lines, run) - left_of(lines, run);
  std::vector<Run> parts;
  size_t from = run.first;
  for (size_t k = run.first; k <= run.last; ++k) {
    const VisualLine& line = lines[k];
    bool prose = (line.phrases.size() == 1 && across(line, cols) > 0 && line.box.width() >= 0.5 * width) ||
                 numbered_heading(line);
    if (!prose) continue;
    if (k > from) parts.push_back({from, k - 1});
    // The prose line itself goes into no part, and two in a row leave no empty part between them.
    from = k + 1;
  }
  if (from <= run.last) parts.push_back({from, run.last});
  std::vector<Run> out;
  for (Run part : parts) {
    while (part.first < part.last && lines[part.first].phrases.size() < 2) ++part.first;
    size_t end = part.last;
    while (part.last > part.first && lines[part.last].phrases.size() < 2) --part.last;
    // A part without any line of two phrases is dropped, so the result can be empty.
    if (lines[part.first].phrases.size() >= 2) out.push_back(with_wrapped_end(lines, part, end));
  }
  return out;
}

bool index_lines(const std::vector<VisualLine>& lines, Run run) {
  // The dash and the currency signs are alternatives rather than a bracketed set, because in UTF-8
  // some take several chars and a set would match only one of them.
  static const std::regex page_ref("[0-9]{1,4}((\u2013|-)[0-9]{1,4})?,?");
  static const std::regex amount("[-(]?(\\$|\u20AC|\u00A3)?[0-9][0-9,.]*[.,][0-9]{2}\\)?");
  size_t led = 0;
  for (size_t k = run.first; k <= run.last; ++k) {
    const VisualLine& line = lines[k];
    if (!line.leaders) continue;
    bool refs = false;
    for (const std::string& t : line.texts) {
      // One amount such as "1,250.00" or "(4.50)" on a line with leaders settles it for the whole
      // run: the dots lead to prices, not pages.
      if (std::regex_match(t, amount)) return false;
      refs = refs || std::regex_match(t, page_ref);
    }
    led += refs;
  }
  // Lines without leaders still count in the total, so 10 lines need 5 that lead to a page number.
  return 2 * led >= run.last - run.first + 1;
}

}  // namespace oz::tables::aligned
