/*
 * Runs HarfBuzz's subsetter over face 0 of the font bytes and copies the resulting program into a
 * string, with owning pointers releasing the HarfBuzz objects on each way out.
 */
#include "tools/pdf/font_subset.h"

#include <hb-subset.h>

#include <memory>

namespace oz {

namespace {

template <class T, void (*Drop)(T*)>
struct HbDrop {
  void operator()(T* p) const { Drop(p); }
};
using HbBlob = std::unique_ptr<hb_blob_t, HbDrop<hb_blob_t, hb_blob_destroy>>;
using HbFace = std::unique_ptr<hb_face_t, HbDrop<hb_face_t, hb_face_destroy>>;
using HbInput = std::unique_ptr<hb_subset_input_t, HbDrop<hb_subset_input_t, hb_subset_input_destroy>>;

}  // namespace

std::optional<std::string> font_subset(const std::string& font, const std::u32string& letters) {
  // The blob borrows the caller's bytes without copying them, so `font` has to stay unchanged
  // until the subset is made.
  HbBlob blob(hb_blob_create(font.data(), unsigned(font.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  HbFace face(hb_face_create(blob.get(), 0));
  HbInput input(hb_subset_input_create_or_fail());
  if (!input) return std::nullopt;
  // This set belongs to the input and isn't released separately.
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (char32_t c : letters) hb_set_add(unicodes, c);
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
  HbFace out(hb_subset_or_fail(face.get(), input.get()));
  if (!out) return std::nullopt;
  HbBlob result(hb_face_reference_blob(out.get()));
  unsigned length = 0;
  // The pointer is valid only as long as `result` lives, hence the copy on return.
  const char* data = hb_blob_get_data(result.get(), &length);
  if (!data || length == 0) return std::nullopt;
  return std::string(data, length);
}

}  // namespace oz
