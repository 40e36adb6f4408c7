#include "document/text/text_edit.h"

#include <cmath>
#include <map>
#include <tuple>

#include "document/fonts/font_names.h"
#include "document/fonts/font_resolve.h"
#include "document/model/model_step.h"
#include "document/fonts/page_fonts.h"
#include "document/text/line_retype.h"
#include "document/text/text_eraser.h"
#include "document/text/unicode_text.h"
#include "base/errors.h"

namespace oz {

const char* const kEditHitNeighbours = "Changing this text would have removed words next to it too - edit undone.";
const char* const kEditDoesNotFit = "The new text could not be laid out in the paragraph's box - edit undone.";

namespace {

// A letter of the page: where it stands, to tell whether it is still there after erasing.
struct Letter {
  double x, y;
};
using Letters = std::map<char32_t, std::vector<Letter>>;

// Positions move by rounding when the content is rewritten (83.499992 becomes 83.5).
constexpr double kSamePlace = 0.25;

bool same_span(const TextSpan& s, const SpanBox& b) {
  auto r = [](double v) { return std::lround(v * 10); };
  return r(s.origin.x) == r(b.origin.x) && r(s.origin.y) == r(b.origin.y) && r(s.size) == r(b.size);
}

// The page's non-blank letters, leaving out the erased spans, each list sorted by x.
Letters page_letters(pdf_page* page, const std::vector<SpanBox>& left_out) {
  Letters letters;
  for (const TextBlock& b : read_page_text(page).blocks)
    for (const TextLine& l : b.lines)
      for (const TextSpan& s : l.spans) {
        if (std::any_of(left_out.begin(), left_out.end(), [&](const SpanBox& o) { return same_span(s, o); })) continue;
        for (const TextChar& c : s.chars)
          if (!is_space(c.c)) letters[c.c].push_back({c.origin.x, c.origin.y});
      }
  for (auto& [c, list] : letters)
    std::sort(list.begin(), list.end(), [](const Letter& a, const Letter& b) { return a.x < b.x; });
  return letters;
}

// Whether every letter of `before` is still in `after` at (nearly) the same place.
bool all_kept(const Letters& before, const Letters& after) {
  for (const auto& [c, wanted] : before) {
    auto it = after.find(c);
    if (it == after.end()) return false;
    const std::vector<Letter>& found = it->second;
    std::vector<bool> used(found.size());
    for (const Letter& w : wanted) {
      auto from = std::lower_bound(found.begin(), found.end(), w.x - kSamePlace,
                                   [](const Letter& a, double x) { return a.x < x; });
      bool matched = false;
      for (auto f = from; f != found.end() && f->x <= w.x + kSamePlace && !matched; ++f) {
        size_t k = size_t(f - found.begin());
        if (!used[k] && std::abs(f->y - w.y) <= kSamePlace) used[k] = matched = true;
      }
      if (!matched) return false;
    }
  }
  return true;
}

// A small area at the middle of each of the letters' boxes takes exactly those letters,
// raised or lowered ones (the A of the LaTeX logo) too. Spans known only by their box get a
// thin strip through the middle of the line; turned text without letters the paragraph's box
// less half a point at top and bottom. No fill is painted; the letter check guards the
// neighbours.
std::vector<Rect> erase_areas(const std::vector<SpanBox>& spans, int turn, Rect fallback) {
  std::vector<Rect> areas;
  for (const SpanBox& s : spans) {
    for (const Rect& r : s.letters) {
      double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
      double dx = std::max(0.05, 0.1 * (r.x1 - r.x0)), dy = std::max(0.05, 0.1 * (r.y1 - r.y0));
      areas.push_back({cx - dx, cy - dy, cx + dx, cy + dy});
    }
    if (!s.letters.empty() || turn != 0) continue;
    double y = s.origin.y - 0.35 * s.size;
    double x0 = s.rect.x0 + 0.25;
    areas.push_back({x0, y - 0.05 * s.size, std::max(s.rect.x0 + 0.5, s.rect.x1 - 0.25), y + 0.05 * s.size});
  }
  if (areas.empty()) areas.push_back({fallback.x0, fallback.y0 + 0.5, fallback.x1, fallback.y1 - 0.5});
  return areas;
}

void erase_spans(pdf_page* page, const std::vector<SpanBox>& spans, int turn, Rect fallback) {
  Letters before = page_letters(page, spans);
  erase_letters(page, erase_areas(spans, turn, fallback));
  if (!all_kept(before, page_letters(page, {}))) throw UserError(kEditHitNeighbours);
}

// Its space glyphs too, so that none is left behind as a blank block of its own.
std::vector<Rect> letter_boxes(const TextSpan& span) {
  std::vector<Rect> boxes;
  for (const TextChar& c : span.chars) boxes.push_back(c.bbox);
  return boxes;
}

// The gap the page left between words (em), from the span's own spaces: their mean.
std::optional<double> word_gap(const TextSpan& span, int turn) {
  std::vector<double> gaps;
  const auto& cs = span.chars;
  for (size_t k = 1; k + 1 < cs.size(); ++k) {
    if (!is_space(cs[k].c) || is_space(cs[k - 1].c) || is_space(cs[k + 1].c)) continue;
    double width = std::hypot(cs[k - 1].quad.ur.x - cs[k - 1].quad.ul.x, cs[k - 1].quad.ur.y - cs[k - 1].quad.ul.y);
    double gap = to_text_frame(cs[k + 1].origin, turn).x - to_text_frame(cs[k - 1].origin, turn).x - width;
    if (gap > 0) gaps.push_back(gap);
  }
  if (gaps.empty() || span.size <= 0) return std::nullopt;
  double total = 0;
  for (double g : gaps) total += g;
  return total / double(gaps.size()) / span.size;
}

// The chosen font made writable before the snapshot: a refusal changes nothing.
ResolvedFont chosen_font(pdf_page* page, const std::optional<FontChoice>& choice, const std::string& span_font,
                         int flags, const std::string& text, const FontIndex* installed) {
  if (!choice) return resolve_font(page, span_font, flags, text, installed ? *installed : shared_font_index());
  if (choice->bytes) return {choice->resource, choice->bytes, choice->description, choice->page_font, choice->codes};
  return builtin_for_text(choice->resource, choice->description, text);
}

// The built-in face written when the chosen font can't write the text, described as the
// engine describes built-in faces.
ResolvedFont stand_in_font(const std::string& code, const std::string& span_font, const std::string& text) {
  return builtin_for_text(code, "built-in " + code + " (original '" + font_family(span_font) + "' not available)", text);
}

// A span glued to the fixed line, written again in its own font where it stood.
struct GluedSpan {
  TextSpan span;
  ResolvedFont font;
};

// A standard face the page leaves to the reader: the built-in face draws it alike.
bool standard_face(const std::string& span_font, const ResolvedFont& font) {
  std::string key = font_key(font_family(span_font));
  return !font.bytes && (key.rfind("helvetica", 0) == 0 || key.rfind("times", 0) == 0 || key.rfind("courier", 0) == 0);
}

// Spans glued to the line without a space go out and in again beside it, so readers still
// find them in one word with it; one the page's own font (or, for a standard face it does
// not embed, the built-in one) can't write again is a refusal.
std::vector<GluedSpan> resolve_glued(pdf_page* page, const std::vector<TextSpan>& spans, const FontIndex& installed) {
  std::vector<GluedSpan> out;
  for (const TextSpan& s : spans) {
    ResolvedFont font;
    try {
      font = resolve_font(page, s.font, s.flags, s.text, installed, s.font_ref.get());
    } catch (const UserError&) {
      throw UserError(kEditHitNeighbours);
    }
    bool writable = font.page_font > 0 && font.codes;
    for (const TextChar& c : s.chars) writable = writable && (is_space(c.c) || font.codes->find(c.c));
    if (!writable && !standard_face(s.font, font)) throw UserError(kEditHitNeighbours);
    out.push_back({s, std::move(font)});
  }
  return out;
}

void write_glued(pdf_page* page, const std::vector<GluedSpan>& spans, int turn, Point shift = {}) {
  for (const GluedSpan& g : spans) {
    PlacedFont placed = use_font(page, g.font);
    std::optional<GlyphFrame> frame = glyph_frame(g.span, &placed);
    if (!frame) continue;
    TextWriter writer(placed, g.span.size, turn);
    writer.add_glyphs(glyphs_as_they_stand(g.span, *frame, placed, shift), *frame);
    writer.write(page, colour_of_srgb(g.span.color));
  }
}

// Where the old line's letters began (a span may begin with the gap before its first word).
Point first_letter(const TextSpan& span) {
  for (const TextChar& c : span.chars)
    if (!is_space(c.c)) return c.origin;
  return span.origin;
}

GlyphFrame scaled(GlyphFrame f, double k) { return {f.origin, {f.x.x * k, f.x.y * k}, {f.y.x * k, f.y.y * k}}; }

// The new line drawn as the old one was: word for word over it at its own size when one
// word changes, else as one run from its first letter with the line's own word gap. Answers how far its end
// moved, for what is glued to it.
Point write_line(pdf_page* page, const SpanHit& hit, const PlacedFont& placed, const std::u32string& letters,
                 double size, Colour colour) {
  TextWriter writer(placed, size, hit.turn);
  std::optional<GlyphFrame> frame = glyph_frame(hit.span, &placed);
  Point moved;
  if (!frame || hit.span.size <= 0) {
    writer.add(first_letter(hit.span), letters);
  } else {
    bool same_size = std::abs(size - hit.span.size) < 0.01;
    GlyphFrame drawn = same_size ? *frame : scaled(*frame, size / hit.span.size);
    std::optional<std::vector<PlacedGlyph>> glyphs;
    if (same_size) glyphs = glyphs_over_words(hit.span, drawn, letters, placed);
    if (!glyphs) {
      double gap = word_gap(hit.span, hit.turn).value_or(placed.measure().advance(U' '));
      glyphs = glyphs_flowing(hit.span, drawn, letters, placed, gap);
    }
    writer.add_glyphs(*glyphs, drawn);
    moved = end_moved(hit.span, drawn, *glyphs, placed);
  }
  writer.write(page, colour);
  return moved;
}

}  // namespace

Retyped whiteout_retype(PdfModel& model, int index, const SpanHit& hit, const std::string& new_text, double size,
                        Colour colour, std::optional<FontChoice> choice, const FontIndex* installed) {
  std::string text = normalise_text(new_text);
  // A letter the page's font gives no reading for comes back as U+FFFD: its glyph can't be
  // written again, and the word holding it would be lost.
  if (text.find("\xEF\xBF\xBD") != std::string::npos) throw UserError(kEditHitNeighbours);
  ResolvedFont font;
  std::vector<GluedSpan> before, after;
  {
    PagePtr page = model.page(index);
    if (!is_blank_utf8(text)) font = chosen_font(page.get(), choice, hit.span.font, hit.span.flags, text, installed);
    GluedSpans glued = glued_spans(read_page_text(page.get()), hit.span);
    const FontIndex& index_of_fonts = installed ? *installed : shared_font_index();
    before = resolve_glued(page.get(), glued.before, index_of_fonts);
    after = resolve_glued(page.get(), glued.after, index_of_fonts);
  }
  Retyped used{size, font.description};
  auto retype = [&] {
    PagePtr page = model.page(index);
    std::vector<SpanBox> boxes;
    auto erase = [&](const TextSpan& s) { boxes.push_back({s.bbox, s.origin, s.size, letter_boxes(s)}); };
    erase(hit.span);
    for (const GluedSpan& g : before) erase(g.span);
    for (const GluedSpan& g : after) erase(g.span);
    erase_spans(page.get(), boxes, hit.turn, hit.span.bbox);
    write_glued(page.get(), before, hit.turn);
    Point moved;
    if (!is_blank_utf8(text)) {
      std::u32string letters = utf8_to_u32(text);
      try {
        moved = write_line(page.get(), hit, use_font(page.get(), font, letters), letters, size, colour);
      } catch (const MuError&) {
        ResolvedFont helv = stand_in_font("helv", hit.span.font, text);
        write_text_at(page.get(), use_font(page.get(), helv, letters), first_letter(hit.span), letters, size, colour,
                      hit.turn);
        used.font = helv.description;
      }
    }
    write_glued(page.get(), after, hit.turn, moved);
  };
  one_step(model, retype, OnRefusal::drop);
  return used;
}

namespace {

std::optional<double> try_font(pdf_page* page, const Paragraph& p, const std::string& text, double size,
                               Colour colour, const ResolvedFont& font, int align, double lh, Rect box) {
  try {
    if (p.turn == 0) {
      FontPtr measure = font_object(font.resource, font.bytes);
      TextMeasure widths(measure.get(), font.codes.get());
      for (double s = size; s >= 4; s -= 0.5) {
        std::optional<Layout> layout = lay_out(p, text, s, align, widths, size, lh);
        if (!layout) continue;
        PlacedFont placed = use_font(page, font, utf8_to_u32(text));
        TextWriter writer(placed, s);
        for (const LaidRow& row : layout->rows)
          writer.add({row.x, row.baseline}, row.text, p.tracking * s, row.extra_per_space);
        writer.write(page, colour);
        return s;
      }
      return std::nullopt;
    }
    std::u32string letters = utf8_to_u32(text);
    PlacedFont placed = use_font(page, font, letters);
    for (double s = size; s >= 4; s -= 0.5)
      if (write_text_box(page, placed, box, letters, s, colour, align, p.turn, lh) >= 0) return s;
  } catch (const MuError&) {
  }
  return std::nullopt;
}

}  // namespace

Retyped replace_block(PdfModel& model, int index, const Paragraph& p, const std::string& new_text, double size,
                      Colour colour, std::optional<FontChoice> choice, std::optional<int> align_choice,
                      std::optional<double> lh_choice, const FontIndex* installed) {
  std::string text = normalise_text(new_text);
  int align = align_choice.value_or(p.align);
  double lh = lh_choice.value_or(p.lineheight);
  ResolvedFont font;
  std::optional<ResolvedFont> retry;
  {
    PagePtr page = model.page(index);
    font = chosen_font(page.get(), choice, p.font, p.flags, text, installed);
    if (font.bytes) {
      try {
        retry = stand_in_font((p.flags & kSerif) ? "tiro" : "helv", p.font, text);
      } catch (const UserError&) {
        // No built-in retry for these letters.
      }
    }
  }
  auto retype = [&] {
    PagePtr page = model.page(index);
    erase_spans(page.get(), p.spans, p.turn, p.bbox);
    Rect box = paragraph_box(p.bbox, size * lh * 0.6, p.turn);
    if (std::optional<double> used = try_font(page.get(), p, text, size, colour, font, align, lh, box))
      return Retyped{*used, font.description};
    if (retry)
      if (std::optional<double> used = try_font(page.get(), p, text, size, colour, *retry, align, lh, box))
        return Retyped{*used, retry->description};
    throw UserError(kEditDoesNotFit);
  };
  return one_step(model, retype, OnRefusal::drop);
}

}  // namespace oz
