#include <algorithm>
#include <cmath>

#include "ai/utf8.h"
#include "base/text.h"
#include "document/annots/looks/freetext_look.h"
#include "forms/form_page.h"
#include "forms/label_rules.h"

namespace oz::forms {

namespace {

Rect unite(Rect a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

enum class Run { underline, dots, mask };

struct WritingRun {
  size_t from = std::string::npos, to = 0;
  Run kind = Run::underline;
  bool found() const { return from != std::string::npos; }
};

// A word of blanks and separators, such as "__/__/____": the form's own pattern for a date.
size_t mask_end(const std::string& text, size_t at) {
  if (at > 0 && !is_space(text[at - 1])) return std::string::npos;
  size_t end = at, blanks = 0, separators = 0;
  for (; end < text.size() && !is_space(text[end]); ++end) {
    if (text[end] == '_')
      ++blanks;
    else if (text[end] == '/' || text[end] == '-' || text[end] == '.')
      ++separators;
    else
      return std::string::npos;
  }
  return blanks >= 3 && separators > 0 ? end : std::string::npos;
}

// Where a run of three "_", four "." (leaders set apart by single spaces too) or a mask starts
// at byte `at`: the run; else none.
WritingRun run_at(const std::string& text, size_t at) {
  if (size_t end = mask_end(text, at); end != std::string::npos) return {at, end, Run::mask};
  char c = text[at];
  size_t end = at, count = 0;
  if (c == '_') {
    while (end < text.size() && text[end] == '_') ++end, ++count;
    return count >= 3 ? WritingRun{at, end, Run::underline} : WritingRun{};
  }
  if (c != '.') return {};
  while (end < text.size() && text[end] == '.') {
    ++end, ++count;
    if (end + 1 < text.size() && text[end] == ' ' && text[end + 1] == '.') ++end;
  }
  return count >= 4 ? WritingRun{at, end, Run::dots} : WritingRun{};
}

// The line's length without its runs to write on: a leader across the page is no prose.
size_t length_without_runs(const std::string& text) {
  size_t length = 0;
  for (size_t at = 0; at < text.size();) {
    WritingRun run = run_at(text, at);
    if (run.found()) {
      at = run.to;
      continue;
    }
    at += size_t(std::max(1, int(ai::utf8_clip(text.substr(at), 1).size())));
    ++length;
  }
  return length;
}

// The label's length in bytes: 2 to 40 characters (as few as possible) before optional white
// space and a colon or a run to write on; else the whole line when under 30 characters.
size_t label_bytes(const std::string& text) {
  size_t chars = 0;
  for (size_t at = 0; at < text.size() && chars < 40;) {
    at += size_t(std::max(1, int(ai::utf8_clip(text.substr(at), 1).size())));
    ++chars;
    if (chars < 2) continue;
    size_t next = at;
    while (next < text.size() && is_space(text[next])) ++next;
    if (next < text.size() && (text[next] == ':' || run_at(text, next).found())) return at;
  }
  return ai::utf8_length(text) < 30 ? text.size() : 0;
}

WritingRun first_writing_run(const std::string& text) {
  for (size_t at = 0; at < text.size(); ++at)
    if (WritingRun run = run_at(text, at); run.found()) return run;
  return {};
}

// The words whose spans overlap [from, to), as one rectangle; none: nullopt.
std::optional<Rect> words_over(const PageLine& line, const std::vector<Rect>& rects, size_t from, size_t to) {
  std::optional<Rect> out;
  for (size_t k = 0; k < line.words.size(); ++k)
    if (line.words[k].start < to && line.words[k].end > from) out = out ? unite(*out, rects[k]) : rects[k];
  return out;
}

double middle_of(const Rect& r) { return (r.y0 + r.y1) / 2; }

bool word_between(const std::vector<ShownWord>& words, double row, double from, double to) {
  for (const ShownWord& w : words)
    if (w.rect.x0 >= from && w.rect.x0 < to && std::abs(middle_of(w.rect) - row) <= 4) return true;
  return false;
}

bool answered_on_the_right(const Rect& line, const std::vector<ShownWord>& words) {
  return word_between(words, middle_of(line), line.x1 - 0.5, line.x1 + 60);
}

// The vertical rules crossing the row right of x, nearest first.
std::vector<double> column_lines(const PageRules& rules, double row, double x) {
  std::vector<double> out;
  for (const Rect& v : rules.vertical)
    if (v.y0 <= row && v.y1 >= row && v.x0 >= x - 1) out.push_back(v.x0);
  std::sort(out.begin(), out.end());
  return out;
}

// A rule drawn under where the text starts, along the label's baseline or a little below it.
const Rect* rule_under(const PageRules& rules, const Rect& line, double x) {
  const Rect* best = nullptr;
  for (const Rect& h : rules.horizontal)
    if (h.y0 >= middle_of(line) && h.y0 <= line.y1 + 6 && h.x1 > x + 10 && h.x0 < x + 60 && (!best || h.y0 < best->y0))
      best = &h;
  return best;
}

bool is_separator_word(const std::string& text) {
  return !text.empty() && text.find_first_not_of("/-.") == std::string::npos;
}

// The right end of a date's pattern drawn with short rules for its blanks (pdfTeX's \_ without
// T1, \rule): rules and separators in one row right after the label, rules on both sides of
// a separator. Readers see only "/ /" of it. None: nullopt.
std::optional<double> drawn_mask_end(const Rect& label, const std::vector<ShownWord>& words, const PageRules& rules) {
  struct Piece {
    double x0, x1;
    bool rule;
  };
  std::vector<Piece> row;
  for (const Rect& h : rules.horizontal)
    if (h.x0 >= label.x1 - 1 && h.y0 >= middle_of(label) && h.y0 <= label.y1 + 3) row.push_back({h.x0, h.x1, true});
  std::vector<Piece> others;
  for (const ShownWord& w : words)
    if (w.rect.x0 >= label.x1 - 1 && std::abs(middle_of(w.rect) - middle_of(label)) <= 4)
      (is_separator_word(w.text) ? row : others).push_back({w.rect.x0, w.rect.x1, false});
  std::sort(row.begin(), row.end(), [](const Piece& a, const Piece& b) { return a.x0 < b.x0; });
  if (row.empty() || !row.front().rule || row.front().x0 > label.x1 + 20) return std::nullopt;
  int rules_seen = 0, separators = 0;
  double end = row.front().x0;
  bool last_rule = false;
  for (const Piece& p : row) {
    bool other_between = std::any_of(others.begin(), others.end(), [&](const Piece& o) { return o.x0 < p.x0 && o.x1 > end; });
    if (p.x0 > end + 6 || other_between) break;
    p.rule ? ++rules_seen : ++separators;
    end = std::max(end, p.x1);
    last_rule = p.rule;
  }
  if (rules_seen < 2 || separators == 0 || !last_rule) return std::nullopt;
  return end;
}

// A word's baseline, where its letters' box puts it for the usual ascent of four fifths.
double baseline_of(const Rect& r) { return r.y0 + 0.8 * (r.y1 - r.y0); }

// How far a value's letters reach below their baseline: the tails of "g" and "p", and some air.
double below_baseline(double size) { return 0.25 * size + 0.5; }

// The top of what a run of leaders draws: underscores hang from the baseline, dots stand a
// little above it.
double run_top(const WritingRun& run, const Rect& holder) {
  double top = baseline_of(holder);
  return run.kind == Run::dots ? top - 0.12 * (holder.y1 - holder.y0) : top;
}

}  // namespace

std::vector<PaperSlot> paper_slots(const std::vector<PageLine>& shown_lines, const std::vector<ShownWord>& words,
                                   const PageRules& rules, double page_width) {
  std::vector<PaperSlot> slots;
  for (const PageLine& line : shown_lines) {
    if (line.words.empty() || length_without_runs(line.text) > 70) continue;
    std::vector<Rect> rects;
    for (const LineWord& w : line.words) rects.push_back(w.rect);
    size_t cut = label_bytes(line.text);
    std::string label = trimmed(line.text.substr(0, cut));
    if (label.empty() || !match_label(label)) continue;
    Rect label_rect = words_over(line, rects, 0, cut).value_or(rects.front());
    Rect whole = rects.front();
    for (const Rect& r : rects) whole = unite(whole, r);

    PaperSlot slot{label, {}, 0};
    slot.size = std::round(std::clamp((label_rect.y1 - label_rect.y0) * 0.82, 8.0, 12.0) * 10) / 10;
    // The written letters stand on the label's baseline, or above what is drawn to write on with
    // their tails clear of it.
    double baseline = baseline_of(label_rect);
    double x = 0;
    WritingRun run = first_writing_run(line.text);
    if (run.found()) {
      Rect holder = words_over(line, rects, run.from, run.to).value_or(rects.front());
      x = holder.x0 + 2;
      if (run.kind == Run::mask)
        x = holder.x1 + 4;  // its separators would cut through the value
      else
        baseline = std::min(baseline, run_top(run, holder) - below_baseline(slot.size));
    } else if (std::optional<double> end = drawn_mask_end(label_rect, words, rules)) {
      x = *end + 4;
    } else {
      std::vector<double> columns = column_lines(rules, middle_of(whole), whole.x1);
      if (!columns.empty() && columns.front() - whole.x1 < 240) {
        // A label in a table's cell is answered in the cell beside it.
        double next = columns.size() > 1 ? columns[1] : page_width;
        if (word_between(words, middle_of(whole), columns.front(), next)) continue;
        x = columns.front() + 4;
      } else {
        if (answered_on_the_right(whole, words)) continue;
        x = whole.x1 + 8;
      }
      if (const Rect* rule = rule_under(rules, whole, x)) {
        x = std::max(x, rule->x0 + 2);
        baseline = std::min(baseline, rule->y0 - 0.3 - below_baseline(slot.size));  // a rule is up to 0.6 thick
      }
    }
    if (x > page_width - 80 && (!run.found() || run.kind == Run::mask))
      slot.at = {label_rect.x0, whole.y1 + 2};
    else
      slot.at = {x, baseline - TEXTBOX_PAD - slot.size};
    slots.push_back(std::move(slot));
  }
  return slots;
}

}  // namespace oz::forms
