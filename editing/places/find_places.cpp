// The rules that propose places to sign; their order and numbers are shared with the tablet app.
#include "editing/places/find_places.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "document/text/unicode_text.h"

namespace oz {

namespace {

constexpr char32_t ELLIPSIS = U'\u2026';

// A stretch to write on, from a drawn rule or a run of characters, with y at its foot. used is set
// once a label has claimed it, so two labels can't share one.
struct Blank {
  double x0, y, x1;
  bool used = false;
};

// The word with everything but letters, digits and underscores removed, in lower case.
std::u32string reduced(const std::string& word) {
  std::u32string out;
  for (char32_t c : utf8_to_u32(word))
    if (c == U'_' || is_alnum(c)) out.push_back(to_lower(c));
  return out;
}

// Whole words are compared, after reduced: "(Signature):" matches, "signing" doesn't.
bool is_label_word(const std::u32string& w) {
  return w == U"signature" || w == U"signatures" || w == U"signed" || w == U"sign" || w == U"initials" ||
         w == U"initial";
}

bool ends_with_colon(const std::string& text) { return !text.empty() && text.back() == ':'; }

// Rounding goes through decimal text, so the result is the double nearest to the printed digits.
double round1(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", v);
  return std::strtod(text, nullptr);
}

// Negative sides count as 0, which overlap relies on: boxes that don't meet give a crossed-over
// box and so an area of 0.
double box_area(const Box& b) { return std::max(0.0, b.x1 - b.x0) * std::max(0.0, b.y1 - b.y0); }

double overlap(const Box& a, const Box& b) {
  return box_area({std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)});
}

// The first blank run in a word: [start, end) in code points, or start == end when none.
std::pair<size_t, size_t> blank_run(const std::u32string& w) {
  for (size_t i = 0; i < w.size();) {
    size_t j = i;
    while (j < w.size() && w[j] == w[i]) ++j;
    // The limits keep ordinary punctuation out: "..." is a run of 3 against the 8 full stops
    // needed. A character of another kind gets 0 and can't form a blank.
    size_t need = w[i] == U'_' ? 4 : w[i] == U'.' ? 8 : w[i] == ELLIPSIS ? 3 : 0;
    if (need && j - i >= need) return {i, j};
    i = j;
  }
  return {0, 0};
}

bool holds_something(std::u32string_view rest) {
  for (char32_t c : rest)
    if (!is_space(c) && c != U':' && c != U'.' && c != ELLIPSIS && c != U'_') return true;
  return false;
}

// Takes the blank runs out of a line's words; what stays of a word remains a word.
std::vector<PlaceWord> take_blanks(const std::vector<PlaceWord>& line, std::vector<Blank>& blanks) {
  std::vector<PlaceWord> kept;
  for (const PlaceWord& word : line) {
    std::u32string w = utf8_to_u32(word.text);
    auto [start, end] = w.size() >= 4 ? blank_run(w) : std::pair<size_t, size_t>{0, 0};
    if (start == end) {
      kept.push_back(word);
      continue;
    }
    double width = word.box.x1 - word.box.x0, n = double(w.size());
    // The run's ends are estimated as if all characters were equally wide. "Name:______" from x
    // 100 to 210 has 11 characters with the run at 5 to 11, so the blank spans 150 to 210 and the
    // word kept, "Name:", ends at 150.
    double bx0 = word.box.x0 + width * double(start) / n, bx1 = word.box.x0 + width * double(end) / n;
    blanks.push_back({bx0, word.box.y1, bx1});
    std::u32string rest = w.substr(0, start) + w.substr(end);
    std::u32string_view trimmed = trim(rest);
    if (!holds_something(trimmed)) continue;
    Box box = word.box;
    if (start > 0) box.x1 = bx0;
    else box.x0 = bx1;
    kept.push_back({box, u32_to_utf8(trimmed)});
  }
  return kept;
}

// Needs at least one word, since it starts from front(); place_for_line returns early on an empty
// line.
Box line_box(const std::vector<PlaceWord>& words) {
  Box b = words.front().box;
  for (const PlaceWord& w : words)
    b = {std::min(b.x0, w.box.x0), std::min(b.y0, w.box.y0), std::max(b.x1, w.box.x1), std::max(b.y1, w.box.y1)};
  return b;
}

// Stands the rectangle on y with 3 points below it, cut to the blank's end. A signature on a blank
// from 100 to 400 at y 500 gives 100, 460, 300, 503; a top_limit of 480 lowers the top to 480 to
// keep clear of the label.
Box spot(const std::string& kind, double x0, double x1, double y, std::optional<double> top_limit = {}) {
  bool ini = kind == "initials";
  double top = y - (ini ? INI_H : SIG_H);
  if (top_limit && *top_limit > top) top = *top_limit;
  return {x0, top, std::min(x1, x0 + (ini ? INI_W : SIG_W)), y + 3};
}

// Picks the leftmost unused blank that starts at or after the label word's end (2 points of slack)
// and lies level with its line. The pointer goes into blanks, so the vector must not grow while it
// is in use.
Blank* beside(std::vector<Blank>& blanks, const Box& label, const Box& line) {
  Blank* best = nullptr;
  for (Blank& b : blanks) {
    if (b.used || b.x0 < label.x1 - 2 || b.y < line.y0 - 2 || b.y > line.y1 + 4) continue;
    if (!best || b.x0 < best->x0) best = &b;
  }
  return best;
}

// Takes the first match in list order, not the nearest. Rules were added before the character
// runs, so they are tried first.
Blank* first_in(std::vector<Blank>& blanks, const Box& line, double y_from, double y_to) {
  for (Blank& b : blanks)
    if (!b.used && b.x0 < line.x1 + 10 && b.x1 > line.x0 - 10 && b.y >= y_from && b.y <= y_to) return &b;
  return nullptr;
}

std::string label_text(const std::vector<PlaceWord>& words) {
  std::string text;
  for (const PlaceWord& w : words) text += (text.empty() ? "" : " ") + w.text;
  while (!text.empty() && text.back() == ':') text.pop_back();
  return text;
}

bool room_is_free(const Box& room, const std::vector<std::vector<PlaceWord>>& lines, size_t own) {
  for (size_t k = 0; k < lines.size(); ++k)
    if (k != own)
      for (const PlaceWord& w : lines[k])
        if (overlap(room, w.box) > 1) return false;
  return true;
}

// Tries a blank beside the label, then one just above the line, then one below, and last the free
// room after a closing colon. The first that fits decides.
std::optional<Place> place_for_line(const std::vector<std::vector<PlaceWord>>& lines, size_t k,
                                    std::vector<Blank>& blanks, double page_w) {
  const std::vector<PlaceWord>& words = lines[k];
  // A long line is more likely a sentence that mentions signing than a label.
  if (words.empty() || words.size() > size_t(LABEL_MAX_WORDS)) return {};
  std::vector<std::string> texts;
  for (const PlaceWord& w : words) texts.push_back(w.text);
  auto label = label_kind(texts);
  if (!label) return {};
  const Box& word = words[label->index].box;
  Box line = line_box(words);
  Place place{label->kind, {}, label_text(words), "line"};
  Blank* blank = beside(blanks, word, line);
  if (!blank) blank = first_in(blanks, line, line.y0 - ABOVE_GAP, line.y0 + 2);
  if (blank) {
    place.rect = spot(place.kind, blank->x0, blank->x1, blank->y);
  } else if ((blank = first_in(blanks, line, line.y1 + 4, line.y1 + BELOW_GAP))) {
    place.rect = spot(place.kind, blank->x0, blank->x1, blank->y, line.y1 + 1);
  } else if (ends_with_colon(words.back().text)) {
    // On a page 612 wide x1 is 594. A line ending at 400 leaves 188 points, enough for a
    // signature; one ending at 490 leaves 98, under ROOM_RIGHT, so no place is given.
    double x0 = line.x1 + 6, x1 = page_w - 18;
    if (x1 - x0 < (place.kind == "initials" ? INI_W : ROOM_RIGHT)) return {};
    place.rect = spot(place.kind, x0, x1, line.y1);
    place.source = "label";
    // The rectangle reaches up to 40 points above the line's foot, so it can run into text of the
    // lines above; more than 1 square point of overlap rejects it.
    if (!room_is_free(place.rect, lines, k)) return {};
  } else {
    return {};
  }
  // The blank stays claimed even if find_places then drops the place as covered.
  if (blank) blank->used = true;
  return place;
}

}  // namespace

std::optional<LabelKind> label_kind(const std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    std::u32string w = reduced(words[i]);
    if (!is_label_word(w)) continue;
    // "sign" is common in prose, so it counts just before here, below or above, or with its own
    // colon: "Sign here" passes, "sign the form" is skipped and the search goes on.
    if (w == U"sign") {
      std::u32string next = i + 1 < words.size() ? reduced(words[i + 1]) : U"";
      if (next != U"here" && next != U"below" && next != U"above" && !ends_with_colon(words[i])) continue;
    }
    return LabelKind{i, w.starts_with(U"initial") ? "initials" : "signature"};
  }
  return {};
}

std::vector<Place> find_places(const std::vector<std::vector<PlaceWord>>& lines, const std::vector<PlaceRule>& rules,
                               const std::vector<PlaceField>& fields, const std::vector<Box>& signed_boxes,
                               double page_w) {
  std::vector<Blank> blanks;
  // Short strokes and near full-width dividers are not places to write: on a page 612 wide, rules
  // from 50 to 459 points pass.
  for (const PlaceRule& r : rules)
    if (r.x1 - r.x0 >= RULE_MIN && r.x1 - r.x0 <= RULE_MAX_SHARE * page_w) blanks.push_back({r.x0, r.y, r.x1});
  std::vector<std::vector<PlaceWord>> words;
  // All lines give up their blanks before the first label is tried, because a label may use a
  // blank from a later line and because blanks must not grow once pointers into it are handed out.
  for (const auto& line : lines) words.push_back(take_blanks(line, blanks));

  std::vector<Place> places;
  // Fields go in first, so a place guessed from text gives way when a field already covers more
  // than 30 percent of it.
  for (const PlaceField& f : fields) places.push_back({"signature", f.box, f.name, "field"});
  for (size_t k = 0; k < words.size(); ++k) {
    auto place = place_for_line(words, k, blanks, page_w);
    if (!place) continue;
    bool covered = std::any_of(places.begin(), places.end(), [&](const Place& p) {
      return overlap(place->rect, p.rect) > 0.3 * box_area(place->rect);
    });
    if (!covered) places.push_back(*place);
  }
  std::erase_if(places, [&](const Place& p) {
    return std::any_of(signed_boxes.begin(), signed_boxes.end(),
                       [&](const Box& s) { return overlap(p.rect, s) > 0.25 * box_area(p.rect); });
  });
  for (Place& p : places) p.rect = {round1(p.rect.x0), round1(p.rect.y0), round1(p.rect.x1), round1(p.rect.y1)};
  // nearbyint rounds halves to the even number.
  std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    // Tops are grouped in bands of 4 points so that places on one row read left to right: 100.9
    // and 101.8 both give 25 and are ordered by x0. Comparing bands, not differences, keeps the
    // order consistent for the sort.
    double ra = std::nearbyint(a.rect.y0 / 4), rb = std::nearbyint(b.rect.y0 / 4);
    return ra != rb ? ra < rb : a.rect.x0 < b.rect.x0;
  });
  return places;
}

}  // namespace oz
