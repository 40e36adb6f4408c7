// Reading spans and paragraphs under a point (the reading half of text_edit.h).
#include <algorithm>
#include <cmath>

#include "document/text/rect_union.h"
#include "document/text/text_edit.h"
#include "document/text/unicode_text.h"

namespace oz {

namespace {

// Finds the span or the paragraph under a page point and measures what is needed to set its text
// again: size, alignment, line height, letter spacing, boxes. block_at picks a block, gathers
// lines from its neighbours, sorts them down the text frame, cuts them into paragraphs and keeps
// the one at the point; the measuring helpers then see that paragraph's lines alone. The line and
// span pointers passed between these steps point into the PageText read at the start, so it must
// outlive them. lay_out later takes such a Paragraph and lays new text out in its box.
bool contains(Rect r, Point p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

bool has_spans(const TextLine& line) { return !line.spans.empty(); }

bool block_has_lines(const TextBlock& b) { return std::any_of(b.lines.begin(), b.lines.end(), has_spans); }

bool block_has_words(const TextBlock& b) {
  for (const TextLine& l : b.lines)
    for (const TextSpan& s : l.spans)
      if (!is_blank_utf8(s.text)) return true;
  return false;
}

// The baselines of two blocks' facing lines are no further apart than a line of text: MuPDF
// puts an indented first line in a block of its own, paragraphs apart are not joined.
bool next_line_apart(const TextBlock& a, const TextBlock& b, int turn, double size) {
  // Reads the first span without a check, so lines with no spans must be filtered out first, as
  // both loops below do.
  auto baseline = [&](const TextLine& l) { return to_text_frame(l.spans.front().origin, turn).y; };
  std::vector<double> ya, yb;
  for (const TextLine& l : a.lines)
    if (has_spans(l)) ya.push_back(baseline(l));
  for (const TextLine& l : b.lines)
    if (has_spans(l)) yb.push_back(baseline(l));
  if (ya.empty() || yb.empty()) return false;
  double apart = 1e9;
  // Tries every pair of lines, so it doesn't matter which block comes first on the page.
  for (double y1 : ya)
    for (double y2 : yb) apart = std::min(apart, std::abs(y1 - y2));
  // At size 10, baselines up to 13.5 apart count as neighbouring lines.
  return apart <= 1.35 * size;
}

// The first line that has spans decides for the whole block; a block without any counts as
// upright.
int first_turn(const TextBlock& b) {
  for (const TextLine& l : b.lines)
    if (has_spans(l)) return line_turn(l.dir);
  return 0;
}

double largest_size(const TextBlock& b) {
  double size = 0;
  for (const TextLine& l : b.lines)
    for (const TextSpan& s : l.spans) size = std::max(size, s.size);
  return size;
}

Rect frame_rect(const TextBlock& b, int turn) { return to_text_frame(b.bbox, turn); }

// A turned paragraph's lines, gathered across the blocks MuPDF split it into.
std::vector<const TextLine*> paragraph_lines(const PageText& text, size_t hit, int turn) {
  // The hit block comes first and is never dropped; only blocks with the same turn may join it.
  std::vector<size_t> chosen{hit}, pool;
  for (size_t k = 0; k < text.blocks.size(); ++k)
    if (k != hit && block_has_lines(text.blocks[k]) && first_turn(text.blocks[k]) == turn) pool.push_back(k);
  double hit_size = largest_size(text.blocks[hit]);
  // Each block taken in enlarges the union, which can bring another within reach, so passes repeat
  // until one adds nothing.
  for (bool added = true; added;) {
    added = false;
    Rect u = frame_rect(text.blocks[chosen[0]], turn);
    for (size_t c : chosen) u = unite(u, frame_rect(text.blocks[c], turn));
    for (auto it = pool.begin(); it != pool.end();) {
      const TextBlock& b = text.blocks[*it];
      Rect r = frame_rect(b, turn);
      double size = largest_size(b);
      // Negative when the two overlap down the frame, which passes the gap test below.
      double gap = std::max(r.y0 - u.y1, u.y0 - r.y1);
      double overlap = std::min(r.x1, u.x1) - std::max(r.x0, u.x0);
      // Turned text needs only the box tests; upright text must also have a baseline close to one
      // of a block already chosen, including those added in this pass.
      bool near = turn != 0 || std::any_of(chosen.begin(), chosen.end(), [&](size_t c) {
                    return next_line_apart(text.blocks[c], b, turn, size);
                  });
      // With a hit size of 10 and a block of size 10.5, the sizes agree (0.5 apart) and the gap
      // must stay under 8.4; the boxes must also share some width along the lines.
      if (std::abs(size - hit_size) <= 0.6 && gap < 0.8 * size && overlap > 0 && near) {
        chosen.push_back(*it);
        it = pool.erase(it);
        added = true;
      } else {
        ++it;
      }
    }
  }
  // Lines come out in the order their blocks were chosen, not in reading order, so the caller has
  // to sort them.
  std::vector<const TextLine*> lines;
  for (size_t c : chosen)
    for (const TextLine& l : text.blocks[c].lines)
      if (has_spans(l)) lines.push_back(&l);
  return lines;
}

// The median, taking the higher of the middle two for an even count: 1, 2, 3, 4 gives 3. The list
// must not be empty. It is taken by value, so sorting leaves the caller's order alone.
template <class T>
T upper_middle(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool starts_item(std::u32string_view line) {
  if (line.empty()) return false;
  static const std::u32string bullets = U"•-–—*·";
  // A bullet counts even with no space after it.
  if (bullets.find(line[0]) != std::u32string::npos) return true;
  // Numbered items: "1." "12)" "a." followed by white space.
  size_t n = 0;
  while (n < line.size() && n < 3 && line[n] >= U'0' && line[n] <= U'9') ++n;
  // A single small letter can stand in for the number, but only when no digits were read.
  if (n == 0 && line.size() > 1 && line[0] >= U'a' && line[0] <= U'z') n = 1;
  // For "12) x", n is 2, line[2] is the bracket and line[3] the space. "2024. x" fails, because at
  // most three digits are read and line[3] is then a digit.
  return n > 0 && n + 1 < line.size() && (line[n] == U'.' || line[n] == U')') && is_space(line[n + 1]);
}

int alignment(const std::vector<const TextLine*>& lines, Rect tb, double tol, int turn) {
  // The last line may end short in a justified paragraph, so it is left out of the edge tests
  // unless it is the only line.
  size_t body = lines.size() > 1 ? lines.size() - 1 : 1;
  bool left = true, right = true;
  for (size_t k = 0; k < body; ++k) {
    Rect r = to_text_frame(lines[k]->bbox, turn);
    // With three lines or more, the first may start further in without spoiling left alignment.
    bool indented_first = k == 0 && body > 1 && r.x0 > tb.x0;
    left = left && (indented_first || std::abs(r.x0 - tb.x0) <= tol);
    right = right && std::abs(r.x1 - tb.x1) <= tol;
  }
  // A single line touches both edges of its own box, so it must not count as justified; it falls
  // through to left.
  if (lines.size() > 1 && left && right) return kAlignJustify;
  if (left) return kAlignLeft;
  if (right) return kAlignRight;
  double centre = (tb.x0 + tb.x1) / 2;
  // Unlike the edge tests, this one includes the last line, since a centred paragraph centres that
  // too.
  bool centred = std::all_of(lines.begin(), lines.end(), [&](const TextLine* l) {
    Rect r = to_text_frame(l->bbox, turn);
    return std::abs((r.x0 + r.x1) / 2 - centre) <= tol;
  });
  return centred ? kAlignCentre : kAlignLeft;
}

double line_height(const std::vector<const TextLine*>& lines, double size, int turn) {
  std::vector<double> ys, gaps;
  for (const TextLine* l : lines) ys.push_back(to_text_frame(l->spans[0].origin, turn).y);
  // Lines sharing a baseline give no gap and are skipped; a negative step would mean lines out of
  // order.
  for (size_t k = 1; k < ys.size(); ++k)
    if (ys[k] - ys[k - 1] > 0) gaps.push_back(ys[k] - ys[k - 1]);
  // Baselines at 100, 112, 124 and 138 at size 10 give gaps 12, 12 and 14, so 1.2; the median
  // keeps one odd gap from deciding. No gaps, or a zero size, gives 1.2.
  double lh = gaps.empty() || size == 0 ? 1.2 : upper_middle(gaps) / size;
  return std::clamp(lh, 0.9, 2.5);
}

// The lines (sorted) cut into paragraphs where MuPDF kept several in one block: a new one
// starts at an indented line of a justified paragraph, and after a short line that ends a
// justified one (of at least two full lines, so ragged lines are never cut).
std::vector<std::vector<const TextLine*>> paragraphs_of(const std::vector<const TextLine*>& lines, int turn,
                                                        double tol) {
  // The margins are those of all the lines together, so the list must not be empty.
  Rect tb = to_text_frame(lines[0]->bbox, turn);
  for (const TextLine* l : lines) tb = unite(tb, to_text_frame(l->bbox, turn));
  auto at_left = [&](const Rect& r) { return std::abs(r.x0 - tb.x0) <= tol; };
  auto at_right = [&](const Rect& r) { return std::abs(r.x1 - tb.x1) <= tol; };
  std::vector<std::vector<const TextLine*>> out{{lines[0]}};
  for (size_t k = 1; k < lines.size(); ++k) {
    Rect r = to_text_frame(lines[k]->bbox, turn), prev = to_text_frame(lines[k - 1]->bbox, turn);
    const auto& current = out.back();
    bool justified_so_far = true;
    // Leaves out the paragraph's last line, which is `prev` and is expected to be the short one.
    for (size_t j = 0; j + 1 < current.size(); ++j) justified_so_far &= at_right(to_text_frame(current[j]->bbox, turn));
    // With a tolerance of 3.5, an indent is more than 3.5 and less than 28 from the left margin.
    // The line must also reach the right margin, which keeps centred or ragged lines from starting
    // a paragraph.
    bool indent = !at_left(r) && r.x0 < tb.x0 + 8 * tol && at_right(r) && at_left(prev);
    bool ended = current.size() > 2 && justified_so_far && !at_right(prev) && at_left(r);
    // Growing `out` can invalidate `current`, so `current` must not be used after this.
    if (indent || ended) out.emplace_back();
    out.back().push_back(lines[k]);
  }
  return out;
}

// Compares only the position down the frame, so a point beside a line still finds its paragraph; a
// point between lines gets the first one. The result refers into `paragraphs`, so it must be
// copied while that list lives.
const std::vector<const TextLine*>& paragraph_holding(const std::vector<std::vector<const TextLine*>>& paragraphs,
                                                      Point p, int turn) {
  Point at = to_text_frame(p, turn);
  for (const auto& para : paragraphs)
    for (const TextLine* l : para) {
      Rect r = to_text_frame(l->bbox, turn);
      if (at.y >= r.y0 && at.y <= r.y1) return para;
    }
  return paragraphs.front();
}

}  // namespace

std::string normalise_text(const std::string& text) {
  std::u32string out;
  std::u32string in = utf8_to_u32(text);
  for (size_t k = 0; k < in.size(); ++k) {
    char32_t c = in[k];
    if (const char32_t* letters = ligature_letters(c)) out += letters;
    else if (c == 0xA0) out += U' ';
    else if (c == U'\r') {
      out += U'\n';
      // Skips the second half of a CR LF pair, so that it gives one line break, not two.
      if (k + 1 < in.size() && in[k + 1] == U'\n') ++k;
    } else out += c;
  }
  return u32_to_utf8(out);
}

std::u32string join_lines(const std::vector<std::u32string>& lines) {
  size_t longest = 0;
  for (const auto& l : lines) longest = std::max(longest, l.size());
  std::u32string out;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::u32string line(trim(lines[k]));
    if (k == 0) {
      out = line;
      continue;
    }
    std::u32string prev(trim(lines[k - 1]));
    // "exam-" followed by "ple" becomes "example"; a capital, a digit or an empty next line leaves
    // the hyphen in place.
    bool hyphen = prev.size() > 1 && prev.back() == U'-' && is_letter(prev[prev.size() - 2]) && !line.empty() &&
                  is_lower(line[0]);
    if (hyphen) {
      // `out` ends with the trimmed previous line, so the letter removed here is its hyphen.
      out.pop_back();
      out += line;
      continue;
    }
    // A line much shorter than the longest is taken to end on purpose: with a longest of 80
    // characters, one under 36 keeps its break.
    bool keep = prev.empty() || line.empty() || starts_item(line) || double(lines[k - 1].size()) < 0.45 * double(longest);
    out += keep ? U'\n' : U' ';
    out += line;
  }
  return out;
}

double measure_tracking(const std::vector<const TextSpan*>& spans) {
  std::vector<double> values;
  for (const TextSpan* s : spans) {
    if (s->size == 0) continue;
    for (size_t k = 0; k + 1 < s->chars.size(); ++k) {
      const TextChar &a = s->chars[k], &b = s->chars[k + 1];
      // Pairs with a space are left out, since justified text stretches its spaces.
      if (is_space(a.c) || is_space(b.c)) continue;
      double dist = std::hypot(b.origin.x - a.origin.x, b.origin.y - a.origin.y);
      double width = std::hypot(a.quad.ur.x - a.quad.ul.x, a.quad.ur.y - a.quad.ul.y);
      values.push_back((dist - width) / s->size);
    }
  }
  // Too few pairs to tell spacing from noise; values under 0.01 em are likewise taken as none.
  if (values.size() < 4) return 0.0;
  double t = upper_middle(values);
  if (std::abs(t) < 0.01) return 0.0;
  return std::round(std::clamp(t, -0.2, 0.5) * 1000) / 1000;
}

namespace {

// How far the point is from the nearest of the span's letters and spaces (0 inside one).
double letter_distance(const TextSpan& s, Point p) {
  double best = 1e18;
  for (const TextChar& c : s.chars) {
    double dx = std::max({c.bbox.x0 - p.x, 0.0, p.x - c.bbox.x1});
    double dy = std::max({c.bbox.y0 - p.y, 0.0, p.y - c.bbox.y1});
    // The distance stays squared, which is enough for comparing; a span without letters keeps the
    // huge starting value.
    best = std::min(best, dx * dx + dy * dy);
  }
  return best;
}

double block_distance(const TextBlock& b, Point p) {
  double best = 1e18;
  for (const TextLine& l : b.lines)
    for (const TextSpan& s : l.spans) best = std::min(best, letter_distance(s, p));
  return best;
}

// Whether (distance, size) beats the best so far: nearer letters, then the smaller text.
bool nearer(double d, double size, double best_d, double best_size) {
  // Distances this close count as equal, so a point inside letters of both texts is settled by
  // size.
  if (std::abs(d - best_d) > 1e-9) return d < best_d;
  return size < best_size;
}

}  // namespace

// Of the spans whose box holds the point, the one whose letters are nearest (the smaller
// text when the point is inside letters of both): a page-wide watermark's box holds every
// point and its huge letters lie under many clicks.
std::optional<SpanHit> span_at(pdf_page* page, Point p) {
  PageText text = read_page_text(page);
  std::optional<SpanHit> hit;
  double nearest = 0;
  for (const TextBlock& b : text.blocks)
    for (const TextLine& l : b.lines)
      for (const TextSpan& s : l.spans) {
        if (!contains(s.bbox, p)) continue;
        double d = letter_distance(s, p);
        // On a full tie the span read first stays.
        if (!hit || nearer(d, s.size, nearest, hit->span.size)) {
          hit = SpanHit{s, line_turn(l.dir)};
          nearest = d;
        }
      }
  return hit;
}

std::optional<Paragraph> block_at(pdf_page* page, Point p) {
  PageText text = read_page_text(page);
  std::optional<size_t> hit;
  double nearest = 0;
  for (size_t k = 0; k < text.blocks.size(); ++k) {
    const TextBlock& b = text.blocks[k];
    // The block's box must hold the point, and blocks of blanks alone can't be hit.
    if (!block_has_lines(b) || !block_has_words(b) || !contains(b.bbox, p)) continue;
    double d = block_distance(b, p);
    if (!hit || nearer(d, largest_size(b), nearest, largest_size(text.blocks[*hit]))) {
      hit = k;
      nearest = d;
    }
  }
  if (!hit) return std::nullopt;

  Paragraph para;
  para.turn = first_turn(text.blocks[*hit]);
  std::vector<const TextLine*> lines = paragraph_lines(text, *hit, para.turn);
  // The steps below compare each line with the one before it, so they need the lines from top to
  // bottom in the text frame.
  std::stable_sort(lines.begin(), lines.end(), [&](const TextLine* a, const TextLine* b) {
    return to_text_frame(a->bbox, para.turn).y0 < to_text_frame(b->bbox, para.turn).y0;
  });
  double hit_size = largest_size(text.blocks[*hit]);
  // The tolerance is 3.5 at size 10 and never less than 2. The paragraph is copied out before the
  // temporary list goes away.
  lines = paragraph_holding(paragraphs_of(lines, para.turn, std::max(2.0, 0.35 * hit_size)), p, para.turn);

  std::vector<const TextSpan*> spans;
  std::vector<std::u32string> line_texts;
  for (const TextLine* l : lines) {
    std::u32string joined;
    for (const TextSpan& s : l->spans) {
      spans.push_back(&s);
      joined += utf8_to_u32(s.text);
    }
    // Trailing spaces would otherwise count towards the line lengths that join_lines compares.
    line_texts.push_back(std::u32string(trim_end(joined)));
  }
  const TextSpan* main = spans[0];
  // The span with the most characters gives the paragraph its size, colour, font and flags; the
  // earlier wins a tie.
  for (const TextSpan* s : spans)
    if (utf8_to_u32(s->text).size() > utf8_to_u32(main->text).size()) main = s;

  para.size = main->size;
  para.color = main->color;
  para.font = main->font;
  para.flags = main->flags;
  para.text = u32_to_utf8(join_lines(line_texts));
  para.bbox = lines[0]->bbox;
  for (const TextLine* l : lines) para.bbox = unite(para.bbox, l->bbox);
  Rect tb = to_text_frame(para.bbox, para.turn);
  double tol = std::max(2.0, 0.35 * para.size);
  para.align = alignment(lines, tb, tol, para.turn);
  double first_left = to_text_frame(lines[0]->bbox, para.turn).x0 - tb.x0;
  // An indent is kept only for upright text of several lines that start at the left.
  if (para.turn == 0 && lines.size() > 1 && first_left > tol && (para.align == kAlignLeft || para.align == kAlignJustify))
    para.indent = first_left;
  para.lineheight = line_height(lines, para.size, para.turn);
  para.first_origin = lines[0]->spans[0].origin;
  para.tracking = para.turn == 0 ? measure_tracking(spans) : 0.0;
  // Blank spans took part in the measuring above but get no box of their own.
  for (const TextSpan* s : spans)
    if (!is_blank_utf8(s->text)) {
      SpanBox box{s->bbox, s->origin, s->size, {}};
      for (const TextChar& c : s->chars) box.letters.push_back(c.bbox);
      para.spans.push_back(std::move(box));
    }
  return para;
}

// Widens the box by 0.75 past the end of the lines and by `e` towards the next line. At turn 90
// lines run up the page and follow each other to the right, so y0 drops by 0.75 and x1 grows by
// `e`.
Rect paragraph_box(Rect r, double e, int turn) {
  switch (turn) {
    case 90: return {r.x0, r.y0 - 0.75, r.x1 + e, r.y1};
    case 180: return {r.x0 - 0.75, r.y0 - e, r.x1, r.y1};
    case 270: return {r.x0 - e, r.y0, r.x1, r.y1 + 0.75};
    default: return {r.x0, r.y0, r.x1 + 0.75, r.y1 + e};
  }
}

Record paragraph_record(const Paragraph& p) {
  Record spans = Record::array();
  for (const SpanBox& s : p.spans)
    spans.push_back({{s.rect.x0, s.rect.y0, s.rect.x1, s.rect.y1}, {s.origin.x, s.origin.y}, s.size});
  // Without a first origin the field holds an empty Record.
  Record first = p.first_origin ? Record{p.first_origin->x, p.first_origin->y} : Record();
  return {{"bbox", {p.bbox.x0, p.bbox.y0, p.bbox.x1, p.bbox.y1}},
          {"text", p.text},
          {"size", p.size},
          {"color", p.color},
          {"font", p.font},
          {"flags", p.flags},
          {"align", p.align},
          {"lineheight", p.lineheight},
          {"first_origin", first},
          {"turn", p.turn},
          {"tracking", p.tracking},
          {"spans", spans}};
}

// Lays `text` out at size `s` in the paragraph's box; gives none when the rows don't fit its
// height, so a caller can try another size.
std::optional<Layout> lay_out(const Paragraph& p, const std::string& text, double s, int align, const TextMeasure& font,
                              std::optional<double> base_size, std::optional<double> line_height) {
  double base = base_size.value_or(p.size);
  double lh = line_height.value_or(p.lineheight > 0 ? p.lineheight : 1.2);
  // The extra height is 0.6 of a line at the base size: 7.2 for size 10 and line height 1.2. It
  // doesn't shrink with `s`.
  Rect box{p.bbox.x0, p.bbox.y0, p.bbox.x1 + 0.75, p.bbox.y1 + base * lh * 0.6};
  std::optional<double> first;
  // The first baseline's depth below the box top scales with the size: 8 below at size 10 becomes
  // 4 below at size 5. A zero base leaves it unscaled.
  if (p.first_origin) first = box.y0 + (p.first_origin->y - box.y0) * (base == 0 ? 1 : s / base);
  std::optional<Layout> layout =
      layout_paragraph(utf8_to_u32(normalise_text(text)), font, s, box, lh, align, p.tracking, first,
                       align == kAlignLeft || align == kAlignJustify ? p.indent : 0);
  if (layout && align == kAlignJustify) {
    for (LaidRow& row : layout->rows) {
      size_t spaces = std::count(row.text.begin(), row.text.end(), U' ');
      // Rows were stretched to the box widened by 0.75, so that is taken back to end them at the
      // paragraph's own right edge: with 5 spaces, 0.15 from each. Unstretched rows stay as they
      // are.
      if (spaces && row.extra_per_space != 0) row.extra_per_space -= 0.75 / double(spaces);
    }
  }
  return layout;
}

}  // namespace oz
