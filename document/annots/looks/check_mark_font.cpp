#include "document/annots/looks/check_mark_font.h"

namespace oz {

pdf_obj* add_check_mark_font(fz_context* ctx, pdf_document* doc) noexcept {
  pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
  pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
  if (!pdf_is_dict(ctx, form)) form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 2);
  pdf_obj* dr = pdf_dict_get(ctx, form, PDF_NAME(DR));
  if (!pdf_is_dict(ctx, dr)) dr = pdf_dict_put_dict(ctx, form, PDF_NAME(DR), 1);
  pdf_obj* fonts = pdf_dict_get(ctx, dr, PDF_NAME(Font));
  if (!pdf_is_dict(ctx, fonts)) fonts = pdf_dict_put_dict(ctx, dr, PDF_NAME(Font), 1);
  pdf_obj* font = pdf_dict_get(ctx, fonts, PDF_NAME(ZaDb));
  if (pdf_is_dict(ctx, font)) {
    // A text encoding names the codes' glyphs ("4" is "four"), which the Dingbats font lacks:
    // Poppler then draws no mark at all.
    if (pdf_dict_get(ctx, font, PDF_NAME(Encoding))) pdf_dict_del(ctx, font, PDF_NAME(Encoding));
    // Written inline, it would be copied inline into the looks, where Poppler can't place it.
    if (!pdf_is_indirect(ctx, font)) pdf_dict_put_drop(ctx, fonts, PDF_NAME(ZaDb), pdf_add_object(ctx, doc, font));
    return pdf_dict_get(ctx, fonts, PDF_NAME(ZaDb));
  }
  font = pdf_add_new_dict(ctx, doc, 3);
  pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
  pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
  pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "ZapfDingbats");
  pdf_dict_put_drop(ctx, fonts, PDF_NAME(ZaDb), font);
  return pdf_dict_get(ctx, fonts, PDF_NAME(ZaDb));
}

}  // namespace oz
