#include "document/mupdf/appended_update.h"

#include <algorithm>
#include <vector>

#include "document/mupdf/memory_output.h"

namespace oz {

namespace {

// The strings and references anywhere inside `obj` (not through other objects), sorted: what
// a change of the object must keep for nothing to be taken out.
std::vector<std::string> held_values(pdf_obj* obj) {
  fz_context* ctx = mu_ctx();
  std::vector<std::string> values;
  std::vector<pdf_obj*> todo{obj};
  while (!todo.empty()) {
    pdf_obj* o = todo.back();
    todo.pop_back();
    if (pdf_is_indirect(ctx, o)) {
      values.push_back("R" + std::to_string(pdf_to_num(ctx, o)));
    } else if (pdf_is_string(ctx, o)) {
      size_t n = 0;
      const char* s = pdf_to_string(ctx, o, &n);
      values.push_back("S" + std::string(s, n));
    } else if (pdf_is_array(ctx, o)) {
      for (int i = 0, n = pdf_array_len(ctx, o); i < n; ++i) todo.push_back(pdf_array_get(ctx, o, i));
    } else if (pdf_is_dict(ctx, o)) {
      for (int i = 0, n = pdf_dict_len(ctx, o); i < n; ++i) todo.push_back(pdf_dict_get_val(ctx, o, i));
    }
  }
  std::sort(values.begin(), values.end());
  return values;
}

ObjPtr load(pdf_document* doc, int num) {
  return ObjPtr(mu_call([&](fz_context* ctx) noexcept { return pdf_load_object(ctx, doc, num); }));
}

char entry_type(pdf_document* doc, int num) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_get_xref_entry(ctx, doc, num)->type; });
}

bool in_use(char type) { return type == 'n' || type == 'o'; }

bool is_stream(pdf_document* doc, int num) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_obj_num_is_stream(ctx, doc, num); }) != 0;
}

bool keeps(pdf_obj* before, pdf_obj* after) {
  std::vector<std::string> had = held_values(before), has = held_values(after);
  return std::includes(has.begin(), has.end(), had.begin(), had.end());
}

// The trailer's links to the catalogue and the document information, as one dictionary.
ObjPtr trailer_links(pdf_document* doc) {
  return ObjPtr(mu_call([&](fz_context* ctx) noexcept {
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    pdf_obj* links = pdf_new_array(ctx, doc, 2);
    for (pdf_obj* key : {PDF_NAME(Root), PDF_NAME(Info)}) {
      pdf_obj* value = pdf_dict_get(ctx, trailer, key);
      if (value) pdf_array_push(ctx, links, value);
    }
    return links;
  }));
}

// Every new object in use (`fresh`: not in use in the file) must be reached from the changed
// objects through new ones only.
bool new_objects_reached(pdf_document* doc, const std::vector<char>& fresh, const std::vector<pdf_obj*>& changed) {
  int count = int(fresh.size());
  std::vector<char> reached(fresh.size(), 0);
  std::vector<std::string> todo;
  for (pdf_obj* obj : changed) {
    std::vector<std::string> refs = held_values(obj);
    todo.insert(todo.end(), refs.begin(), refs.end());
  }
  while (!todo.empty()) {
    std::string value = std::move(todo.back());
    todo.pop_back();
    if (value[0] != 'R') continue;
    int num = std::stoi(value.substr(1));
    if (num <= 0 || num >= count || !fresh[size_t(num)] || reached[size_t(num)]) continue;
    reached[size_t(num)] = 1;
    ObjPtr obj = load(doc, num);
    std::vector<std::string> refs = held_values(obj.get());
    todo.insert(todo.end(), refs.begin(), refs.end());
  }
  for (int num = 1; num < count; ++num)
    if (fresh[size_t(num)] && !reached[size_t(num)] && in_use(entry_type(doc, num))) return false;
  return true;
}

bool is_incremental(pdf_document* doc, int num) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_xref_is_incremental(ctx, doc, num); }) != 0;
}

// A copied trailer of a file with cross-reference streams still holds that stream's own
// entries (or, in a hybrid file, the older section's /XRefStm), which mean nothing in the
// update's plain trailer.
void drop_stream_keys(pdf_document* doc) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    for (pdf_obj* key : {PDF_NAME(Type), PDF_NAME(Index), PDF_NAME(W), PDF_NAME(Length), PDF_NAME(Filter),
                         PDF_NAME(DecodeParms), PDF_NAME(XRefStm)})
      pdf_dict_del(ctx, trailer, key);
  });
}

}  // namespace

std::string opened_bytes(pdf_document* doc) {
  BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept {
    fz_seek(ctx, doc->file, 0, SEEK_SET);
    return fz_read_all(ctx, doc->file, size_t(doc->file_size));
  }));
  unsigned char* data = nullptr;
  size_t size = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, buffer.get(), &data); });
  return std::string(reinterpret_cast<const char*>(data), size);
}

bool changes_only_add(pdf_document* doc, pdf_document* base) {
  int base_count = mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, base); });
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, doc); });
  std::vector<ObjPtr> changed;
  changed.push_back(trailer_links(doc));
  if (!keeps(trailer_links(base).get(), changed.back().get())) return false;
  std::vector<char> fresh(size_t(std::max(count, 1)), 0);
  for (int num = 1; num < count; ++num) {
    if (!is_incremental(doc, num)) continue;
    if (num >= base_count || !in_use(entry_type(base, num))) {
      fresh[size_t(num)] = 1;
      continue;
    }
    if (!in_use(entry_type(doc, num)) || is_stream(doc, num) || is_stream(base, num)) return false;
    ObjPtr before;
    try {
      before = load(base, num);
    } catch (const MuError& e) {
      if (e.code == FZ_ERROR_MEMORY) throw;
      return false;  // what stood there can't be told
    }
    ObjPtr after = load(doc, num);
    if (!keeps(before.get(), after.get())) return false;
    changed.push_back(std::move(after));
  }
  std::vector<pdf_obj*> roots;
  for (const ObjPtr& obj : changed) roots.push_back(obj.get());
  return new_objects_reached(doc, fresh, roots);
}

namespace {

// Writes the update after `out`'s bytes (those `doc` was opened from).
void append_update(pdf_document* doc, MemoryOutput& out, pdf_write_options options) {
  options.do_incremental = 1;
  options.do_garbage = 0;
  options.do_encrypt = PDF_ENCRYPT_KEEP;  // MuPDF refuses any other in an update
  drop_stream_keys(doc);
  // MuPDF takes the written update for part of the file from then on; it is not, so later
  // updates go on from the file's own cross-reference section again.
  // For a file with cross-reference streams MuPDF also makes the update's own one an object of
  // the document: it is the written update's, not the document's, and would count as a change
  // of its own at the next write.
  int objects = mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, doc); });
  int64_t startxref = doc->startxref;
  auto settle = [&] {
    doc->startxref = startxref;
    mu_try([&](fz_context* ctx) noexcept {
      for (int num = objects, n = pdf_xref_len(ctx, doc); num < n; ++num)
        if (pdf_get_xref_entry(ctx, doc, num)->type == 'n') pdf_delete_object(ctx, doc, num);
    });
  };
  try {
    mu_try([&](fz_context* ctx) noexcept {
      pdf_write_document(ctx, doc, out.get(), &options);
      fz_close_output(ctx, out.get());
    });
  } catch (...) {
    settle();
    throw;
  }
  settle();
}

}  // namespace

std::string with_update_appended(pdf_document* doc, const std::string& opened, pdf_write_options options) {
  if (!mu_call([&](fz_context* ctx) noexcept { return pdf_has_unsaved_changes(ctx, doc); })) return opened;
  MemoryOutput out(opened);
  append_update(doc, out, options);
  return out.bytes();
}

std::string update_since_opened(pdf_document* doc, std::string_view opened, std::string_view opened_tail,
                                pdf_write_options options) {
  if (!mu_call([&](fz_context* ctx) noexcept { return pdf_has_unsaved_changes(ctx, doc); })) return {};
  MemoryOutput out(opened, opened_tail);
  struct Unredacted {
    pdf_document* doc;
    int was = doc->redacted;
    ~Unredacted() { doc->redacted = was; }
  } unredacted{doc};
  doc->redacted = 0;
  append_update(doc, out, options);
  return out.bytes_after(opened.size() + opened_tail.size());
}

}  // namespace oz
