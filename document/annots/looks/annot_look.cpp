/*
 * Picks the way an annotation's appearance is rebuilt: refresh_look tests for a text box in a
 * built-in face, then for a picture stamp, and leaves the rest to pdf_update_annot.
 */
#include "document/annots/looks/annot_look.h"

#include <cstring>

#include "document/annots/looks/freetext_look.h"

namespace oz {

namespace {

constexpr const char* STANDARD_STAMPS[] = {
    "Approved",     "Experimental",         "NotApproved",  "AsIs",       "Expired",
    "NotForPublicRelease", "Confidential", "Final",        "Sold",       "Departmental",
    "ForComment",   "TopSecret",            "Draft",        "ForPublicRelease"};

}  // namespace

bool is_picture_stamp(pdf_annot* annot) {
  return mu_call([&](fz_context* ctx) noexcept {
    if (pdf_annot_type(ctx, annot) != PDF_ANNOT_STAMP) return false;
    pdf_obj* obj = pdf_annot_obj(ctx, annot);
    // Without a normal appearance there is no picture to keep, so the stamp is left for MuPDF to
    // draw.
    if (!pdf_dict_getp(ctx, obj, "AP/N")) return false;
    const char* name = pdf_dict_get_name(ctx, obj, PDF_NAME(Name));
    if (!name || !*name) return false;
    // The match is exact, so a stamp named "draft" with an appearance counts as a picture stamp.
    for (const char* standard : STANDARD_STAMPS)
      if (std::strcmp(name, standard) == 0) return false;
    return true;
  });
}

void refresh_look(pdf_annot* annot) {
  if (has_builtin_freetext_face(annot)) {
    write_freetext_look(annot);
  } else if (is_picture_stamp(annot)) {
    // The picture form scales to the new box by itself.
    mu_try([&](fz_context* ctx) noexcept { pdf_set_annot_resynthesised(ctx, annot); });
  } else {
    mu_try([&](fz_context* ctx) noexcept { pdf_update_annot(ctx, annot); });
  }
}

}  // namespace oz
