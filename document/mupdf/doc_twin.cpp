#include "document/mupdf/doc_twin.h"

#include <vector>

#include "document/mupdf/mu_context.h"

namespace oz {

namespace {

// Containers and references are rebuilt in `twin`; other values belong to no document and
// are shared. Runs inside a MuPDF try block: plain values only, MuPDF's errors unwind it.
pdf_obj* copy_into(fz_context* ctx, pdf_document* twin, pdf_obj* obj) noexcept {
  if (pdf_is_indirect(ctx, obj)) return pdf_new_indirect(ctx, twin, pdf_to_num(ctx, obj), pdf_to_gen(ctx, obj));
  if (pdf_is_array(ctx, obj)) {
    int n = pdf_array_len(ctx, obj);
    pdf_obj* array = pdf_new_array(ctx, twin, n);
    fz_try(ctx) for (int i = 0; i < n; ++i)
        pdf_array_push_drop(ctx, array, copy_into(ctx, twin, pdf_array_get(ctx, obj, i)));
    fz_catch(ctx) {
      pdf_drop_obj(ctx, array);
      fz_rethrow(ctx);
    }
    return array;
  }
  if (pdf_is_dict(ctx, obj)) {
    int n = pdf_dict_len(ctx, obj);
    pdf_obj* dict = pdf_new_dict(ctx, twin, n);
    fz_try(ctx) for (int i = 0; i < n; ++i) pdf_dict_put_drop(ctx, dict, pdf_dict_get_key(ctx, obj, i),
                                                                copy_into(ctx, twin, pdf_dict_get_val(ctx, obj, i)));
    fz_catch(ctx) {
      pdf_drop_obj(ctx, dict);
      fz_rethrow(ctx);
    }
    return dict;
  }
  return pdf_keep_obj(ctx, obj);
}

// Object `num` of `doc` as object `num` of `twin`; answers the source object (kept), or
// null when it can't be read.
pdf_obj* copy_object(pdf_document* doc, pdf_document* twin, int num) {
  pdf_obj* source = nullptr;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* copy = nullptr;
    pdf_obj* ref = nullptr;
    fz_buffer* raw = nullptr;
    fz_var(copy);
    fz_var(ref);
    fz_var(raw);
    fz_try(ctx) source = pdf_load_object(ctx, doc, num);
    fz_catch(ctx) source = nullptr;
    fz_try(ctx) {
      copy = source ? copy_into(ctx, twin, source) : PDF_NULL;
      pdf_update_object(ctx, twin, num, copy);
      if (source && pdf_obj_num_is_stream(ctx, doc, num)) {
        ref = pdf_new_indirect(ctx, twin, num, 0);
        int stored = 1;
        fz_var(stored);
        fz_try(ctx) raw = pdf_load_raw_stream_number(ctx, doc, num);
        fz_catch(ctx) {
          raw = fz_new_buffer(ctx, 1);
          stored = 0;  // no data: no filter either
        }
        pdf_update_stream(ctx, twin, ref, raw, stored);
      }
    }
    fz_always(ctx) {
      fz_drop_buffer(ctx, raw);
      pdf_drop_obj(ctx, ref);
      pdf_drop_obj(ctx, copy);
    }
    fz_catch(ctx) {
      pdf_drop_obj(ctx, source);
      source = nullptr;
      fz_rethrow(ctx);
    }
  });
  return source;
}

// Numbers of the objects `obj` refers to directly (not through other objects).
template <class Reach>
void each_reference(fz_context* ctx, pdf_obj* obj, Reach&& reach) {
  std::vector<pdf_obj*> todo{obj};
  while (!todo.empty()) {
    pdf_obj* o = todo.back();
    todo.pop_back();
    if (pdf_is_indirect(ctx, o)) {
      reach(pdf_to_num(ctx, o));
      continue;
    }
    bool array = pdf_is_array(ctx, o);
    if (!array && !pdf_is_dict(ctx, o)) continue;
    int n = array ? pdf_array_len(ctx, o) : pdf_dict_len(ctx, o);
    for (int i = 0; i < n; ++i) todo.push_back(array ? pdf_array_get(ctx, o, i) : pdf_dict_get_val(ctx, o, i));
  }
}

// The trailer entries a copy keeps; /Encrypt is left to the writer's options.
pdf_obj* const kTrailerKeys[] = {PDF_NAME(Root), PDF_NAME(Info), PDF_NAME(ID)};

// Copies every object reachable from the trailer, each once.
void copy_reachable(pdf_document* doc, pdf_document* twin, int count) {
  fz_context* ctx = mu_ctx();
  std::vector<char> seen(size_t(count), 0);
  std::vector<int> todo;
  auto reach = [&](int num) {
    if (num > 0 && num < count && !seen[size_t(num)]) {
      seen[size_t(num)] = 1;
      todo.push_back(num);
    }
  };
  for (pdf_obj* key : kTrailerKeys) each_reference(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), key), reach);
  while (!todo.empty()) {
    int num = todo.back();
    todo.pop_back();
    ObjPtr source(copy_object(doc, twin, num));
    if (source) each_reference(ctx, source.get(), reach);
  }
}

void copy_trailer(pdf_document* doc, pdf_document* twin) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* ours = pdf_trailer(ctx, doc);
    pdf_obj* theirs = pdf_trailer(ctx, twin);
    for (pdf_obj* key : kTrailerKeys) {
      pdf_obj* value = pdf_dict_get(ctx, ours, key);
      if (value)
        pdf_dict_put_drop(ctx, theirs, key, copy_into(ctx, twin, value));
      else
        pdf_dict_del(ctx, theirs, key);
    }
  });
}

}  // namespace

DocPtr twin_of(pdf_document* doc) {
  DocPtr twin(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  twin->version = doc->version;
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, doc); });
  // Numbers up to the document's own, so that every object keeps its number.
  mu_try([&](fz_context* ctx) noexcept {
    while (pdf_xref_len(ctx, twin.get()) < count) pdf_create_object(ctx, twin.get());
  });
  copy_reachable(doc, twin.get(), count);
  copy_trailer(doc, twin.get());
  return twin;
}

}  // namespace oz
