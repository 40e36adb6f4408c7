/*
 * Wraps a content stream and the resources it names in a form XObject and makes that an
 * annotation's normal look. The other two functions supply ingredients for such streams: numbers
 * as text and a Helvetica font object. MuPDF errors are passed on after the references held here
 * are dropped.
 */
#include "document/annots/looks/look_form.h"

#include <cstdio>

#include "document/mupdf/mu_context.h"

namespace oz {

void put_look_form(pdf_annot* annot, const std::string& content, fz_rect bbox, fz_matrix matrix,
                   const std::vector<LookResource>& resources) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_document* doc = pdf_annot_page(ctx, annot)->doc;
    pdf_obj* res = nullptr;
    pdf_obj* form = nullptr;
    fz_buffer* buf = nullptr;
    // These change inside fz_try and are read after a possible longjmp; without fz_var the cleanup
    // could see stale values.
    fz_var(res);
    fz_var(form);
    fz_var(buf);
    fz_try(ctx) {
      res = pdf_new_dict(ctx, doc, 2);
      for (const LookResource& r : resources) {
        pdf_obj* kind = r.kind == LookResource::font ? PDF_NAME(Font) : PDF_NAME(XObject);
        pdf_obj* names = pdf_dict_get(ctx, res, kind);
        // The Font or XObject dictionary is made when the first resource of its kind turns up.
        if (!names) names = pdf_dict_put_dict(ctx, res, kind, 4);
        // Poppler can't place a font written inline in a look: it asks for an object that isn't there.
        if (r.kind == LookResource::font && !pdf_is_indirect(ctx, r.obj)) pdf_dict_puts_drop(ctx, names, r.name.c_str(), pdf_add_object(ctx, doc, r.obj));
        else pdf_dict_puts(ctx, names, r.name.c_str(), r.obj);
      }
      buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.data()), content.size());
      form = pdf_new_xobject(ctx, doc, bbox, matrix, res, buf);
      // A fresh /AP replaces the old one whole, so earlier rollover and pressed looks go too.
      pdf_dict_put(ctx, pdf_dict_put_dict(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(AP), 1), PDF_NAME(N), form);
      pdf_set_annot_resynthesised(ctx, annot);
      if (pdf_annot_type(ctx, annot) == PDF_ANNOT_WIDGET) pdf_clean_obj(ctx, pdf_annot_obj(ctx, annot));
    }
    fz_always(ctx) {
      fz_drop_buffer(ctx, buf);
      pdf_drop_obj(ctx, form);
      pdf_drop_obj(ctx, res);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

std::string look_number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

ObjPtr helvetica_winansi(pdf_document* doc) {
  return ObjPtr(mu_call([&](fz_context* ctx) noexcept {
    // The dictionary is added to the document as an object of its own, so put_look_form can name
    // it as it is.
    pdf_obj* helv = pdf_add_new_dict(ctx, doc, 4);
    fz_try(ctx) {
      pdf_dict_put(ctx, helv, PDF_NAME(Type), PDF_NAME(Font));
      pdf_dict_put(ctx, helv, PDF_NAME(Subtype), PDF_NAME(Type1));
      pdf_dict_put_name(ctx, helv, PDF_NAME(BaseFont), "Helvetica");
      pdf_dict_put(ctx, helv, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
    }
    fz_catch(ctx) {
      pdf_drop_obj(ctx, helv);
      fz_rethrow(ctx);
    }
    return helv;
  }));
}

}  // namespace oz
