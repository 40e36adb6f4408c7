#include "tests/document/text_pdf.h"

#include "document/mu_pdf.h"

namespace oz::test {

namespace {

pdf_obj* add_font(fz_context* ctx, pdf_document* doc, const FixtureFont& spec) {
  fz_font* font = spec.file.empty() ? fz_new_base14_font(ctx, spec.base14.c_str())
                                    : fz_new_font_from_file(ctx, nullptr, spec.file.c_str(), 0, 0);
  pdf_obj* ref = nullptr;
  fz_try(ctx) ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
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
    for (const FixtureFont& spec : page.fonts) {
      pdf_obj* font = add_font(ctx, doc, spec);
      pdf_dict_puts_drop(ctx, fonts, spec.resource.c_str(), font);
    }
    contents = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)page.content.data(), page.content.size());
    fz_rect media = fz_make_rect(float(page.x0), float(page.y0), float(page.x0 + page.w), float(page.y0 + page.h));
    page_obj = pdf_add_page(ctx, doc, media, page.rotation, resources, contents);
    pdf_insert_page(ctx, doc, -1, page_obj);
  }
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

std::string liberation(const std::string& face) {
  return "/usr/share/fonts/truetype/liberation2/Liberation" + face + ".ttf";
}

std::string dejavu(const std::string& face) { return "/usr/share/fonts/truetype/dejavu/DejaVu" + face + ".ttf"; }

}  // namespace oz::test
