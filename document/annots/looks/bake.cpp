/*
 * Flattens a document page by page, then strips its form. Each page first gets its missing looks
 * and an update, so that place_look finds an appearance to register through place_form. The
 * operators it returns are gathered and appended to the page content in one go, and only then does
 * keep_links delete the annotations they came from. The form goes last, because the widgets are
 * still needed while pages are drawn.
 */
#include "document/annots/looks/bake.h"

#include <cstdio>
#include <string>
#include <vector>

#include "document/annots/edits/page_forms.h"
#include "document/annots/looks/widget_looks.h"
#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_pdf.h"
#include "document/text/text_writer.h"

namespace oz {

namespace {

// PDF numbers have no exponent form: 0.00001 must be written out, where %g would give 1e-05.
std::string five_decimals(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5f", double(value));
  return text;
}

bool drawn(fz_context* ctx, pdf_annot* annot) {
  enum pdf_annot_type type = pdf_annot_type(ctx, annot);
  // Unapplied redactions would paint their mark without removing anything: dropped.
  if (type == PDF_ANNOT_LINK || type == PDF_ANNOT_POPUP || type == PDF_ANNOT_REDACT) return false;
  // Either flag is enough to leave an annotation out; the print flag plays no part.
  return !(pdf_annot_flags(ctx, annot) & (PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_VIEW));
}

// MuPDF keeps widgets in a list apart from the other annotations, hence two walks. Widgets come
// last and so are painted on top.
std::vector<pdf_annot*> annots_of(pdf_page* page) {
  std::vector<pdf_annot*> out;
  for (pdf_annot* a = mu_call([&](fz_context* c) noexcept { return pdf_first_annot(c, page); }); a;
       a = mu_call([&](fz_context* c) noexcept { return pdf_next_annot(c, a); }))
    out.push_back(a);
  for (pdf_annot* a = mu_call([&](fz_context* c) noexcept { return pdf_first_widget(c, page); }); a;
       a = mu_call([&](fz_context* c) noexcept { return pdf_next_widget(c, a); }))
    out.push_back(a);
  return out;
}

// Draws one annotation's look into the page; the operators placing it, or "" for none.
std::string place_look(pdf_document* doc, pdf_page* page, pdf_annot* annot) {
  char name[32] = "";
  fz_matrix m = fz_identity;
  mu_try([&](fz_context* ctx) noexcept {
    if (!drawn(ctx, annot)) return;
    pdf_obj* look = pdf_annot_ap(ctx, annot);
    if (!look) return;
    m = pdf_annot_transform(ctx, annot);
    place_form(ctx, doc, page->obj, look, "OzBaked", name, sizeof name);
  });
  // The name is still empty when the annotation is not drawn or has no appearance, as place_form
  // was then not reached.
  if (!*name) return "";
  return "q " + five_decimals(m.a) + " " + five_decimals(m.b) + " " + five_decimals(m.c) + " " + five_decimals(m.d) + " " + five_decimals(m.e) + " " + five_decimals(m.f) +
         " cm /" + name + " Do Q\n";
}

// Leaves only the links in the page's list of annotations.
void keep_links(pdf_page* page) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    // Runs backwards because a deletion moves the later entries down, and a forward walk would
    // skip the one after it.
    for (int k = pdf_array_len(ctx, annots) - 1; k >= 0; --k)
      if (!pdf_name_eq(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, k), PDF_NAME(Subtype)), PDF_NAME(Link)))
        pdf_array_delete(ctx, annots, k);
  });
}

// Runs inside mu_try: the answers of a field and its kids.
void drop_values(fz_context* ctx, pdf_obj* field, int depth) {
  // The depth limit ends the recursion even if Kids lead back to a parent.
  if (!pdf_is_dict(ctx, field) || depth > 32) return;
  pdf_dict_del(ctx, field, PDF_NAME(V));
  pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
  for (int k = 0; k < pdf_array_len(ctx, kids); ++k) drop_values(ctx, pdf_array_get(ctx, kids, k), depth + 1);
}

}  // namespace

void bake_annotations(pdf_document* doc) {
  int count = mu_call([&](fz_context* c) noexcept { return pdf_count_pages(c, doc); });
  for (int i = 0; i < count; ++i) {
    PagePtr page = load_page(doc, i);
    give_missing_looks(page.get());  // a box drawn only by viewers would be baked as nothing
    mu_try([&](fz_context* c) noexcept { pdf_update_page(c, page.get()); });
    std::string ops;
    for (pdf_annot* annot : annots_of(page.get())) ops += place_look(doc, page.get(), annot);
    if (!ops.empty()) append_page_content(page.get(), ops);
    keep_links(page.get());
  }
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* fields = pdf_dict_get(ctx, pdf_dict_get(ctx, root, PDF_NAME(AcroForm)), PDF_NAME(Fields));
    // Values go before the form is unlinked, since field dictionaries reachable from elsewhere
    // would otherwise keep their answers.
    for (int k = 0; k < pdf_array_len(ctx, fields); ++k) drop_values(ctx, pdf_array_get(ctx, fields, k), 0);
    pdf_dict_del(ctx, root, PDF_NAME(AcroForm));
  });
}

}  // namespace oz
