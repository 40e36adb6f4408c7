/*
 * Gives a page its own copy of its resources and registers a form there, handing the name back for
 * the caller's Do operator.
 */
#include "document/annots/edits/page_forms.h"

#include <cstdio>

namespace oz {

namespace {

void free_name(fz_context* ctx, pdf_obj* xobjects, const char* prefix, char* name, size_t size) {
  std::snprintf(name, size, "%s", prefix);
  // With prefix and prefix1 both taken, the loop stops at prefix2.
  for (int k = 1; pdf_dict_gets(ctx, xobjects, name); ++k) std::snprintf(name, size, "%s%d", prefix, k);
}

}  // namespace

void place_form(fz_context* ctx, pdf_document* doc, pdf_obj* page, pdf_obj* form, const char* prefix, char* name,
                size_t size) {
  pdf_obj* inherited = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
  pdf_obj* resources = inherited ? pdf_copy_dict(ctx, inherited) : pdf_new_dict(ctx, doc, 2);
  fz_try(ctx) {
    pdf_dict_put(ctx, page, PDF_NAME(Resources), resources);
    pdf_obj* old = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    // The copy of the resources is shallow and still points at the shared XObject dictionary, so
    // that one is copied too before the form goes in.
    pdf_obj* xobjects = pdf_is_dict(ctx, old) ? pdf_copy_dict(ctx, old) : pdf_new_dict(ctx, doc, 1);
    fz_try(ctx) {
      pdf_dict_put(ctx, resources, PDF_NAME(XObject), xobjects);
      free_name(ctx, xobjects, prefix, name, size);
      pdf_dict_puts(ctx, xobjects, name, form);
    }
    fz_always(ctx) pdf_drop_obj(ctx, xobjects);
    fz_catch(ctx) fz_rethrow(ctx);
  }
  fz_always(ctx) pdf_drop_obj(ctx, resources);
  fz_catch(ctx) fz_rethrow(ctx);
}

}  // namespace oz
