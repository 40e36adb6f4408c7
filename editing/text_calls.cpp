// Fixing a word and retyping a paragraph from the page: what is under the point, whether
// new words fit, and the two edits.
#include <cmath>
#include <cstdio>

#include "document/annots/edits/annot_add.h"
#include "document/text/text_edit.h"
#include "document/text/unicode_text.h"
#include "editing/edit_calls.h"
#include "editing/edit_coords.h"
#include "editing/edit_result.h"
#include "editing/text_fonts.h"
#include "shell/bridge/bridge.h"
#include "base/errors.h"
#include "base/text.h"

namespace oz {

namespace {

// A step of 0.5 is exact in binary, so repeated subtraction from a whole or half size lands
// exactly on 4 and that size is still tried.
constexpr double kSmallestSize = 4, kSizeStep = 0.5;

struct Hit {
  PdfModel* model = nullptr;
  int page = 0;
  Point at;
};

// page_ok fills hit.page through its reference argument, so it has to run before the point is
// converted. The model is only borrowed from the bridge, which is why each caller takes the lock
// first and keeps it while using the hit.
Hit hit_of(Bridge& bridge, const Args& args) {
  Hit hit;
  hit.model = &page_ok(bridge, args.at(0), hit.page);
  hit.at = page_point(*hit.model, hit.page, {args.number(1), args.number(2)});
  return hit;
}

std::string line_text(const TextSpan& span) { return u32_to_utf8(trim(utf8_to_u32(normalise_text(span.text)))); }

// The font object is passed as a bare pointer that the span's font_ref keeps alive, so the hit
// must outlive the source. A paragraph has no such object to offer and is matched by name and
// flags.
FontSource source_of(const SpanHit& hit) { return {hit.span.font, hit.span.flags, hit.span.font_ref.get()}; }
FontSource source_of(const Paragraph& p) { return {p.font, p.flags, nullptr}; }

FontChoice choice_of(const ResolvedFont& font) {
  return {font.resource, font.bytes, font.page_font, font.codes, font.description};
}

std::optional<std::string> font_arg(const Args& args, size_t k) { return args.has(k) ? args.optional_text(k) : std::nullopt; }

// None means that the caller sent no alignment, which leaves the paragraph's own in force. The
// range is checked on the 64-bit value, before narrowing could turn a huge number into a valid
// one.
std::optional<int> align_arg(const Args& args, size_t k) {
  if (!args.has(k)) return std::nullopt;
  int64_t align = args.integer(k);
  if (align < kAlignLeft || align > kAlignJustify) throw ArgError("alignment out of range");
  return int(align);
}

Record span_record(const PdfModel& model, int i, const TextSpan& span) {
  return Record{{"text", line_text(span)},
                {"bbox", display_rect(model, i, span.bbox)},
                {"size", round2(span.size)},
                {"color", rgb_hex(unsigned(span.color))}};
}

Record block_record(const PdfModel& model, int i, const Paragraph& p) {
  return Record{{"text", p.text},
                {"bbox", display_rect(model, i, p.bbox)},
                {"size", round2(p.size)},
                {"lineheight", round2(p.lineheight)},
                {"align", p.align},
                {"align_name", kAlignNames[p.align]},
                {"color", rgb_hex(unsigned(p.color))},
                {"tracking", p.tracking}};
}

// The largest size from the one asked for down to 4 pt at which the text lays out.
template <class Lays>
std::optional<std::pair<double, int>> first_size_that_fits(double size, Lays&& lays) {
  // Asked for 12, this tries 12, 11.5, 11 and so on down to 4, 17 sizes at most, and stops at the
  // first that lays out. A size under 4 is not tried at all and gives none.
  for (double s = size; s >= kSmallestSize; s -= kSizeStep)
    if (std::optional<int> spare = lays(s)) return std::pair{s, *spare};
  return std::nullopt;
}

std::optional<int> spare_lines(const std::optional<Layout>& laid) {
  return laid ? std::optional<int>(laid->spare_lines) : std::nullopt;
}

// What lies under the point and the face for the new text, found before any change: a
// refusal ("There's no ... any more.", "Unknown font.") changes nothing.
template <class Find>
auto target_and_font(const Hit& hit, Find&& find, const char* gone, const std::optional<std::string>& choice,
                     const std::string& text) {
  // Shared by both edits. The find function is span_at or block_at, and the pair's first type
  // follows from it. The font is resolved while the found item is still whole, since moving it out
  // first would leave source_of reading an emptied value.
  PagePtr page = hit.model->page(hit.page);
  auto found = find(page.get(), hit.at);
  if (!found) throw UserError(gone);
  ResolvedFont font = font_for(page.get(), source_of(*found), choice, normalise_text(text));
  return std::pair{std::move(*found), std::move(font)};
}

// "fits" is true only for the size asked for. If 12 was asked and 10.5 is the first that lays out,
// the answer is fits false with used 10.5, so the dialog can tell shrinking from not fitting at
// all, where used is null.
Record fit_answer(std::optional<std::pair<double, int>> fit, double size) {
  if (!fit) return Record{{"fits", false}, {"used", nullptr}};
  return Record{{"fits", std::abs(fit->first - size) < 0.01}, {"used", round2(fit->first)}, {"spare_lines", fit->second}};
}

// The %g format drops trailing zeros: 11.0 reads "11" and 10.5 reads "10.5".
std::string size_text(double size) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", size);
  return text;
}

}  // namespace

// Either the span or the paragraph may be missing, so each gets its own key only when found. The
// font report prefers the paragraph with its full text and uses the span's line otherwise.
Record text_info(Bridge& bridge, const Args& args) {
  args.at_most(3);
  auto held = bridge.lock();
  Hit hit = hit_of(bridge, args);
  PagePtr page = hit.model->page(hit.page);
  std::optional<SpanHit> span = span_at(page.get(), hit.at);
  std::optional<Paragraph> block = block_at(page.get(), hit.at);
  if (!span && !block) return Record{{"none", true}};
  Record info{{"font", block ? font_report(page.get(), source_of(*block), block->text)
                             : font_report(page.get(), source_of(*span), line_text(span->span))}};
  if (span) info["span"] = span_record(*hit.model, hit.page, span->span);
  if (block) info["block"] = block_record(*hit.model, hit.page, *block);
  return info;
}

// The line keeps its colour, and its size too unless argument 4 gives another. The arguments and
// the font are settled before whiteout_retype changes the page.
Record fix_text(Bridge& bridge, const Args& args) {
  args.at_most(6);
  auto held = bridge.lock();
  Hit hit = hit_of(bridge, args);
  std::string text = args.text(3);
  auto [span, font] = target_and_font(hit, span_at, "There's no text there any more.", font_arg(args, 5), text);
  double size = args.has(4) ? args.number(4) : span.span.size;
  Retyped done = whiteout_retype(*hit.model, hit.page, span, text, size, colour_of_srgb(span.span.color), choice_of(font));
  return edit_result(bridge, hit.page, "Line replaced using " + done.font + ".");
}

// A trial run of edit_paragraph that changes nothing. It measures with the face the edit would
// choose and walks down the sizes. A missing paragraph is answered as not fitting, where the edit
// itself throws.
Record paragraph_fit(Bridge& bridge, const Args& args) {
  args.at_most(7);
  auto held = bridge.lock();
  Hit hit = hit_of(bridge, args);
  std::string text = normalise_text(args.text(3));
  double size = args.number(4);
  PagePtr page = hit.model->page(hit.page);
  std::optional<Paragraph> p = block_at(page.get(), hit.at);
  if (!p) return Record{{"fits", false}, {"used", nullptr}};
  std::optional<std::string> choice = font_arg(args, 6);
  ResolvedFont font = font_for(page.get(), source_of(*p), choice, text);
  int align = align_arg(args, 5).value_or(p->align);
  FontPtr measure;
  try {
    // The measuring handle must stay alive as long as widths, which holds only its raw pointer. A
    // face MuPDF can't load is reported as not fitting, so the dialog gets an answer and no error.
    measure = font_object(font.resource, font.bytes);
  } catch (const MuError&) {
    return Record{{"fits", false}, {"used", nullptr}};
  }
  TextMeasure widths(measure.get(), font.codes.get());
  // Turned text takes its own way through layout_paragraph, with a box brought into the text frame
  // once. The box depends on the size asked for and stays the same for each smaller size tried.
  if (p->turn != 0) {
    // Measured in the text frame, as the box writer lays turned text out.
    Rect box = to_text_frame(paragraph_box(p->bbox, size * p->lineheight * 0.6, p->turn), p->turn);
    std::u32string letters = utf8_to_u32(text);
    auto lays = [&](double s) {
      return spare_lines(layout_paragraph(letters, widths, s, box, p->lineheight, align, 0));
    };
    return fit_answer(first_size_that_fits(size, lays), size);
  }
  // Both sizes go in: s is the one being tried, and size remains the one the user asked for.
  auto lays = [&](double s) { return spare_lines(lay_out(*p, text, s, align, widths, size, p->lineheight)); };
  Record answer = fit_answer(first_size_that_fits(size, lays), size);
  bool original = !choice || *choice == "original";
  answer["font"] = original ? stand_in(page.get(), source_of(*p), font, text) : Record(nullptr);
  return answer;
}

// The arguments are read and the target found before replace_block runs, so a bad argument or an
// unknown font leaves the page as it was. An alignment left out is passed on as none.
Record edit_paragraph(Bridge& bridge, const Args& args) {
  args.at_most(8);
  auto held = bridge.lock();
  Hit hit = hit_of(bridge, args);
  std::string text = args.text(3);
  double size = args.number(4);
  std::optional<int> align = align_arg(args, 5);
  bool keep_original = args.flag_or(7, false);
  auto [p, font] = target_and_font(hit, block_at, "There's no paragraph there any more.", font_arg(args, 6), text);
  Retyped done = replace_block(*hit.model, hit.page, p, text, size, colour_of_srgb(p.color), choice_of(font), align);
  // The note comes after the replacement but can still quote the old words, because p was read
  // beforehand. It sits 2 units to the right of the old box, level with its y0 edge.
  if (keep_original)
    add_note_to_step(*hit.model, hit.page, {p.bbox.x1 + 2, p.bbox.y0}, "Original wording:\n" + p.text,
                     {1, 0.8, 0}, "Comment");
  std::string status = "Paragraph replaced using " + done.font + ".";
  // The sizes are doubles, so a difference below 0.01 counts as equal and the user hears of
  // shrinking only when it is real.
  if (std::abs(done.size - size) >= 0.01) status += " It was shrunk to " + size_text(done.size) + " pt to fit.";
  return edit_result(bridge, hit.page, status);
}

}  // namespace oz
