/*
 * Walks a page's resource dictionaries for its fonts, and reads a font's embedded program and
 * serif flag from its dictionary. page_fonts gathers the list by recursing through form XObjects;
 * true_flags searches that list by family, while font_program works on one font dictionary, such
 * as a PageFont's obj. load_font_bytes and has_glyphs work on programs and loaded fonts instead. A
 * MuError becomes none, null, false or unchanged flags where it is caught, but page_fonts lets it
 * through to its caller.
 */
#include "document/fonts/page_fonts.h"

#include <set>

#include "document/fonts/font_names.h"
#include "document/text/page_text.h"
#include "document/text/unicode_text.h"

namespace oz {

namespace {

pdf_obj* resolved(pdf_obj* obj) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_resolve_indirect(ctx, obj); });
}

// A missing key, or an object that is no dictionary, gives null, so lookups can be chained without
// checks between them.
pdf_obj* get(pdf_obj* dict, pdf_obj* key) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get(ctx, dict, key); });
}

// An object that is not a name gives an empty string.
std::string name_of(pdf_obj* obj) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_to_name(ctx, obj); });
}

// Appends the fonts of one resource dictionary, then descends into its forms. The seen sets hold
// object numbers and stop repeats and cycles; direct objects have the number 0 and can't be
// recognised again, so the depth limit bounds the descent as well (levels 0 to 8).
void collect(pdf_obj* resources, std::vector<PageFont>& out, std::set<int>& seen_fonts, std::set<int>& seen_forms,
             int depth) {
  if (!resources || depth > 8) return;
  pdf_obj* fonts = get(resources, PDF_NAME(Font));
  int n = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_len(ctx, fonts); });
  for (int k = 0; k < n; ++k) {
    PageFont font;
    pdf_obj* value = nullptr;
    const char* key = "";
    // Only pointers and a number are set inside the noexcept lambda; the string copies, which may
    // throw, wait until after it.
    mu_try([&](fz_context* ctx) noexcept {
      key = pdf_to_name(ctx, pdf_dict_get_key(ctx, fonts, k));
      value = pdf_dict_get_val(ctx, fonts, k);
      font.xref = pdf_to_num(ctx, value);
    });
    if (!pdf_is_dict(mu_ctx(), value)) continue;
    // A direct font has no number to compare, so it is listed each time it is met.
    if (font.xref && !seen_fonts.insert(font.xref).second) continue;
    font.resource = key;
    font.base_font = name_of(get(value, PDF_NAME(BaseFont)));
    font.obj = value;
    out.push_back(std::move(font));
  }
  pdf_obj* xobjects = get(resources, PDF_NAME(XObject));
  int m = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_len(ctx, xobjects); });
  for (int k = 0; k < m; ++k) {
    pdf_obj* form = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get_val(ctx, xobjects, k); });
    int num = mu_call([&](fz_context* ctx) noexcept { return pdf_to_num(ctx, form); });
    // Image XObjects are passed over. A form's number is recorded before the descent, so a form
    // that reaches itself through its own resources is not entered again.
    if (name_of(get(form, PDF_NAME(Subtype))) != "Form" || (num && !seen_forms.insert(num).second)) continue;
    collect(get(form, PDF_NAME(Resources)), out, seen_fonts, seen_forms, depth + 1);
  }
}

// The descriptor of a simple font, or of a composite font's first descendant.
pdf_obj* descriptor_of(pdf_obj* font) {
  pdf_obj* descriptor = get(font, PDF_NAME(FontDescriptor));
  if (descriptor) return descriptor;
  pdf_obj* descendants = resolved(get(font, PDF_NAME(DescendantFonts)));
  pdf_obj* first = mu_call([&](fz_context* ctx) noexcept { return pdf_array_get(ctx, descendants, 0); });
  return first ? get(first, PDF_NAME(FontDescriptor)) : nullptr;
}

}  // namespace

std::vector<PageFont> page_fonts(pdf_page* page) {
  std::vector<PageFont> out;
  std::set<int> seen_fonts, seen_forms;
  // Resources may sit on a parent node of the page tree instead of on the page itself.
  pdf_obj* resources =
      mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources)); });
  collect(resources, out, seen_fonts, seen_forms, 0);
  return out;
}

std::optional<std::string> font_program(pdf_obj* font) {
  try {
    pdf_obj* descriptor = descriptor_of(font);
    if (!descriptor) return std::nullopt;
    pdf_obj* stream = nullptr;
    // The first key present wins, in this order; later ones are not looked up once a stream is
    // found.
    for (pdf_obj* key : {PDF_NAME(FontFile), PDF_NAME(FontFile2), PDF_NAME(FontFile3)})
      if (!stream) stream = get(descriptor, key);
    if (!stream || !mu_call([&](fz_context* ctx) noexcept { return pdf_is_stream(ctx, stream); }))
      return std::nullopt;
    // pdf_load_stream undoes the stream's filters, so these are the program's plain bytes, copied
    // below before the buffer is dropped.
    BufferPtr data(mu_call([&](fz_context* ctx) noexcept { return pdf_load_stream(ctx, stream); }));
    unsigned char* bytes = nullptr;
    size_t len = fz_buffer_storage(mu_ctx(), data.get(), &bytes);
    if (len == 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes), len);
  } catch (const MuError&) {
    return std::nullopt;
  }
}

// The first font whose name matches decides. If its descriptor or flags can't be used, the flags
// come back unchanged and no later font of the family is tried.
int true_flags(pdf_page* page, const std::string& span_font, int flags) {
  try {
    std::string family = font_family(span_font);
    for (const PageFont& font : page_fonts(page)) {
      if (!same_font(font.base_font, family)) continue;
      // Simple fonts: an indirect descriptor; composite fonts: the first descendant's.
      pdf_obj* descriptor = nullptr;
      // Only indirect references are accepted on the way. A direct descriptor is passed over and
      // the descendants are looked at instead, which leaves descriptor null for a simple font.
      mu_try([&](fz_context* ctx) noexcept {
        pdf_obj* direct = pdf_dict_get(ctx, font.obj, PDF_NAME(FontDescriptor));
        if (pdf_is_indirect(ctx, direct)) {
          descriptor = direct;
          return;
        }
        pdf_obj* descendants = pdf_dict_get(ctx, font.obj, PDF_NAME(DescendantFonts));
        pdf_obj* first = pdf_array_get(ctx, descendants, 0);
        if (!pdf_is_indirect(ctx, first)) return;
        pdf_obj* inner = pdf_dict_get(ctx, first, PDF_NAME(FontDescriptor));
        if (pdf_is_indirect(ctx, inner)) descriptor = inner;
      });
      if (!descriptor) return flags;
      pdf_obj* value = get(descriptor, PDF_NAME(Flags));
      if (!mu_call([&](fz_context* ctx) noexcept { return pdf_is_int(ctx, value); })) return flags;
      // In a descriptor's Flags, 2 is Serif and 4 is Symbolic: 34 sets kSerif, 32 clears it, 6
      // sets it, and 4 alone leaves the flags as they came.
      int declared = mu_call([&](fz_context* ctx) noexcept { return pdf_to_int(ctx, value); });
      // pdfTeX marks every font Symbolic and none Serif: there the flag says nothing.
      if ((declared & 4) && !(declared & 2)) return flags;
      flags &= ~kSerif;
      if (declared & 2) flags |= kSerif;
      return flags;
    }
  } catch (const MuError&) {
  }
  return flags;
}

FontPtr load_font_bytes(const std::string& bytes) {
  try {
    BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept {
      return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }));
    // The font takes its own reference to the buffer, so dropping ours on return doesn't pull the
    // bytes from under it.
    return FontPtr(
        mu_call([&](fz_context* ctx) noexcept { return fz_new_font_from_buffer(ctx, nullptr, buffer.get(), 0, 0); }));
  } catch (const MuError&) {
    return nullptr;
  }
}

// Text that is empty or only white space gives true, as nothing in it needs a glyph.
bool has_glyphs(fz_font* font, const std::u32string& text) {
  for (char32_t c : text) {
    if (is_space(c)) continue;
    int gid = 0;
    try {
      gid = mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, font, int(c)); });
    } catch (const MuError&) {
      return false;
    }
    // Glyph 0 is .notdef, the box drawn for a missing character, so it counts as missing.
    if (gid <= 0) return false;
  }
  return true;
}

}  // namespace oz
