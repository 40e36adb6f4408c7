#include "signing/change_kinds.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "document/mupdf/mu_context.h"

namespace oz {

namespace {

enum Level { NONE, LTA, FORMS, ANNOTS, OTHER };
constexpr std::array<const char*, 5> NAMES = {"NONE", "LTA_UPDATES", "FORM_FILLING", "ANNOTATIONS", "OTHER"};

bool same_text(fz_context* ctx, pdf_obj* a, pdf_obj* b);

// The dicts equal once the keys that the harmless kinds may change are left out.
bool same_except(fz_context* ctx, pdf_obj* a, pdf_obj* b, std::initializer_list<const char*> keys) {
  if (pdf_dict_len(ctx, a) == 0 && pdf_dict_len(ctx, b) == 0) return false;
  pdf_obj* ca = pdf_copy_dict(ctx, a);
  pdf_obj* cb = pdf_copy_dict(ctx, b);
  for (const char* key : keys) {
    pdf_dict_dels(ctx, ca, key);
    pdf_dict_dels(ctx, cb, key);
  }
  bool same = same_text(ctx, ca, cb);
  pdf_drop_obj(ctx, ca);
  pdf_drop_obj(ctx, cb);
  return same;
}

bool named(fz_context* ctx, pdf_obj* name, const char* text) {
  return pdf_is_name(ctx, name) && strcmp(pdf_to_name(ctx, name), text) == 0;
}

bool is_signature_widget(fz_context* ctx, pdf_obj* obj) {
  return pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Widget)) &&
         pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(FT)), PDF_NAME(Sig));
}

// The array kept its entries in order and gained only signature widgets (a page's /Annots or
// the form's /Fields when a later signature is added).
bool only_signatures_appended(fz_context* ctx, pdf_obj* before, pdf_obj* after) {
  if (!pdf_is_array(ctx, after)) return false;
  int kept = pdf_is_array(ctx, before) ? pdf_array_len(ctx, before) : 0;
  if (pdf_array_len(ctx, after) <= kept) return false;
  for (int i = 0; i < kept; ++i)
    if (!same_text(ctx, pdf_array_get(ctx, before, i), pdf_array_get(ctx, after, i))) return false;
  for (int i = kept; i < pdf_array_len(ctx, after); ++i)
    if (!is_signature_widget(ctx, pdf_array_get(ctx, after, i))) return false;
  return true;
}

bool signatures_added_under(fz_context* ctx, pdf_obj* before, pdf_obj* after, pdf_obj* key) {
  pdf_obj* b = pdf_dict_get(ctx, before, key);
  pdf_obj* a = pdf_dict_get(ctx, after, key);
  return same_text(ctx, b, a) || only_signatures_appended(ctx, b, a);
}

// What a later signature adds: its field and widget, listed on its page and in the form.
bool is_added_signature(fz_context* ctx, pdf_obj* before, pdf_obj* after, bool is_new) {
  pdf_obj* type = pdf_dict_get(ctx, after, PDF_NAME(Type));
  if (is_new) return pdf_name_eq(ctx, type, PDF_NAME(Sig)) || is_signature_widget(ctx, after);
  if (only_signatures_appended(ctx, before, after)) return true;
  if (pdf_name_eq(ctx, type, PDF_NAME(Page)))
    return same_except(ctx, before, after, {"Annots"}) && signatures_added_under(ctx, before, after, PDF_NAME(Annots));
  bool form = pdf_dict_get(ctx, after, PDF_NAME(Fields)) != nullptr;
  if (form && same_except(ctx, before, after, {"Fields", "SigFlags"}))
    return signatures_added_under(ctx, before, after, PDF_NAME(Fields));
  if (pdf_name_eq(ctx, type, PDF_NAME(Catalog)) && same_except(ctx, before, after, {"AcroForm"}))
    return is_added_signature(ctx, pdf_dict_get(ctx, before, PDF_NAME(AcroForm)),
                              pdf_dict_get(ctx, after, PDF_NAME(AcroForm)), false);
  return false;
}

Level kind_of(fz_context* ctx, pdf_obj* before, pdf_obj* after, bool is_new) {
  // Adding a signature is how a document is signed again: harmless to earlier signatures.
  if (is_added_signature(ctx, before, after, is_new)) return LTA;
  pdf_obj* type = pdf_dict_get(ctx, after, PDF_NAME(Type));
  pdf_obj* subtype = pdf_dict_get(ctx, after, PDF_NAME(Subtype));
  if (named(ctx, type, "DSS") || named(ctx, type, "VRI") || named(ctx, type, "DocTimeStamp") ||
      named(ctx, pdf_dict_get(ctx, after, PDF_NAME(SubFilter)), "ETSI.RFC3161"))
    return LTA;
  if (pdf_name_eq(ctx, type, PDF_NAME(XRef)) || pdf_name_eq(ctx, type, PDF_NAME(ObjStm))) return NONE;  // file structure
  if (pdf_name_eq(ctx, type, PDF_NAME(Sig))) return FORMS;
  if (pdf_name_eq(ctx, subtype, PDF_NAME(Widget)) || (!subtype && pdf_dict_get(ctx, after, PDF_NAME(FT)))) return FORMS;
  if (pdf_name_eq(ctx, type, PDF_NAME(Annot)) || (subtype && pdf_dict_get(ctx, after, PDF_NAME(Rect))))
    return ANNOTS;
  if (pdf_dict_get(ctx, after, PDF_NAME(Fields)) || pdf_dict_get(ctx, after, PDF_NAME(SigFlags))) return FORMS;
  if (is_new) return NONE;  // a new object only matters through what changed to point at it
  if (pdf_name_eq(ctx, type, PDF_NAME(Page)) && same_except(ctx, before, after, {"Annots"})) return ANNOTS;
  if (pdf_name_eq(ctx, type, PDF_NAME(Catalog)) &&
      same_except(ctx, before, after, {"AcroForm", "DSS"}))
    return FORMS;
  if (pdf_name_eq(ctx, subtype, PDF_NAME(Form)) && pdf_dict_get(ctx, after, PDF_NAME(BBox))) return ANNOTS;
  return OTHER;
}

// Objects of two documents compared as written (references by number).
bool same_text(fz_context* ctx, pdf_obj* a, pdf_obj* b) {
  size_t na = 0, nb = 0;
  char* ta = pdf_sprint_obj(ctx, nullptr, 0, &na, a, 1, 0);
  char* tb = nullptr;
  fz_try(ctx) tb = pdf_sprint_obj(ctx, nullptr, 0, &nb, b, 1, 0);
  fz_catch(ctx) {
    fz_free(ctx, ta);
    fz_rethrow(ctx);
  }
  bool same = na == nb && memcmp(ta, tb, na) == 0;
  fz_free(ctx, ta);
  fz_free(ctx, tb);
  return same;
}

// The stream is stored at the same place in both (the signed revision is a prefix of the
// file now) with the same length, well inside the prefix: the same bytes, not read again.
bool same_stored_stream(fz_context* ctx, pdf_document* then, pdf_document* now, int num, pdf_obj* before, pdf_obj* after) {
  if (then->crypt || now->crypt || then->file_size <= 0) return false;
  pdf_xref_entry* x = pdf_get_xref_entry_no_null(ctx, then, num);
  pdf_xref_entry* y = pdf_get_xref_entry_no_null(ctx, now, num);
  if (x->type != 'n' || y->type != 'n' || x->ofs != y->ofs || x->stm_buf || y->stm_buf) return false;
  if (x->stm_ofs <= 0 || x->stm_ofs != y->stm_ofs) return false;
  int64_t length = pdf_to_int64(ctx, pdf_dict_get(ctx, before, PDF_NAME(Length)));
  if (length < 0 || length != pdf_to_int64(ctx, pdf_dict_get(ctx, after, PDF_NAME(Length)))) return false;
  constexpr int64_t ROOM_FOR_ENDSTREAM = 32;
  return x->stm_ofs + length + ROOM_FOR_ENDSTREAM <= then->file_size;
}

bool stream_changed(fz_context* ctx, pdf_document* a, pdf_document* b, int num) {
  fz_buffer* x = pdf_load_raw_stream_number(ctx, a, num);
  fz_buffer* y = nullptr;
  bool changed = true;
  fz_try(ctx) {
    y = pdf_load_raw_stream_number(ctx, b, num);
    unsigned char *dx, *dy;
    size_t nx = fz_buffer_storage(ctx, x, &dx), ny = fz_buffer_storage(ctx, y, &dy);
    changed = nx != ny || memcmp(dx, dy, nx) != 0;
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, x);
    fz_drop_buffer(ctx, y);
  }
  fz_catch(ctx) fz_rethrow(ctx);
  return changed;
}

Level compare(fz_context* ctx, pdf_document* then, pdf_document* now) {
  Level worst = NONE;
  int then_len = pdf_xref_len(ctx, then);
  for (int num = 1; num < pdf_xref_len(ctx, now) && worst < OTHER; ++num) {
    pdf_obj* after = pdf_load_object(ctx, now, num);
    pdf_obj* before = num < then_len ? pdf_load_object(ctx, then, num) : nullptr;
    fz_var(before);
    fz_var(worst);
    fz_try(ctx) {
      bool is_new = !before || pdf_is_null(ctx, before);
      bool changed = is_new ? !pdf_is_null(ctx, after)
                            : !same_text(ctx, before, after) ||
                                  (pdf_obj_num_is_stream(ctx, now, num) &&
                                   !same_stored_stream(ctx, then, now, num, before, after) &&
                                   stream_changed(ctx, then, now, num));
      if (changed) worst = std::max(worst, kind_of(ctx, before, after, is_new));
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, after);
      pdf_drop_obj(ctx, before);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  }
  return worst;
}

}  // namespace

std::string changes_since(pdf_document* signed_revision, pdf_document* now) {
  Level level = OTHER;
  try {
    mu_try([&](fz_context* ctx) noexcept { level = compare(ctx, signed_revision, now); });
  } catch (const MuError&) {
    level = OTHER;  // what can't be read can't be called harmless
  }
  // Bytes followed the signature: never "NONE", at most the harmless kind.
  return NAMES[std::max(level, LTA)];
}

}  // namespace oz
