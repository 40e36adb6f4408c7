/*
 * Points an existing dictionary entry at another object, and gives a page private resource
 * dictionaries to make such a change in. For a page, own_page_resources must run before set_ref,
 * because set_ref follows references into shared dictionaries. Both change the document directly
 * and leave undo to the caller.
 */
#include "editing/pictures/set_ref.h"

#include "base/errors.h"
#include "document/mupdf/mu_context.h"

namespace oz {

void set_ref(pdf_document* doc, pdf_obj* holder, const std::vector<std::string>& keys, int value) {
  if (keys.empty()) throw UserError(SWAP_REFUSED);
  bool done = false;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* walk = holder;
    fz_var(walk);
    for (size_t j = 0; j + 1 < keys.size() && walk; ++j) {
      walk = pdf_dict_gets(ctx, walk, keys[j].c_str());  // resolves a reference, or is the inline dictionary
      if (!pdf_is_dict(ctx, walk)) walk = nullptr;
    }
    // A missing entry is not created; done stays false and the refusal is thrown below, outside
    // the noexcept lambda, where throwing would end the program.
    if (!walk || !pdf_dict_gets(ctx, walk, keys.back().c_str())) return;
    pdf_obj* ref = pdf_new_indirect(ctx, doc, value, 0);
    fz_try(ctx) pdf_dict_puts(ctx, walk, keys.back().c_str(), ref);
    fz_always(ctx) pdf_drop_obj(ctx, ref);
    fz_catch(ctx) fz_rethrow(ctx);
    done = true;
  });
  if (!done) throw UserError(SWAP_REFUSED);
}

void own_page_resources(pdf_document*, pdf_obj* page) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* own = pdf_dict_get(ctx, page, PDF_NAME(Resources));
    bool copied = false;
    if (!own || pdf_is_indirect(ctx, own)) {
      pdf_obj* inherited = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
      if (!inherited) return;
      // The copy is shallow, and put_drop hands its ownership to the page.
      pdf_dict_put_drop(ctx, page, PDF_NAME(Resources), pdf_copy_dict(ctx, inherited));
      own = pdf_dict_get(ctx, page, PDF_NAME(Resources));
      copied = true;
    }
    pdf_obj* xobjects = pdf_dict_get(ctx, own, PDF_NAME(XObject));
    // A copied /Resources still holds the shared /XObject dictionary: it needs its own copy too.
    if (xobjects && (copied || pdf_is_indirect(ctx, xobjects)))
      pdf_dict_put_drop(ctx, own, PDF_NAME(XObject), pdf_copy_dict(ctx, xobjects));
  });
}

}  // namespace oz
