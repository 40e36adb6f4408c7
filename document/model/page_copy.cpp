/*
 * Grafts a page into another document, then rebuilds its annotation list there one by one. Each
 * annotation is edited as a copy while still in the source's terms, cut loose from what leads back
 * to its old page, grafted through the same map as the page, and only then tied to the new page.
 * Widgets also take their inherited values along and are listed in the destination's form. MuPDF
 * errors pass up through the fz_catch blocks to the mu_try in copy_page.
 */
#include "document/model/page_copy.h"

namespace oz {

namespace {

// Everything below runs inside mu_try: plain MuPDF calls, no C++ objects.

bool is_internal_destination(fz_context* ctx, pdf_obj* annot) {
  // Only destinations written out as arrays count, as these can refer to a page directly; a named
  // one is left in place.
  if (pdf_is_array(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Dest)))) return true;
  pdf_obj* action = pdf_dict_get(ctx, annot, PDF_NAME(A));
  return pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)) &&
         pdf_is_array(ctx, pdf_dict_get(ctx, action, PDF_NAME(D)));
}

// A widget leaves its field tree: it takes the field values it inherits and its full name.
void make_top_level_field(fz_context* ctx, pdf_obj* copy, pdf_obj* widget) {
  pdf_obj* keys[] = {PDF_NAME(FT), PDF_NAME(Ff), PDF_NAME(V), PDF_NAME(DV), PDF_NAME(DA),
                     PDF_NAME(Q), PDF_NAME(Opt), PDF_NAME(MaxLen)};
  for (pdf_obj* key : keys) {
    // Searched from the widget up through its parents; a value the copy has itself wins.
    // copy_annot deletes the copy's Parent later, and with it the way to these values.
    pdf_obj* value = pdf_dict_get_inheritable(ctx, widget, key);
    if (value && !pdf_dict_get(ctx, copy, key)) pdf_dict_put(ctx, copy, key, value);
  }
  char* name = pdf_field_name(ctx, widget);
  // The full name joins the parents' names with dots: "city" under "address" becomes
  // "address.city".
  fz_try(ctx) pdf_dict_put_text_string(ctx, copy, PDF_NAME(T), name);
  fz_always(ctx) fz_free(ctx, name);
  fz_catch(ctx) fz_rethrow(ctx);
}

pdf_obj* form_fields(fz_context* ctx, pdf_document* dst) {
  pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, dst), PDF_NAME(Root));
  pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
  if (!pdf_is_dict(ctx, form)) form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 2);
  pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
  if (!pdf_is_array(ctx, fields)) fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 4);
  return fields;
}

void copy_annot(fz_context* ctx, pdf_graft_map* map, pdf_document* dst, pdf_obj* dst_page, pdf_obj* dst_annots,
                pdf_obj* annot) {
  pdf_obj* copy = nullptr;
  pdf_obj* grafted = nullptr;
  pdf_obj* ref = nullptr;
  // These are set inside fz_try and read in fz_always: without fz_var their values could be lost
  // when an error jumps out.
  fz_var(copy);
  fz_var(grafted);
  fz_var(ref);
  fz_try(ctx) {
    bool widget = pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget));
    // A shallow copy, so that deleting its keys below leaves the source's annotation as it was.
    copy = pdf_copy_dict(ctx, annot);
    if (widget) make_top_level_field(ctx, copy, annot);
    if (is_internal_destination(ctx, copy)) {
      pdf_dict_del(ctx, copy, PDF_NAME(Dest));
      pdf_dict_del(ctx, copy, PDF_NAME(A));
    }
    // Grafting follows references, so these keys have to go first, or the old page and related
    // annotations would come along.
    pdf_dict_del(ctx, copy, PDF_NAME(P));
    pdf_dict_del(ctx, copy, PDF_NAME(Popup));
    pdf_dict_del(ctx, copy, PDF_NAME(Parent));
    pdf_dict_del(ctx, copy, PDF_NAME(IRT));
    grafted = pdf_graft_mapped_object(ctx, map, copy);
    // One indirect object, so that the page's list and the form's fields refer to the same widget.
    ref = pdf_add_object(ctx, dst, grafted);
    // Set only after the graft, since dst_page already belongs to dst.
    pdf_dict_put(ctx, ref, PDF_NAME(P), dst_page);
    pdf_array_push(ctx, dst_annots, ref);
    if (widget) pdf_array_push(ctx, form_fields(ctx, dst), ref);
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, ref);
    pdf_drop_obj(ctx, grafted);
    pdf_drop_obj(ctx, copy);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

void copy_page_imp(fz_context* ctx, pdf_graft_map* map, pdf_document* dst, int at, pdf_document* src, int from) {
  pdf_graft_mapped_page(ctx, map, at, src, from);
  // The page is already in: with -1, a document of 5 pages now counts 6 and the new page has index
  // 5.
  int index = at < 0 ? pdf_count_pages(ctx, dst) - 1 : at;
  pdf_obj* dst_page = pdf_lookup_page_obj(ctx, dst, index);
  pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, src, from), PDF_NAME(Annots));
  int count = pdf_array_len(ctx, annots);
  if (count == 0) return;
  pdf_obj* dst_annots = pdf_dict_put_array(ctx, dst_page, PDF_NAME(Annots), count);
  for (int i = 0; i < count; ++i) {
    pdf_obj* annot = pdf_array_get(ctx, annots, i);
    // Popups are opened by the viewer; they belong to the annotation left behind.
    if (!pdf_is_dict(ctx, annot) || pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Popup)))
      continue;
    copy_annot(ctx, map, dst, dst_page, dst_annots, annot);
  }
}

}  // namespace

void copy_page(pdf_graft_map* map, pdf_document* dst, int at, pdf_document* src, int from) {
  mu_try([&](fz_context* ctx) noexcept { copy_page_imp(ctx, map, dst, at, src, from); });
}

}  // namespace oz
