/*
 * Reads a page's text in two stages: MuPDF runs the page into a structured text page, which is
 * then copied into blocks, lines, spans and characters, and words are built from that copy. The
 * structured page can be dropped once copied, because the spans hold font references of their own.
 * A caller that fills a structured page itself takes its bounds and options from here and joins at
 * the copying stage.
 */
#include "document/text/page_text.h"

#include <algorithm>
#include <cmath>

#include "document/mupdf/page_budget.h"
#include "document/text/rect_union.h"
#include "document/text/unicode_text.h"

namespace oz {

FontRef::FontRef(fz_font* font) : font_(font) {
  if (font_) fz_keep_font(mu_ctx(), font_);
}

FontRef::FontRef(const FontRef& other) : FontRef(other.font_) {}

FontRef& FontRef::operator=(const FontRef& other) {
  if (this != &other) {
    // The copy takes its reference before the old font is let go; after the swap it holds the old
    // font and drops it on leaving the block.
    FontRef copy(other);
    std::swap(font_, copy.font_);
  }
  return *this;
}

FontRef::~FontRef() {
  if (font_) fz_drop_font(mu_ctx(), font_);
}

namespace {

using StextPtr = MuPtr<fz_stext_page, fz_drop_stext_page>;

Rect to_rect(fz_rect r) { return {r.x0, r.y0, r.x1, r.y1}; }
Point to_point(fz_point p) { return {p.x, p.y}; }

StextPtr extract(pdf_page* page, bool with_annots, bool with_widgets) {
  fz_rect bounds = page_text_bounds(page);
  fz_matrix ctm = PageFrame::of(page->obj).derotation();
  PageBudget budget(kTextBudget);
  fz_cookie* cookie = budget.cookie();
  fz_stext_page* result = budgeted(budget, [&](fz_context* ctx) noexcept {
    fz_stext_page* text = nullptr;
    fz_device* dev = nullptr;
    // Both pointers are set inside fz_try and read after a possible longjmp, which could otherwise
    // leave them with stale values.
    fz_var(text);
    fz_var(dev);
    fz_try(ctx) {
      fz_stext_options options = page_text_options();
      text = fz_new_stext_page(ctx, bounds);
      dev = fz_new_stext_device(ctx, text, &options);
      fz_run_page_contents(ctx, &page->super, dev, ctm, cookie);
      if (with_annots) fz_run_page_annots(ctx, &page->super, dev, ctm, cookie);
      if (with_widgets) fz_run_page_widgets(ctx, &page->super, dev, ctm, cookie);
      // Closing lets the device finish the text it still holds, so it comes after the last run and
      // before the drop.
      fz_close_device(ctx, dev);
    }
    fz_always(ctx) fz_drop_device(ctx, dev);
    fz_catch(ctx) {
      // Only a failure drops the text page here; on success it is handed to the StextPtr below.
      fz_drop_stext_page(ctx, text);
      text = nullptr;
      fz_rethrow(ctx);
    }
    return text;
  });
  return StextPtr(result);
}

int font_flags(fz_context* ctx, fz_font* font) {
  if (!font) return 0;
  int flags = 0;
  if (fz_font_is_italic(ctx, font)) flags |= kItalic;
  if (fz_font_is_serif(ctx, font)) flags |= kSerif;
  if (fz_font_is_monospaced(ctx, font)) flags |= kMono;
  if (fz_font_is_bold(ctx, font)) flags |= kBold;
  return flags;
}

bool same_style(const TextSpan& span, const fz_stext_char* ch) {
  return span.font_ref.get() == ch->font && span.size == double(ch->size) && span.color == uint32_t(ch->color);
}

TextChar make_char(const fz_stext_char* ch) {
  TextChar c;
  c.c = char32_t(ch->c);
  c.origin = to_point(ch->origin);
  c.quad = {to_point(ch->quad.ul), to_point(ch->quad.ur), to_point(ch->quad.ll), to_point(ch->quad.lr)};
  c.bbox = to_rect(fz_rect_from_quad(ch->quad));
  c.size = ch->size;
  return c;
}

TextSpan start_span(fz_context* ctx, const fz_stext_char* ch) {
  TextSpan span;
  span.font_ref = FontRef(ch->font);
  span.font = ch->font ? fz_font_name(ctx, ch->font) : "";
  span.size = ch->size;
  span.flags = font_flags(ctx, ch->font);
  span.color = uint32_t(ch->color) & 0xFFFFFF;
  span.origin = to_point(ch->origin);
  return span;
}

// Fills in the text and box once the span has all its characters. The first character's box is
// taken as it is, so the default rectangle never enters the union.
void finish_span(TextSpan& span) {
  bool first = true;
  for (const TextChar& c : span.chars) {
    append_utf8(span.text, c.c);
    span.bbox = first ? c.bbox : unite(span.bbox, c.bbox);
    first = false;
  }
}

TextLine make_line(fz_context* ctx, const fz_stext_line* line) {
  TextLine out;
  out.dir = to_point(line->dir);
  out.wmode = line->wmode;
  out.bbox = to_rect(line->bbox);
  for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
    // A change of style closes the span before and opens a new one, so characters styled A, A, B,
    // A give three spans.
    if (out.spans.empty() || !same_style(out.spans.back(), ch)) {
      if (!out.spans.empty()) finish_span(out.spans.back());
      out.spans.push_back(start_span(ctx, ch));
    }
    out.spans.back().chars.push_back(make_char(ch));
  }
  // No later character closes the last span, so it is finished here; a line without characters
  // keeps no spans.
  if (!out.spans.empty()) finish_span(out.spans.back());
  return out;
}

}  // namespace

fz_rect page_text_bounds(pdf_page* page) {
  PageFrame frame = PageFrame::of(page->obj);
  return fz_make_rect(0, 0, float(frame.width()), float(frame.height()));
}

fz_stext_options page_text_options() {
  fz_stext_options options{};
  options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
  return options;
}

PageText read_page_text(pdf_page* page, bool with_annots, bool with_widgets) {
  // The temporary handle lives to the end of this statement, so the structured page outlasts the
  // copying.
  return page_text_of(extract(page, with_annots, with_widgets).get());
}

PageText page_text_of(fz_stext_page* stext) {
  fz_context* ctx = mu_ctx();
  PageText text;
  for (const fz_stext_block* block = stext->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    TextBlock out;
    out.bbox = to_rect(block->bbox);
    for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next)
      out.lines.push_back(make_line(ctx, line));
    text.blocks.push_back(std::move(out));
  }
  return text;
}

std::vector<Word> page_words(const PageText& text) {
  std::vector<Word> words;
  for (size_t b = 0; b < text.blocks.size(); ++b) {
    const auto& lines = text.blocks[b].lines;
    for (size_t l = 0; l < lines.size(); ++l) {
      int number = 0;
      // Declared per line and not per span, so a word whose font changes midway stays whole, while
      // a line's end always ends it.
      bool open = false;
      for (const TextSpan& span : lines[l].spans) {
        for (const TextChar& c : span.chars) {
          if (is_space(c.c)) {
            open = false;
            continue;
          }
          if (!open) {
            words.push_back({c.bbox, "", int(b), int(l), number++});
            open = true;
          }
          Word& word = words.back();
          // For a word's first character this unites the box with itself and changes nothing.
          word.rect = unite(word.rect, c.bbox);
          append_utf8(word.text, c.c);
        }
      }
    }
  }
  return words;
}

int line_turn(Point dir) {
  if (dir.x == 0 && dir.y == 0) return 0;
  // Page y runs downwards, so dy is negated to make upward writing positive: (0, -1) gives 90
  // degrees.
  double degrees = std::atan2(-dir.y, dir.x) * 180.0 / M_PI;
  // In the default rounding mode 45 degrees is 0.5 and goes to 0, while 135 is 1.5 and goes to 2,
  // a turn of 180.
  long quarter = long(std::nearbyint(degrees / 90.0)) % 4;  // halves to even
  // The remainder keeps its sign: downward writing (0, 1) gives -90 degrees, so -1, which becomes
  // 3 and returns 270.
  if (quarter < 0) quarter += 4;
  return int(quarter * 90);
}

}  // namespace oz
