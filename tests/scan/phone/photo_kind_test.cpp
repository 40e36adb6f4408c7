// What an upload's bytes show: the kind and the declared size, from pictures the image
// library and libheif wrote, before anything decodes them.
#include <gtest/gtest.h>

#include <vips/vips8>

#include "base/files.h"
#include "document/pictures/image_open.h"
#include "scan/phone/phone_route.h"
#include "scan/phone/photo_kind.h"
#include "tests/scan/phone/phone_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz::test {
namespace {

// A plain grey picture of three bands. The suffix picks the format and may carry the writer's
// options in brackets, as in ".jpg[interlace]".
std::string saved(int width, int height, const char* suffix) {
  ensure_vips();
  vips::VImage picture = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 90;
  void* bytes = nullptr;
  size_t length = 0;
  // Adding 90 turned the pixels into floating point, so they are cast back to bytes before
  // writing.
  picture.cast(VIPS_FORMAT_UCHAR).write_to_buffer(suffix, &bytes, &length);
  std::string out(static_cast<const char*>(bytes), length);
  // The buffer was allocated by vips with GLib, so it is copied into the string first and then
  // given back with g_free.
  g_free(bytes);
  return out;
}

// A HEIC written by the vips program through libheif (in a child, whose encoder keeps some
// memory to the end).
std::string heic(int width, int height) {
  TempDir dir("heic");
  auto png = dir / "in.png", out = dir / "out.heic";
  write_bytes(png, saved(width, height, ".png"));
  // vips picks the format to write from the output's suffix. A failure throws with the program's
  // own message, so a missing encoder is not mistaken for a bad header.
  auto made = run_program({"/usr/bin/vips", "copy", png.string(), out.string()}, 60);
  if (made.exit_code != 0) throw std::runtime_error("vips copy: " + made.err);
  return read_file(out);
}

// A BMP header as Windows writes it (stored bottom up, or top down with a negative height).
std::string bmp_header(std::int32_t width, std::int32_t height) {
  // 54 bytes are the 14 of the file header and the 40 of the info header; no pixels follow, as
  // only the header is looked at.
  std::string b(54, '\0');
  auto put = [&](size_t at, std::uint32_t v) {
    // Lowest byte first: 320 is 0x140 and becomes 40 01 00 00. A height of -240 wraps to
    // 0xFFFFFF10 and becomes 10 FF FF FF.
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i) & 255);
  };
  b[0] = 'B', b[1] = 'M';
  put(14, 40);
  put(18, std::uint32_t(width));
  put(22, std::uint32_t(height));
  return b;
}

// The first directory of a Motorola-order TIFF: the width a SHORT, the height a LONG.
std::string big_endian_tiff(std::uint16_t width, std::uint32_t height) {
  // The length is given because the literal contains zero bytes. The directory starts at offset 8
  // and has two entries.
  std::string t("MM\0*\0\0\0\x08\0\x02", 10);
  // A SHORT sits at the left of its four-byte value field, so two zero bytes follow it: 1234 is
  // written 04 D2 00 00.
  t += std::string("\x01\x00\x00\x03\0\0\0\x01", 8) + char(width >> 8) + char(width & 255) + std::string(2, '\0');
  t += std::string("\x01\x01\x00\x04\0\0\0\x01", 8);
  // 70000 is more than a SHORT can hold, so this case also shows that the entry's type is
  // respected: it is written 00 01 11 70.
  for (int shift = 24; shift >= 0; shift -= 8) t += char(height >> shift & 255);
  // Four zero bytes say that no further directory follows.
  return t + std::string(4, '\0');
}

// The sides differ in each case, so a swapped width and height would be noticed. The progressive
// JPEG keeps its size under another frame marker than the plain one.
TEST(PhotoKind, HeadersGiveKindAndSize) {
  struct Case {
    const char* name;
    std::string bytes;
    PhotoKind kind;
    std::uint64_t width, height;
  };
  std::vector<Case> cases = {
      {"JPEG", saved(641, 479, ".jpg"), PhotoKind::jpeg, 641, 479},
      {"progressive JPEG", saved(300, 200, ".jpg[interlace]"), PhotoKind::jpeg, 300, 200},
      {"PNG", saved(77, 55, ".png"), PhotoKind::png, 77, 55},
      {"lossy WebP", saved(99, 41, ".webp"), PhotoKind::webp, 99, 41},
      {"lossless WebP", saved(99, 41, ".webp[lossless]"), PhotoKind::webp, 99, 41},
      {"GIF", saved(33, 21, ".gif"), PhotoKind::gif, 33, 21},
      {"TIFF", saved(123, 45, ".tif"), PhotoKind::tiff, 123, 45},
      {"big-endian TIFF", big_endian_tiff(1234, 70000), PhotoKind::tiff, 1234, 70000},
      {"HEIC", heic(160, 96), PhotoKind::heif, 160, 96},
      {"BMP", bmp_header(320, 240), PhotoKind::bmp, 320, 240},
      {"top-down BMP", bmp_header(320, -240), PhotoKind::bmp, 320, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = acceptable_photo(c.bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->kind, c.kind);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
  }
}

// The 20 bytes left of the cut PNG are the signature, the chunk's length and name, and the width,
// so the height is missing. 65,000 x 65,000 is 4,225,000,000, which still fits in 32 bits: that
// BMP is refused for its size and not through an overflow.
TEST(PhotoKind, RefusesWhatIsNoPhotoOrDeclaresTooManyPixels) {
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"SVG", SVG_BYTES},
      {"PDF", PDF_BYTES},
      {"PostScript", "%!PS-Adobe-3.0\n"},
      {"text", "IMG_0001.JPG"},
      {"nothing", ""},
      {"a PNG cut inside its header", png_declaring(10, 10).substr(0, 20)},
      {"a PNG declaring 60,000 x 60,000", png_declaring(60000, 60000)},
      {"a PNG declaring no pixels", png_declaring(0, 480)},
      {"a BMP declaring 65,000 x 65,000", bmp_header(65000, 65000)},
      {"a JPEG without a frame header", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6)},
  };
  for (const auto& [name, bytes] : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(acceptable_photo(bytes));
  }
  EXPECT_TRUE(acceptable_photo(png_declaring(12000, 12000)));  // 144 megapixels: a big panorama still fits
}

// An empty route means the page itself, while nullopt means the path does not carry the token.
TEST(PhoneRoute, PathsCarryTheTokenOrNoRoute) {
  std::string token = new_phone_token();
  ASSERT_EQ(token.size(), 24u);
  EXPECT_NE(token, new_phone_token());
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  // Extra slashes at either end do not matter, but the token must match in full: one character
  // less or one more gives no route.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/s/" + token + "/", ""},
      {"/s/" + token, ""},
      {"//s/" + token + "//", ""},
      {"/s/" + token + "/upload", "upload"},
      {"/s/" + token + "/a/b/", "a/b"},
      {"/s/" + token.substr(0, 23) + "/", std::nullopt},
      {"/s/" + token + "x/", std::nullopt},
      {"/t/" + token + "/", std::nullopt},
      {"/" + token + "/", std::nullopt},
      {"/s/", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& [path, route] : cases) EXPECT_EQ(phone_route(path, token), route) << path;
}

}  // namespace
}  // namespace oz::test
