#include "document/text/text_edit.h"

#include <cmath>
#include <map>
#include <tuple>

#include "document/fonts/font_resolve.h"
#include "document/model/model_step.h"
#include "document/fonts/page_fonts.h"
#include "document/text/text_eraser.h"
#include "document/text/unicode_text.h"
#include "base/errors.h"

namespace oz {

const char* const kEditHitNeighbours = "Changing this text would have removed words next to it too - edit undone.";
const char* const kEditDoesNotFit = "The new text could not be laid out in the paragraph's box - edit undone.";

namespace {

using LetterKey = std::tuple<char32_t, long, long>;
using Letters = std::map<LetterKey, int>;

long round_whole(double v) { return std::lround(v); }

bool same_span(const TextSpan& s, const SpanBox& b) {
  auto r = [](double v) { return std::lround(v * 10); };
  return r(s.origin.x) == r(b.origin.x) && r(s.origin.y) == r(b.origin.y) && r(s.size) == r(b.size);
}

// The page's non-blank letters by (letter, origin x, origin y), leaving out the erased spans.
Letters count_letters(pdf_page* page, const std::vector<SpanBox>& left_out) {
  Letters letters;
  for (const TextBlock& b : read_page_text(page).blocks)
    for (const TextLine& l : b.lines)
      for (const TextSpan& s : l.spans) {
        if (std::any_of(left_out.begin(), left_out.end(), [&](const SpanBox& o) { return same_span(s, o); })) continue;
        for (const TextChar& c : s.chars)
          if (!is_space(c.c)) ++letters[{c.c, round_whole(c.origin.x), round_whole(c.origin.y)}];
      }
  return letters;
}

// Thin strips through the middle of each span's letters; for turned text (where a strip
// across the line is not horizontal) the paragraph's box less half a point at top and
// bottom. Either way no fill is painted and the letter count checks the neighbours.
void erase_spans(pdf_page* page, const std::vector<SpanBox>& spans, int turn, Rect fallback) {
  std::vector<Rect> areas;
  if (turn != 0 || spans.empty()) {
    areas.push_back({fallback.x0, fallback.y0 + 0.5, fallback.x1, fallback.y1 - 0.5});
  } else {
    for (const SpanBox& s : spans) {
      double y = s.origin.y - 0.35 * s.size;
      double x0 = s.rect.x0 + 0.25;
      areas.push_back({x0, y - 0.05 * s.size, std::max(s.rect.x0 + 0.5, s.rect.x1 - 0.25), y + 0.05 * s.size});
    }
  }
  Letters before = count_letters(page, spans);
  erase_letters(page, areas);
  Letters after = count_letters(page, {});
  for (const auto& [key, n] : before) {
    auto it = after.find(key);
    if (it == after.end() || it->second < n) throw UserError(kEditHitNeighbours);
  }
}

// The chosen font made writable before the snapshot: a refusal changes nothing.
ResolvedFont chosen_font(pdf_page* page, const std::optional<FontChoice>& choice, const std::string& span_font,
                         int flags, const std::string& text, const FontIndex* installed) {
  if (!choice) return resolve_font(page, span_font, flags, text, installed ? *installed : shared_font_index());
  if (choice->bytes) return {choice->resource, choice->bytes, ""};
  return builtin_for_text(choice->resource, "", text);
}

}  // namespace

void whiteout_retype(PdfModel& model, int index, const SpanHit& hit, const std::string& new_text, double size,
                     Colour colour, std::optional<FontChoice> choice, const FontIndex* installed) {
  std::string text = normalise_text(new_text);
  ResolvedFont font;
  {
    PagePtr page = model.page(index);
    if (!is_blank_utf8(text)) font = chosen_font(page.get(), choice, hit.span.font, hit.span.flags, text, installed);
  }
  auto retype = [&] {
    PagePtr page = model.page(index);
    SpanBox box{hit.span.bbox, hit.span.origin, hit.span.size};
    erase_spans(page.get(), {box}, hit.turn, hit.span.bbox);
    if (is_blank_utf8(text)) return;
    std::u32string letters = utf8_to_u32(text);
    try {
      PlacedFont placed = use_font(page.get(), font);
      write_text_at(page.get(), placed, hit.span.origin, letters, size, colour, hit.turn);
    } catch (const MuError&) {
      PlacedFont helv = use_font(page.get(), builtin_for_text("helv", "", text));
      write_text_at(page.get(), helv, hit.span.origin, letters, size, colour, hit.turn);
    }
  };
  one_step(model, retype, OnRefusal::drop);
}

namespace {

std::optional<double> try_font(pdf_page* page, const Paragraph& p, const std::string& text, double size,
                               Colour colour, const ResolvedFont& font, int align, double lh, Rect box) {
  try {
    if (p.turn == 0) {
      FontPtr measure = font_object(font.resource, font.bytes);
      for (double s = size; s >= 4; s -= 0.5) {
        std::optional<Layout> layout = lay_out(p, text, s, align, measure.get(), size, lh);
        if (!layout) continue;
        PlacedFont placed = use_font(page, font);
        TextWriter writer(placed, s);
        for (const LaidRow& row : layout->rows)
          writer.add({row.x, row.baseline}, row.text, p.tracking * s, row.extra_per_space);
        writer.write(page, colour);
        return s;
      }
      return std::nullopt;
    }
    PlacedFont placed = use_font(page, font);
    std::u32string letters = utf8_to_u32(text);
    for (double s = size; s >= 4; s -= 0.5)
      if (write_text_box(page, placed, box, letters, s, colour, align, p.turn, lh) >= 0) return s;
  } catch (const MuError&) {
  }
  return std::nullopt;
}

}  // namespace

double replace_block(PdfModel& model, int index, const Paragraph& p, const std::string& new_text, double size,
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
        retry = builtin_for_text((p.flags & kSerif) ? "tiro" : "helv", "", text);
      } catch (const UserError&) {
        // No built-in retry for these letters.
      }
    }
  }
  auto retype = [&] {
    PagePtr page = model.page(index);
    erase_spans(page.get(), p.spans, p.turn, p.bbox);
    Rect box = paragraph_box(p.bbox, size * lh * 0.6, p.turn);
    std::optional<double> used = try_font(page.get(), p, text, size, colour, font, align, lh, box);
    if (!used && retry) used = try_font(page.get(), p, text, size, colour, *retry, align, lh, box);
    if (!used) throw UserError(kEditDoesNotFit);
    return *used;
  };
  return one_step(model, retype, OnRefusal::drop);
}

}  // namespace oz
