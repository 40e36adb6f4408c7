// Which pages are pictures of text, and the page picture that is read.
#include <algorithm>
#include <cstring>

#include "document/fonts/page_fonts.h"
#include "document/mupdf/mu_pdf.h"
#include "document/text/plain_text.h"
#include "document/text/unicode_text.h"
#include "scan/scanwords.h"

namespace oz::scanwords {

namespace {

// Every layer we write starts so (its stream is "q\n" + the operators + "\nQ\n").
constexpr const char* kLayerStart = "q\nBT 3 Tr /";

fz_rect shown_bounds(pdf_page* page) {
  return mu_call([&](fz_context* ctx) noexcept { return fz_bound_page(ctx, &page->super); });
}

// Never below 1, because callers divide by it.
double longer_side(pdf_page* page) {
  fz_rect b = shown_bounds(page);
  return std::max(1.0, double(std::max(b.x1 - b.x0, b.y1 - b.y0)));
}

bool has_fonts(pdf_page* page) {
  try {
    return !page_fonts(page).empty();
  } catch (const std::exception&) {
    // Fonts that can't be read count as none, so is_scan goes on to judge the page by its ink.
    return false;
  }
}

// The page's text, trimmed, in characters.
size_t text_length(pdf_page* page) {
  std::u32string text;
  fz_stext_page* stext = mu_call([&](fz_context* ctx) noexcept {
    return fz_new_stext_page_from_page(ctx, &page->super, nullptr);
  });
  for (fz_stext_block* b = stext->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      for (fz_stext_char* c = l->first_char; c; c = c->next) text.push_back(char32_t(c->c));
      // Line ends count as characters too: lines "ab" and "cd" make 5, the last line end being
      // trimmed.
      text.push_back(U'\n');
    }
  }
  fz_drop_stext_page(mu_ctx(), stext);
  return trim(text).size();
}

// The prefix must fit in the 32 bytes of `head`. A stream that is shorter than the prefix or can't
// be read is simply no match.
bool stream_starts_with(pdf_obj* stream, const char* prefix) {
  size_t n = std::strlen(prefix);
  char head[32] = {};
  size_t got = 0;
  try {
    StreamPtr in(mu_call([&](fz_context* ctx) noexcept { return pdf_open_stream(ctx, stream); }));
    got = mu_call([&](fz_context* ctx) noexcept {
      return fz_read(ctx, in.get(), reinterpret_cast<unsigned char*>(head), n);
    });
  } catch (const MuError&) {
    return false;
  }
  return got == n && std::memcmp(head, prefix, n) == 0;
}

}  // namespace

bool has_scan_layer(pdf_page* page) {
  pdf_obj* contents = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get(ctx, page->obj, PDF_NAME(Contents)); });
  if (!mu_call([&](fz_context* ctx) noexcept { return pdf_is_array(ctx, contents); })) return false;
  int n = mu_call([&](fz_context* ctx) noexcept { return pdf_array_len(ctx, contents); });
  // Starts at the second part: a layer counts only when it comes after other content, so a page
  // whose first or sole stream begins this way isn't taken for one.
  for (int k = 1; k < n; ++k) {
    pdf_obj* part = mu_call([&](fz_context* ctx) noexcept { return pdf_array_get(ctx, contents, k); });
    if (stream_starts_with(part, kLayerStart)) return true;
  }
  return false;
}

// Draws the page in grey with its longer side at about 600 pixels and counts those darker than
// 200. A 595 by 842 point page becomes about 424 by 600, or 254,400 pixels, so it is blank with 50
// dark ones and not with 51.
bool looks_blank(pdf_page* page) {
  // Fine enough that a thin typewriter face keeps its ink; a lone speck is still nothing.
  float zoom = float(600 / longer_side(page));
  PixmapPtr grey(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_pixmap_from_page(ctx, &page->super, fz_scale(zoom, zoom), fz_device_gray(ctx), 0);
  }));
  int w = grey->w, h = grey->h;
  if (w <= 0 || h <= 0) return true;
  size_t dark = 0;
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = grey->samples + size_t(y) * grey->stride;
    for (int x = 0; x < w; ++x) dark += row[x] < 200;
  }
  return double(dark) < 0.0002 * double(w) * double(h);
}

// The tests run from the layer check to the drawing of the page, and the first that settles it
// wins. A page that already has our layer is never a scan, which keeps it from getting a second
// one.
bool is_scan(pdf_page* page) {
  if (has_scan_layer(page)) return false;
  size_t chars = text_length(page);
  // Text with no picture under it is the page's own words, however few: reading would write them twice.
  if (chars > 0 && !page_draws_images(page)) return false;
  // A picture page with fonts and enough characters already has usable text; with fewer, such as a
  // stamped page number, it can still be a scan.
  if (has_fonts(page) && chars >= size_t(FEW_WORDS)) return false;
  return !looks_blank(page);
}

Rendered render_for_reading(pdf_page* page) {
  // The cap of 4 keeps a very small page from being blown up without limit. The zoom is returned
  // with the pixels so that callers know the scale.
  double zoom = std::min(4.0, READ_EDGE / longer_side(page));
  return {render_page(page, zoom), zoom};
}

Picture encode_picture(const Rendered& rendered) {
  fz_pixmap* pixmap = rendered.pixmap.get();
  return {png_bytes(pixmap), rendered.zoom, pixmap->w, pixmap->h};
}

Picture picture(pdf_page* page) { return encode_picture(render_for_reading(page)); }

std::vector<PageLine> lines_to_points(pdf_page* page, const std::vector<EngineLine>& lines) {
  fz_rect b = shown_bounds(page);
  double w = b.x1 - b.x0, h = b.y1 - b.y0;
  // Engine corners are fractions with y going up from the bottom, while page points go down from
  // the top. On a 600 by 800 page starting at 0, (0.5, 0.25) becomes (300, 600).
  auto point = [&](Point p) { return Point{b.x0 + p.x * w, b.y0 + (1 - p.y) * h}; };
  std::vector<PageLine> out;
  for (const EngineLine& line : lines) {
    PageLine words;
    for (const EngineWord& word : line)
      words.push_back({word.text, point(word.corners.bl), point(word.corners.br), point(word.corners.tl)});
    // Lines without words are dropped, so positions in the result may not match those in `lines`.
    if (!words.empty()) out.push_back(std::move(words));
  }
  return out;
}

}  // namespace oz::scanwords
