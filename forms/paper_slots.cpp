#include <algorithm>
#include <cmath>

#include "ai/utf8.h"
#include "base/text.h"
#include "forms/form_page.h"
#include "forms/label_rules.h"

namespace oz::forms {

namespace {

Rect unite(Rect a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Where a run of three "_" or four "." starts at byte `at`, its end; else npos.
size_t writing_run_end(const std::string& text, size_t at) {
  char c = text[at];
  if (c != '_' && c != '.') return std::string::npos;
  size_t end = at;
  while (end < text.size() && text[end] == c) ++end;
  return end - at >= (c == '_' ? 3u : 4u) ? end : std::string::npos;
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
    if (next < text.size() && (text[next] == ':' || writing_run_end(text, next) != std::string::npos)) return at;
  }
  return ai::utf8_length(text) < 30 ? text.size() : 0;
}

size_t first_writing_run(const std::string& text, size_t& end) {
  for (size_t at = 0; at < text.size(); ++at)
    if ((end = writing_run_end(text, at)) != std::string::npos) return at;
  return std::string::npos;
}

// The words whose spans overlap [from, to), as one rectangle; none: nullopt.
std::optional<Rect> words_over(const PageLine& line, const std::vector<Rect>& rects, size_t from, size_t to) {
  std::optional<Rect> out;
  for (size_t k = 0; k < line.words.size(); ++k)
    if (line.words[k].start < to && line.words[k].end > from) out = out ? unite(*out, rects[k]) : rects[k];
  return out;
}

bool answered_on_the_right(const Rect& line, const std::vector<ShownWord>& words) {
  double mid = (line.y0 + line.y1) / 2;
  for (const ShownWord& w : words) {
    if (w.rect.x0 < line.x1 - 0.5) continue;
    if (std::abs((w.rect.y0 + w.rect.y1) / 2 - mid) > 4) continue;
    if (w.rect.x0 - line.x1 < 60) return true;
  }
  return false;
}

}  // namespace

std::vector<PaperSlot> paper_slots(const std::vector<PageLine>& shown_lines, const std::vector<ShownWord>& words,
                                   double page_width) {
  std::vector<PaperSlot> slots;
  for (const PageLine& line : shown_lines) {
    if (line.words.empty() || ai::utf8_length(line.text) > 70) continue;
    std::vector<Rect> rects;
    for (const LineWord& w : line.words) rects.push_back(w.rect);
    size_t cut = label_bytes(line.text);
    std::string label = trimmed(line.text.substr(0, cut));
    if (label.empty() || !match_label(label)) continue;
    Rect label_rect = words_over(line, rects, 0, cut).value_or(rects.front());

    PaperSlot slot{label, {}, 0};
    size_t run_end = 0, run = first_writing_run(line.text, run_end);
    if (run != std::string::npos) {
      Rect holder = words_over(line, rects, run, run_end).value_or(rects.front());
      // A "____" run's box is only its rule, below the label's letters: the text goes on the
      // label's line, not under it.
      slot.at = {holder.x0 + 2, std::min(holder.y0 - 1, label_rect.y0)};
    } else {
      Rect whole = rects.front();
      for (const Rect& r : rects) whole = unite(whole, r);
      if (answered_on_the_right(whole, words)) continue;
      slot.at = {whole.x1 + 8, whole.y0};
      if (slot.at.x > page_width - 80) slot.at = {label_rect.x0, whole.y1 + 2};
    }
    slot.size = std::round(std::clamp((label_rect.y1 - label_rect.y0) * 0.82, 8.0, 12.0) * 10) / 10;
    slots.push_back(std::move(slot));
  }
  return slots;
}

}  // namespace oz::forms
