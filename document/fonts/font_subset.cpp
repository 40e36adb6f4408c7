/*
 * Cuts sfnt font programs down with HarfBuzz's subsetter, and recognises Type 1 programs by their
 * first bytes. The three cutters differ in where the bytes come from (the caller's memory or a
 * file), in the subset flags, and in whether a result without letters counts as a failure; all of
 * them end in cut_blob. The leading bytes are checked before a face is made, and a refusal comes
 * back as an empty optional.
 */
#include "document/fonts/font_subset.h"

#include <harfbuzz/hb-subset.h>

#include <memory>

namespace oz {

namespace {

// The destroy function is a template argument, so the deleter holds no state and early returns
// release what was made.
template <class T, void (*Drop)(T*)>
struct HbDrop {
  void operator()(T* p) const { Drop(p); }
};
using HbBlob = std::unique_ptr<hb_blob_t, HbDrop<hb_blob_t, hb_blob_destroy>>;
using HbFace = std::unique_ptr<hb_face_t, HbDrop<hb_face_t, hb_face_destroy>>;
using HbInput = std::unique_ptr<hb_subset_input_t, HbDrop<hb_subset_input_t, hb_subset_input_destroy>>;

// substr clamps to the bytes there are, so input shorter than the head compares unequal.
bool starts(std::string_view bytes, std::string_view head) { return bytes.substr(0, head.size()) == head; }

bool sfnt(std::string_view bytes) {
  // The length 4 is needed: read as a C string, this literal ends at its leading null and would
  // match every input.
  return starts(bytes, std::string_view("\0\1\0\0", 4)) || starts(bytes, "OTTO") || starts(bytes, "true") ||
         starts(bytes, "ttcf");
}

using HbSet = std::unique_ptr<hb_set_t, HbDrop<hb_set_t, hb_set_destroy>>;

// Asks the finished subset for its characters, since HarfBuzz can succeed with a font that holds
// only .notdef.
bool keeps_a_letter(hb_face_t* face) {
  HbSet kept(hb_set_create());
  hb_face_collect_unicodes(face, kept.get());
  return !hb_set_is_empty(kept.get());
}

std::optional<std::string> cut_blob(hb_blob_t* blob, const std::u32string& letters, unsigned flags, bool need_a_letter,
                                    int face_index) {
  HbFace face(hb_face_create(blob, unsigned(face_index)));
  HbInput input(hb_subset_input_create_or_fail());
  if (!input) return std::nullopt;
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (char32_t c : letters) hb_set_add(unicodes, hb_codepoint_t(c));
  hb_subset_input_set_flags(input.get(), flags);
  HbFace out(hb_subset_or_fail(face.get(), input.get()));
  if (!out || (need_a_letter && !keeps_a_letter(out.get()))) return std::nullopt;
  // The blob belongs to HarfBuzz, so its bytes are copied into the string before the handles go.
  HbBlob result(hb_face_reference_blob(out.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(result.get(), &length);
  if (!data || length == 0) return std::nullopt;
  return std::string(data, length);
}

std::optional<std::string> cut(std::string_view bytes, const std::u32string& letters, unsigned flags,
                               bool need_a_letter, int face_index = 0) {
  if (!sfnt(bytes)) return std::nullopt;
  // The blob borrows the caller's bytes without a destroy callback; this holds because cut_blob
  // returns a copy.
  HbBlob blob(hb_blob_create(bytes.data(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  return cut_blob(blob.get(), letters, flags, need_a_letter, face_index);
}

}  // namespace

std::optional<std::string> cut_font_file(const std::filesystem::path& file, int face_index, const std::u32string& letters) {
  HbBlob blob(hb_blob_create_from_file_or_fail(file.c_str()));
  if (!blob) return std::nullopt;
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob.get(), &length);
  if (!data || !sfnt(std::string_view(data, length))) return std::nullopt;
  return cut_blob(blob.get(), letters, HB_SUBSET_FLAGS_DEFAULT, true, face_index);
}

bool is_type1_program(const std::string& bytes) {
  return starts(bytes, "%!PS-AdobeFont") || starts(bytes, "%!FontType1") || starts(bytes, "\x80\x01");
}

std::optional<std::string> subset_program(std::string_view bytes, const std::u32string& letters, int face_index) {
  // With false, a program that has none of the letters is still returned, unlike in the other two
  // cutters.
  return cut(bytes, letters, HB_SUBSET_FLAGS_RETAIN_GIDS, false, face_index);
}

std::optional<std::string> rebuilt_program(const std::string& bytes, const std::u32string& letters) {
  return cut(bytes, letters, HB_SUBSET_FLAGS_NO_HINTING, true);
}

}  // namespace oz
