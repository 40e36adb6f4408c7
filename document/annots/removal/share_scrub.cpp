/*
 * Deletes entries in place, first in the catalogue and then page by page, annotations included.
 */
#include "document/annots/removal/share_scrub.h"

#include "document/mupdf/mu_context.h"

namespace oz {

namespace {

bool is_script(fz_context* ctx, pdf_obj* action) {
  return pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(JavaScript));
}

void scrub_annots(fz_context* ctx, pdf_obj* page) {
  pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
  // Backwards, because a deletion moves the later entries down: with the entry at 2 of 5 gone,
  // those at 3 and 4 land on 2 and 3, and the loop goes on to 1.
  for (int k = pdf_array_len(ctx, annots) - 1; k >= 0; --k) {
    pdf_obj* annot = pdf_array_get(ctx, annots, k);
    if (!pdf_is_dict(ctx, annot)) continue;
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(FileAttachment))) {
      pdf_array_delete(ctx, annots, k);
      continue;
    }
    pdf_dict_del(ctx, annot, PDF_NAME(AA));
    // An action of another kind, such as URI, stays, so ordinary links go on working.
    if (is_script(ctx, pdf_dict_get(ctx, annot, PDF_NAME(A)))) pdf_dict_del(ctx, annot, PDF_NAME(A));
  }
}

}  // namespace

void scrub_for_sharing(pdf_document* doc) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* names = pdf_dict_get(ctx, root, PDF_NAME(Names));
    if (pdf_is_dict(ctx, names)) {  // deleting from anything else throws
      pdf_dict_del(ctx, names, PDF_NAME(EmbeddedFiles));
      pdf_dict_del(ctx, names, PDF_NAME(JavaScript));
    }
    pdf_dict_del(ctx, root, PDF_NAME(AA));
    // An opening destination written as an array has no /S, so it is no script and stays.
    if (is_script(ctx, pdf_dict_gets(ctx, root, "OpenAction"))) pdf_dict_dels(ctx, root, "OpenAction");
    int count = pdf_count_pages(ctx, doc);
    for (int i = 0; i < count; ++i) {
      pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
      pdf_dict_del(ctx, page, PDF_NAME(AA));
      pdf_dict_dels(ctx, page, "Thumb");
      scrub_annots(ctx, page);
    }
  });
}

}  // namespace oz
