#include "document/mupdf/duplicate_objects.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

namespace {

// The accessors used below never resolve a reference (every reference is caught by
// pdf_is_indirect first), so they can't throw; only loading and changing go through mu_call.

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

uint64_t mix_bytes(uint64_t h, const char* bytes, size_t size) {
  uint64_t fnv = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) fnv = (fnv ^ uint8_t(bytes[i])) * 0x100000001b3ull;
  return mix(mix(h, size), fnv);
}

// A hash that equal objects (pdf_objcmp == 0) always share: the same walk in the same order.
uint64_t hash_object(fz_context* ctx, pdf_obj* root) {
  uint64_t h = 0;
  std::vector<pdf_obj*> todo{root};
  while (!todo.empty()) {
    pdf_obj* o = todo.back();
    todo.pop_back();
    if (pdf_is_indirect(ctx, o)) {
      h = mix(mix(h, 1), (uint64_t(uint32_t(pdf_to_num(ctx, o))) << 32) | uint32_t(pdf_to_gen(ctx, o)));
    } else if (pdf_is_array(ctx, o)) {
      int n = pdf_array_len(ctx, o);
      h = mix(mix(h, 2), uint64_t(n));
      for (int i = n - 1; i >= 0; --i) todo.push_back(pdf_array_get(ctx, o, i));
    } else if (pdf_is_dict(ctx, o)) {
      int n = pdf_dict_len(ctx, o);
      h = mix(mix(h, 3), uint64_t(n));
      for (int i = n - 1; i >= 0; --i) {
        todo.push_back(pdf_dict_get_val(ctx, o, i));
        todo.push_back(pdf_dict_get_key(ctx, o, i));
      }
    } else if (pdf_is_name(ctx, o)) {
      const char* name = pdf_to_name(ctx, o);
      h = mix_bytes(mix(h, 4), name, std::strlen(name));
    } else if (pdf_is_string(ctx, o)) {
      h = mix_bytes(mix(h, 5), pdf_to_str_buf(ctx, o), pdf_to_str_len(ctx, o));
    } else if (pdf_is_int(ctx, o)) {
      h = mix(mix(h, 6), uint64_t(pdf_to_int64(ctx, o)));
    } else if (pdf_is_real(ctx, o)) {
      float f = pdf_to_real(ctx, o);
      if (f == 0) f = 0;  // -0 equals 0
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      h = mix(mix(h, 7), bits);
    } else if (pdf_is_bool(ctx, o)) {
      h = mix(h, pdf_to_bool(ctx, o) ? 8 : 9);
    } else {
      h = mix(h, 10);
    }
  }
  return h;
}

// Equal as MuPDF compares objects for merging: references by number, dictionaries entry by
// entry in their order. Written out because pdf_objcmp never finds two stream dictionaries
// equal, while level 4 merges equal streams.
bool same_object(fz_context* ctx, pdf_obj* a, pdf_obj* b) {
  std::vector<std::pair<pdf_obj*, pdf_obj*>> todo{{a, b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x == y) continue;
    if (pdf_is_indirect(ctx, x) || pdf_is_indirect(ctx, y)) {
      if (!pdf_is_indirect(ctx, x) || !pdf_is_indirect(ctx, y) || pdf_to_num(ctx, x) != pdf_to_num(ctx, y) ||
          pdf_to_gen(ctx, x) != pdf_to_gen(ctx, y))
        return false;
    } else if (pdf_is_array(ctx, x)) {
      int n = pdf_array_len(ctx, x);
      if (!pdf_is_array(ctx, y) || pdf_array_len(ctx, y) != n) return false;
      for (int i = 0; i < n; ++i) todo.emplace_back(pdf_array_get(ctx, x, i), pdf_array_get(ctx, y, i));
    } else if (pdf_is_dict(ctx, x)) {
      int n = pdf_dict_len(ctx, x);
      if (!pdf_is_dict(ctx, y) || pdf_dict_len(ctx, y) != n) return false;
      for (int i = 0; i < n; ++i) {
        todo.emplace_back(pdf_dict_get_key(ctx, x, i), pdf_dict_get_key(ctx, y, i));
        todo.emplace_back(pdf_dict_get_val(ctx, x, i), pdf_dict_get_val(ctx, y, i));
      }
    } else if (pdf_objcmp(ctx, x, y) != 0) {  // plain values: MuPDF's own comparison
      return false;
    }
  }
  return true;
}

// Calls visit(container, index, reference) for every reference in the direct structure of
// `root`; `index` is the array index or the dictionary entry's index.
template <class Visit>
void each_reference_entry(fz_context* ctx, pdf_obj* root, Visit&& visit) {
  std::vector<pdf_obj*> todo{root};
  while (!todo.empty()) {
    pdf_obj* o = todo.back();
    todo.pop_back();
    bool array = pdf_is_array(ctx, o);
    if (!array && !pdf_is_dict(ctx, o)) continue;
    int n = array ? pdf_array_len(ctx, o) : pdf_dict_len(ctx, o);
    for (int i = 0; i < n; ++i) {
      pdf_obj* child = array ? pdf_array_get(ctx, o, i) : pdf_dict_get_val(ctx, o, i);
      if (pdf_is_indirect(ctx, child))
        visit(o, i, child);
      else
        todo.push_back(child);
    }
  }
}

// Pages and annotations are never merged, though equal: a page tree naming one page twice,
// or an annotation on two pages, is a broken file (and editing one would change both).
bool must_stay_apart(fz_context* ctx, pdf_obj* obj) noexcept {
  if (!pdf_is_dict(ctx, obj)) return false;
  pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
  if (pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
      pdf_name_eq(ctx, type, PDF_NAME(Annot)))
    return true;
  return pdf_dict_get(ctx, obj, PDF_NAME(Subtype)) && pdf_dict_get(ctx, obj, PDF_NAME(Rect));
}

struct Loaded {
  ObjPtr obj;  // null when the object can't be read
  bool stream = false;
};

Loaded load_noting_stream(pdf_document* doc, int num) {
  Loaded loaded;
  try {
    loaded.obj.reset(mu_call([&](fz_context* ctx) noexcept { return pdf_load_object(ctx, doc, num); }));
    loaded.stream = mu_call([&](fz_context* ctx) noexcept { return pdf_obj_num_is_stream(ctx, doc, num); }) != 0;
  } catch (const MuError&) {
    loaded.obj.reset();
  }
  return loaded;
}

// Objects reachable from the trailer, as garbage collection marks them, loaded once.
struct Reached {
  std::vector<char> used;
  std::vector<Loaded> objects;  // by number
  std::vector<char> apart;      // a page's own /Annots or /Contents array: edits change it in place
};

bool edited_in_place(fz_context* ctx, pdf_obj* container, int index) noexcept {
  if (!pdf_is_dict(ctx, container)) return false;
  pdf_obj* key = pdf_dict_get_key(ctx, container, index);
  return pdf_name_eq(ctx, key, PDF_NAME(Annots)) || pdf_name_eq(ctx, key, PDF_NAME(Contents));
}

Reached reachable(fz_context* ctx, pdf_document* doc, int count) {
  Reached reached{std::vector<char>(size_t(count), 0), std::vector<Loaded>(size_t(count)),
                  std::vector<char>(size_t(count), 0)};
  std::vector<char>& used = reached.used;
  std::vector<int> todo;
  auto reach = [&](pdf_obj* container, int index, pdf_obj* ref) {
    int num = pdf_to_num(ctx, ref);
    if (num > 0 && num < count && edited_in_place(ctx, container, index)) reached.apart[size_t(num)] = 1;
    if (num > 0 && num < count && !used[size_t(num)]) {
      used[size_t(num)] = 1;
      todo.push_back(num);
    }
  };
  each_reference_entry(ctx, pdf_trailer(ctx, doc), reach);
  while (!todo.empty()) {
    int num = todo.back();
    todo.pop_back();
    Loaded& object = reached.objects[size_t(num)] = load_noting_stream(doc, num);
    if (object.obj) each_reference_entry(ctx, object.obj.get(), reach);
  }
  return reached;
}

std::string raw_stream(pdf_document* doc, int num) {
  BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept { return pdf_load_raw_stream_number(ctx, doc, num); }));
  unsigned char* data = nullptr;
  size_t size = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, buffer.get(), &data); });
  return std::string(reinterpret_cast<const char*>(data), size);
}

// For each object, the lower-numbered object it duplicates (0: none).
std::vector<int> find_duplicates(fz_context* ctx, pdf_document* doc, const Reached& reached, bool streams) {
  const std::vector<char>& used = reached.used;
  int count = int(used.size());
  std::vector<int> merged(used.size(), 0);
  std::vector<std::string> bytes(used.size());  // the raw stream of the first object of each kind
  std::vector<char> is_stream(used.size(), 0);
  std::unordered_map<uint64_t, std::vector<int>> firsts;
  firsts.reserve(used.size());
  for (int num = 1; num < count; ++num) {
    if (!used[size_t(num)]) continue;
    const Loaded& object = reached.objects[size_t(num)];
    if (reached.apart[size_t(num)] && !object.stream) continue;
    if (!object.obj || pdf_is_null(ctx, object.obj.get()) || (object.stream && !streams)) continue;
    pdf_obj* obj = object.obj.get();
    if (!object.stream && mu_call([&](fz_context* c) noexcept { return must_stay_apart(c, obj); })) continue;
    std::string data;
    uint64_t h = hash_object(ctx, object.obj.get());
    if (object.stream) {
      try {
        data = raw_stream(doc, num);
      } catch (const MuError&) {
        continue;  // unreadable streams are never merged
      }
      h = mix_bytes(mix(h, 11), data.data(), data.size());
    }
    std::vector<int>& bucket = firsts[h];
    int same = 0;
    for (int first : bucket) {
      if (bool(is_stream[size_t(first)]) == object.stream &&
          same_object(ctx, reached.objects[size_t(first)].obj.get(), obj) && bytes[size_t(first)] == data) {
        same = first;
        break;
      }
    }
    if (same) {
      merged[size_t(num)] = same;
      continue;
    }
    bucket.push_back(num);
    is_stream[size_t(num)] = object.stream;
    bytes[size_t(num)] = std::move(data);
  }
  return merged;
}

void point_at(pdf_document* doc, pdf_obj* container, int index, int target) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* ref = pdf_new_indirect(ctx, doc, target, 0);
    if (pdf_is_array(ctx, container))
      pdf_array_put_drop(ctx, container, index, ref);
    else
      pdf_dict_put_drop(ctx, container, pdf_dict_get_key(ctx, container, index), ref);
  });
}

}  // namespace

int merge_duplicate_objects(pdf_document* doc, bool streams) {
  fz_context* ctx = mu_ctx();
  int count = mu_call([&](fz_context* c) noexcept { return pdf_xref_len(c, doc); });
  Reached reached = reachable(ctx, doc, count);
  std::vector<int> merged = find_duplicates(ctx, doc, reached, streams);
  int merges = 0;
  for (int target : merged) merges += target != 0;
  if (merges == 0) return 0;

  auto repoint = [&](pdf_obj* container, int index, pdf_obj* ref) {
    int num = pdf_to_num(ctx, ref);
    if (num > 0 && num < count && merged[size_t(num)]) point_at(doc, container, index, merged[size_t(num)]);
  };
  each_reference_entry(ctx, pdf_trailer(ctx, doc), repoint);
  for (int num = 1; num < count; ++num) {
    if (!reached.used[size_t(num)] || merged[size_t(num)]) continue;
    if (pdf_obj* obj = reached.objects[size_t(num)].obj.get()) each_reference_entry(ctx, obj, repoint);
  }
  return merges;
}

}  // namespace oz
