#include <gtest/gtest.h>

#include <harfbuzz/hb-subset.h>

#include "document/mupdf/mu_context.h"
#include "document/fonts/page_fonts.h"
#include "editing/web_font.h"
#include "base/files.h"
#include "tests/editing/liberation_sans.h"

namespace oz::test {
namespace {

uint32_t word_sum(const std::string& bytes) {
  uint32_t sum = 0;
  for (size_t k = 0; k + 3 < bytes.size(); k += 4)
    sum += uint32_t((unsigned char)bytes[k]) << 24 | uint32_t((unsigned char)bytes[k + 1]) << 16 |
           uint32_t((unsigned char)bytes[k + 2]) << 8 | uint32_t((unsigned char)bytes[k + 3]);
  return sum;
}

// A table of the sfnt, as HarfBuzz reads it ("" when missing).
std::string table(const std::string& sfnt, const char* tag) {
  hb_blob_t* blob = hb_blob_create(sfnt.data(), unsigned(sfnt.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_t* t = hb_face_reference_table(face, hb_tag_from_string(tag, 4));
  unsigned n = 0;
  const char* data = hb_blob_get_data(t, &n);
  std::string out(data ? data : "", n);
  hb_blob_destroy(t);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

// A bare CFF program of only these letters: MuPDF's Nimbus Sans wrapped, cut down by
// HarfBuzz, and its CFF table taken out again.
std::string small_cff(const char* letters) {
  int size = 0;
  const unsigned char* data =
      mu_call([&](fz_context* ctx) noexcept { return fz_lookup_base14_font(ctx, "Helvetica", &size); });
  std::string cff((const char*)data, size_t(size));  // MuPDF keeps its base fonts as bare CFF
  std::optional<std::string> wrapped = cff_as_opentype(cff);
  if (!wrapped) return "";
  hb_blob_t* w = hb_blob_create(wrapped->data(), unsigned(wrapped->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* wf = hb_face_create(w, 0);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  for (const char* c = letters; *c; ++c) hb_set_add(hb_subset_input_unicode_set(input), (unsigned char)*c);
  hb_face_t* out = hb_subset_or_fail(wf, input);
  hb_blob_t* result = hb_face_reference_blob(out);
  unsigned n = 0;
  const char* bytes = hb_blob_get_data(result, &n);
  std::string sub(bytes, n);
  hb_blob_destroy(result);
  hb_face_destroy(out);
  hb_subset_input_destroy(input);
  hb_face_destroy(wf);
  hb_blob_destroy(w);
  return table(sub, "CFF ");
}

// The letters a font file maps, as MuPDF reads it.
std::string mapped(const std::string& font_file, const std::string& among) {
  FontPtr font = load_font_bytes(font_file);
  std::string out;
  if (!font) return out;
  for (char c : among)
    if (mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, font.get(), c); }) > 0) out += c;
  return out;
}

TEST(WebFont, CffIsWrappedAsAWholeOpenTypeFile) {
  std::string cff = small_cff("Hiq");
  ASSERT_FALSE(cff.empty());
  ASSERT_EQ(cff[0], 1);
  std::optional<std::string> otf = cff_as_opentype(cff);
  ASSERT_TRUE(otf);
  EXPECT_EQ(otf->substr(0, 4), "OTTO");
  EXPECT_EQ(word_sum(*otf), 0xB1B0AFBAu);
  EXPECT_EQ(table(*otf, "CFF "), cff) << "the program itself is not changed";
  EXPECT_EQ(mapped(*otf, "HiqAbz"), "Hiq") << "exactly the letters the program has";
  std::string os2 = table(*otf, "OS/2");
  ASSERT_EQ(os2.size(), 96u);
  int ascent = (unsigned char)os2[74] << 8 | (unsigned char)os2[75];
  int descent = (unsigned char)os2[76] << 8 | (unsigned char)os2[77];
  EXPECT_GT(ascent, 0);
  EXPECT_GT(descent, 0);
  EXPECT_LT(descent, 32768) << "not negative";

  std::optional<std::string> preview = web_font(cff);
  ASSERT_TRUE(preview);
  EXPECT_EQ(mapped(*preview, "HiqAbz"), "Hiq");
}

// Fonts from a document never reach the page as found: a TrueType program comes back
// rebuilt, with its letters and without tables the rebuild does not know.
TEST(WebFont, TrueTypeIsRebuiltAndOtherProgramsGiveNone) {
  std::string ttf = read_file(kSans);
  // An extra table the rebuild must not carry over: renamed from one it would keep.
  std::string odd = ttf;
  size_t at = odd.find("kern");
  if (at == std::string::npos || at > 12 + 16 * 40) at = odd.find("gasp");
  ASSERT_LT(at, 12u + 16 * 40);
  odd.replace(at, 4, "zzzz");
  std::optional<std::string> preview = web_font(odd);
  ASSERT_TRUE(preview);
  EXPECT_NE(*preview, odd);
  EXPECT_EQ(table(*preview, "zzzz"), "");
  EXPECT_EQ(table(*preview, "fpgm"), "") << "no hinting programs";
  EXPECT_EQ(mapped(*preview, "Hello"), "Hello");

  for (const std::string& other : {std::string("%!PS-AdobeFont-1.0: Helvetica"), std::string("wOF2") + ttf.substr(4),
                                   std::string("\1\0", 2), std::string("\0\1\0\0garbage", 11)})
    EXPECT_FALSE(web_font(other)) << other.substr(0, 8);
}

}  // namespace
}  // namespace oz::test
