/*
 * Builds a one-page PDF from a hand-written content stream and a list of fonts, and cuts font
 * files down to chosen letters. The page is put together by functions that hold nothing but raw
 * pointers and references, because MuPDF raises errors with a long jump that skips C++
 * destructors. What they create is therefore released in fz_always blocks before an error is
 * passed on.
 */
#include "tests/document/text_pdf.h"

#include <harfbuzz/hb-subset.h>

#include <stdexcept>

#include "document/mupdf/mu_pdf.h"
#include "base/files.h"

namespace oz::test {

namespace {

// Bytes in memory win over a file, and a file over a base 14 name. The caller owns the returned
// reference.
pdf_obj* add_font(fz_context* ctx, pdf_document* doc, const FixtureFont& wanted) {
  fz_font* font = nullptr;
  // fz_var keeps the value of a variable set inside fz_try intact when an error jumps out of the
  // block.
  fz_var(font);
  if (!wanted.bytes.empty()) {
    fz_buffer* buffer = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)wanted.bytes.data(), wanted.bytes.size());
    fz_try(ctx) font = fz_new_font_from_buffer(ctx, nullptr, buffer, 0, 0);
    fz_always(ctx) fz_drop_buffer(ctx, buffer);
    fz_catch(ctx) fz_rethrow(ctx);
  } else if (!wanted.file.empty()) {
    font = fz_new_font_from_file(ctx, nullptr, wanted.file.c_str(), 0, 0);
  } else {
    font = fz_new_base14_font(ctx, wanted.base14.c_str());
  }
  pdf_obj* ref = nullptr;
  fz_var(ref);
  fz_try(ctx) {
    ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
    // This replaces just the name in the font's dictionary; the program loaded above stays as it
    // was.
    if (!wanted.base_font.empty()) pdf_dict_put_name(ctx, ref, PDF_NAME(BaseFont), wanted.base_font.c_str());
    if (!wanted.to_unicode.empty()) {
      fz_buffer* cmap = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)wanted.to_unicode.data(),
                                                       wanted.to_unicode.size());
      fz_try(ctx) pdf_dict_put_drop(ctx, ref, PDF_NAME(ToUnicode), pdf_add_stream(ctx, doc, cmap, nullptr, 0));
      fz_always(ctx) fz_drop_buffer(ctx, cmap);
      fz_catch(ctx) fz_rethrow(ctx);
    }
  }
  fz_always(ctx) fz_drop_font(ctx, font);
  fz_catch(ctx) fz_rethrow(ctx);
  return ref;
}

void build(fz_context* ctx, pdf_document* doc, const TextPage& page) {
  pdf_obj* resources = pdf_new_dict(ctx, doc, 2);
  fz_buffer* contents = nullptr;
  pdf_obj* page_obj = nullptr;
  fz_var(contents);
  fz_var(page_obj);
  fz_try(ctx) {
    pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 4);
    for (const FixtureFont& wanted : page.fonts) {
      pdf_obj* font = add_font(ctx, doc, wanted);
      // The dictionary takes over the reference from add_font, so it isn't dropped here.
      pdf_dict_puts_drop(ctx, fonts, wanted.resource.c_str(), font);
    }
    contents = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)page.content.data(), page.content.size());
    fz_rect media = fz_make_rect(float(page.x0), float(page.y0), float(page.x0 + page.w), float(page.y0 + page.h));
    page_obj = pdf_add_page(ctx, doc, media, page.rotation, resources, contents);
    // pdf_add_page makes the page object without listing it in the page tree. Inserting at -1 puts
    // it at the end.
    pdf_insert_page(ctx, doc, -1, page_obj);
  }
  // This runs on success and failure alike. A pointer that was never filled is still null, which
  // the drop calls accept.
  fz_always(ctx) {
    pdf_drop_obj(ctx, page_obj);
    fz_drop_buffer(ctx, contents);
    pdf_drop_obj(ctx, resources);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

}  // namespace

std::string text_pdf(const TextPage& page) {
  DocPtr doc(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  mu_try([&](fz_context* ctx) noexcept { build(ctx, doc.get(), page); });
  pdf_write_options options = snapshot_options();
  return write_pdf_bytes(doc.get(), options);
}

std::string subset_font(const std::string& file, const std::u32string& letters) {
  std::string data = read_file(file);
  // The blob borrows the string's memory without copying it, so data has to outlive the blob and
  // the face made from it.
  hb_blob_t* blob = hb_blob_create(data.data(), unsigned(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  // The set belongs to the input and goes with it, so it has no destroy call of its own.
  hb_set_t* unicodes = hb_subset_input_unicode_set(input);
  for (char32_t c : letters) hb_set_add(unicodes, c);
  hb_face_t* cut = hb_subset_or_fail(face, input);
  std::string out;
  if (cut) {
    hb_blob_t* result = hb_face_reference_blob(cut);
    unsigned len = 0;
    const char* bytes = hb_blob_get_data(result, &len);
    // The bytes are copied out because they belong to the blob released next.
    out.assign(bytes, len);
    hb_blob_destroy(result);
    hb_face_destroy(cut);
  }
  hb_subset_input_destroy(input);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  // A failed cut leaves the result empty. The throw waits until the HarfBuzz objects are released,
  // since they have no destructors to do it.
  if (out.empty()) throw std::runtime_error("subset failed");
  return out;
}

std::string liberation(const std::string& face) {
  return "/usr/share/fonts/truetype/liberation2/Liberation" + face + ".ttf";
}

std::string dejavu(const std::string& face) { return "/usr/share/fonts/truetype/dejavu/DejaVu" + face + ".ttf"; }

}  // namespace oz::test
