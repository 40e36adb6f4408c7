/*
 * Draws content operators onto existing PDF pages in the orientation a reader sees. A caller makes
 * an OverlayFont, builds the shared resources from it, encodes text with operand, and passes the
 * finished operators to overlay_pdf, which wraps them in a form XObject whose matrix maps the
 * shown frame to the page's user space. The constructor settles the encoding that operand must
 * follow: two-byte glyph numbers when font bytes are embedded, single Windows-1252 bytes
 * otherwise.
 */
#include "tools/pdf/overlay.h"

#include <algorithm>
#include <cstdio>
#include <cmath>

#include "base/errors.h"
#include "document/annots/edits/page_forms.h"
#include "document/fonts/font_resolve.h"
#include "document/mupdf/mu_pdf.h"
#include "document/mupdf/page_frame.h"
#include "document/text/text_layout.h"
#include "document/text/text_writer.h"
#include "document/text/unicode_text.h"
#include "document/fonts/font_subset.h"

namespace oz {

namespace {

// Smaller fonts (a Latin face with its Greek and Cyrillic) go in whole.
constexpr size_t kSubsetAbove = 1 << 20;

ResolvedFont font_for(const std::string& code, const std::string& text) {
  try {
    return builtin_for_text(code, code, text);
  } catch (const UserError& e) {
    throw ToolError(e.what());
  }
}

void hex(std::string& out, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  out += buf;
}

// The shown frame (origin bottom left, y up) to PDF user space.
fz_matrix shown_to_user(const PageFrame& frame) {
  const Rect& c = frame.crop;
  switch (frame.rotation) {
    // With a crop box from (0, 0) to (600, 800), shown (0, 0) lands on user (600, 0), the corner
    // that a clockwise quarter turn brings to the bottom left, and shown (800, 600) lands on (0,
    // 800).
    case 90: return fz_make_matrix(0, 1, -1, 0, float(c.x1), float(c.y0));
    case 180: return fz_make_matrix(-1, 0, 0, -1, float(c.x1), float(c.y1));
    case 270: return fz_make_matrix(0, -1, 1, 0, float(c.x0), float(c.y1));
    default: return fz_make_matrix(1, 0, 0, 1, float(c.x0), float(c.y0));
  }
}

}  // namespace

OverlayFont::OverlayFont(pdf_document* doc, const std::string& code, const std::string& sample_text) {
  ResolvedFont resolved = font_for(code, sample_text);
  if (resolved.bytes && resolved.bytes->size() > kSubsetAbove) {
    std::u32string letters = utf8_to_u32(sample_text);
    // A large font is cut to the letters of `sample_text`, so text drawn with it later should use
    // no others. When the cut gives nothing, the whole font goes in.
    if (auto cut = subset_program(*resolved.bytes, letters)) resolved.bytes = std::move(cut);
  }
  font_ = font_object(resolved.resource, resolved.bytes);
  glyph_ids_ = resolved.bytes.has_value();
  fz_font* font = font_.get();
  bool ids = glyph_ids_;
  ref_.reset(mu_call([&](fz_context* ctx) noexcept {
    return ids ? pdf_add_cid_font(ctx, doc, font) : pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
  }));
}

double OverlayFont::width(const std::string& text, double size) const {
  return text_width(font_.get(), utf8_to_u32(text), size);
}

std::string OverlayFont::operand(const std::string& text) const {
  std::string out = "<";
  for (char32_t c : utf8_to_u32(text)) {
    if (glyph_ids_) {
      int gid = mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, font_.get(), int(c)); });
      // Four digits make the two bytes of one glyph number: glyph 36 is written 0024.
      hex(out, unsigned(gid), 4);
    } else {
      // A letter outside Windows-1252 is written as '?', so each character still takes exactly one
      // byte.
      int code = fz_windows_1252_from_unicode(int(c));
      hex(out, unsigned(code < 0 ? '?' : code), 2);
    }
  }
  return out + ">";
}

ObjPtr overlay_resources(pdf_document* doc, const OverlayFont& font, double opacity) {
  float alpha = float(std::clamp(opacity, 0.0, 1.0));
  pdf_obj* font_ref = font.object();
  return ObjPtr(mu_call([&](fz_context* ctx) noexcept {
    pdf_obj* resources = pdf_new_dict(ctx, doc, 2);
    pdf_obj* ref = nullptr;
    fz_try(ctx) {
      pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1), "F", font_ref);
      pdf_obj* state = pdf_dict_puts_dict(ctx, pdf_dict_put_dict(ctx, resources, PDF_NAME(ExtGState), 1), "GS", 3);
      pdf_dict_put(ctx, state, PDF_NAME(Type), PDF_NAME(ExtGState));
      // PDF keeps separate opacities for fills (ca) and strokes (CA); both get the same value.
      pdf_dict_put_real(ctx, state, PDF_NAME(ca), alpha);
      pdf_dict_put_real(ctx, state, PDF_NAME(CA), alpha);
      ref = pdf_add_object(ctx, doc, resources);
    }
    // The document holds its own reference once the dictionary is added, so the local one is
    // dropped on success and failure alike.
    fz_always(ctx) pdf_drop_obj(ctx, resources);
    fz_catch(ctx) fz_rethrow(ctx);
    return ref;
  }));
}

ShownSize shown_size(pdf_document* doc, int page) {
  pdf_obj* obj = mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_page_obj(ctx, doc, page); });
  PageFrame frame = PageFrame::of(obj);
  // A quarter turn swaps the sides: a 600 by 800 page is shown as 800 by 600.
  bool turned = frame.rotation == 90 || frame.rotation == 270;
  return turned ? ShownSize{frame.height(), frame.width()} : ShownSize{frame.width(), frame.height()};
}

void overlay_pdf(pdf_document* doc, int page, const std::string& operators, pdf_obj* resources) {
  PagePtr loaded = load_page(doc, page);
  PageFrame frame = PageFrame::of(loaded->obj);
  ShownSize size = shown_size(doc, page);
  fz_matrix matrix = shown_to_user(frame);
  fz_rect box = fz_make_rect(0, 0, float(size.width), float(size.height));
  char name[32] = "";
  pdf_obj* page_obj = loaded->obj;
  mu_try([&](fz_context* ctx) noexcept {
    fz_buffer* contents = fz_new_buffer_from_copied_data(
        ctx, reinterpret_cast<const unsigned char*>(operators.data()), operators.size());
    pdf_obj* form = nullptr;
    // MuPDF reports errors by longjmp; without this the always block could see an old value of
    // `form` and not drop it.
    fz_var(form);
    fz_try(ctx) {
      form = pdf_new_xobject(ctx, doc, box, matrix, resources, contents);
      place_form(ctx, doc, page_obj, form, "OzOverlay", name, sizeof name);
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, form);
      fz_drop_buffer(ctx, contents);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
  // `name` is filled while the form is placed, so the drawing operator can only be put together
  // afterwards.
  append_page_content(loaded.get(), std::string("/") + name + " Do");
}

std::string pdf_number(double value) {
  char buf[32];
  // Fixed notation, since PDF numbers have no exponent. Values that would round to zero become 0
  // first, so -0.0002 gives "0" and not "-0".
  std::snprintf(buf, sizeof buf, "%.3f", std::abs(value) < 5e-4 ? 0.0 : value);
  std::string text = buf;
  while (text.back() == '0') text.pop_back();
  // The point stops the loop above, so zeros before it stay: "100.000" ends as "100" and "12.500"
  // as "12.5".
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace oz
