#include "document/mupdf/appended_update.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "document/mupdf/memory_output.h"
#include "document/mupdf/repaired_copy.h"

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
    if (value.size() < 2 || value.front() != 'R') continue;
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

namespace oz {

namespace {

// `obj` rebuilt for `to`, its references to the same object numbers there: MuPDF binds
// arrays, dictionaries and references to one document. Names, strings and numbers belong
// to none.
ObjPtr copied_for(pdf_document* to, pdf_obj* obj) {
  fz_context* ctx = mu_ctx();
  if (pdf_is_indirect(ctx, obj))
    return ObjPtr(mu_call([&](fz_context* c) noexcept { return pdf_new_indirect(c, to, pdf_to_num(c, obj), pdf_to_gen(c, obj)); }));
  if (pdf_is_array(ctx, obj)) {
    int n = pdf_array_len(ctx, obj);
    ObjPtr array(mu_call([&](fz_context* c) noexcept { return pdf_new_array(c, to, n); }));
    for (int i = 0; i < n; ++i) {
      ObjPtr item = copied_for(to, pdf_array_get(ctx, obj, i));
      mu_try([&](fz_context* c) noexcept { pdf_array_push(c, array.get(), item.get()); });
    }
    return array;
  }
  if (pdf_is_dict(ctx, obj)) {
    int n = pdf_dict_len(ctx, obj);
    ObjPtr dict(mu_call([&](fz_context* c) noexcept { return pdf_new_dict(c, to, n); }));
    for (int i = 0; i < n; ++i) {
      ObjPtr value = copied_for(to, pdf_dict_get_val(ctx, obj, i));
      mu_try([&](fz_context* c) noexcept { pdf_dict_put(c, dict.get(), pdf_dict_get_key(c, obj, i), value.get()); });
    }
    return dict;
  }
  return ObjPtr(pdf_keep_obj(ctx, obj));
}

// Where object `num` of `doc` was read from lies past the file's bytes, or it changed since.
bool past_file(pdf_document* doc, int num, int64_t file_size) {
  return mu_call([&](fz_context* ctx) noexcept {
    if (pdf_xref_is_incremental(ctx, doc, num)) return true;
    pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
    if (entry->type == 'o') entry = pdf_get_xref_entry(ctx, doc, int(entry->ofs));
    return entry->type == 'n' && entry->ofs >= file_size;
  });
}

bool same_bytes(const BufferPtr& a, const BufferPtr& b) {
  return mu_call([&](fz_context* ctx) noexcept {
    unsigned char *x = nullptr, *y = nullptr;
    size_t n = fz_buffer_storage(ctx, a.get(), &x), m = fz_buffer_storage(ctx, b.get(), &y);
    return n == m && (n == 0 || std::memcmp(x, y, n) == 0);
  });
}

BufferPtr raw_stream(pdf_document* doc, int num) {
  return BufferPtr(mu_call([&](fz_context* ctx) noexcept { return pdf_load_raw_stream_number(ctx, doc, num); }));
}

std::string printed(pdf_obj* obj) {
  std::string text;
  mu_try([&](fz_context* ctx) noexcept {
    size_t len = 0;
    char* s = pdf_sprint_obj(ctx, nullptr, 0, &len, obj, 1, 0);
    text.assign(s, len);
    fz_free(ctx, s);
  });
  return text;
}

// Object `num` is the same in both documents: an update may hold objects it didn't change.
bool same_object(pdf_document* doc, pdf_document* file, int num) {
  ObjPtr a = load(doc, num), b = load(file, num);
  if (printed(a.get()) != printed(b.get())) return false;
  bool stream = is_stream(doc, num);
  if (stream != is_stream(file, num)) return false;
  return !stream || same_bytes(raw_stream(doc, num), raw_stream(file, num));
}

// An update's own cross-reference stream, which the next update replaces.
bool is_xref_stream(pdf_document* doc, int num) {
  ObjPtr obj = load(doc, num);
  return mu_call([&](fz_context* ctx) noexcept { return pdf_name_eq(ctx, pdf_dict_get(ctx, obj.get(), PDF_NAME(Type)), PDF_NAME(XRef)); });
}

void grow_to(pdf_document* doc, int count) {
  mu_try([&](fz_context* ctx) noexcept {
    while (pdf_xref_len(ctx, doc) < count) pdf_create_object(ctx, doc);
  });
}

void put_object(pdf_document* from, pdf_document* to, int num) {
  ObjPtr obj = load(from, num);
  ObjPtr copy = copied_for(to, obj.get());
  mu_try([&](fz_context* ctx) noexcept { pdf_update_object(ctx, to, num, copy.get()); });
  if (!is_stream(from, num)) return;
  BufferPtr raw = raw_stream(from, num);
  ObjPtr ref(mu_call([&](fz_context* ctx) noexcept { return pdf_new_indirect(ctx, to, num, 0); }));
  mu_try([&](fz_context* ctx) noexcept { pdf_update_stream(ctx, to, ref.get(), raw.get(), 1); });
}

// The trailer's links as `from` has them, where they differ from `to`'s.
bool put_trailer_links(pdf_document* from, pdf_document* to) {
  fz_context* ctx = mu_ctx();
  for (pdf_obj* key : {PDF_NAME(Root), PDF_NAME(Info)}) {
    pdf_obj* had = pdf_dict_get(ctx, pdf_trailer(ctx, to), key);
    pdf_obj* has = pdf_dict_get(ctx, pdf_trailer(ctx, from), key);
    if (!has) {
      if (had) return false;
      continue;
    }
    if (had && pdf_to_num(ctx, had) == pdf_to_num(ctx, has)) continue;
    ObjPtr link = copied_for(to, has);
    mu_try([&](fz_context* c) noexcept { pdf_dict_put(c, pdf_trailer(c, to), key, link.get()); });
  }
  return true;
}

}  // namespace

DocPtr changes_over_file(pdf_document* doc, const std::string& file) {
  DocPtr out = open_pdf_bytes_as_is(file);
  int file_count = mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, out.get()); });
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, doc); });
  for (int num = 1; num < count; ++num) {
    bool was = num < file_count && in_use(entry_type(out.get(), num));
    if (!in_use(entry_type(doc, num))) {
      if (was) return nullptr;
      continue;
    }
    if (!past_file(doc, num, int64_t(file.size())) || is_xref_stream(doc, num)) continue;
    if (was && same_object(doc, out.get(), num)) continue;
    grow_to(out.get(), num + 1);
    put_object(doc, out.get(), num);
  }
  if (!put_trailer_links(doc, out.get())) return nullptr;
  return out;
}

}  // namespace oz
