/*
 * Builds two picture files directly as strings: a PNG from chunks framed by length and checksum,
 * and an uncompressed BMP from little-endian fields and padded rows. No picture encoder is
 * involved; zlib only supplies the PNG checksum.
 */
#include "tests/support/picture_bytes.h"

#include <zlib.h>

#include <cstdint>

namespace oz::test {

namespace {

std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)};
}

std::string chunk(const std::string& type, const std::string& data) {
  std::string typed = type + data;
  // The checksum covers type and data, while the length in front counts the data alone.
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
  return be32(std::uint32_t(data.size())) + typed + be32(std::uint32_t(crc));
}

}  // namespace

std::string png_declaring(unsigned w, unsigned h) {
  std::string ihdr = be32(w) + be32(h) + std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", std::string(64, '\0')) +
         chunk("IEND", "");
}

std::string bmp_bytes(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  // BMP rows fill whole groups of four bytes: w = 5 needs 15 bytes, so row is (15 + 3) / 4 * 4 =
  // 16.
  int row = (w * 3 + 3) / 4 * 4;
  auto le = [](std::string& out, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out += char((v >> (8 * i)) & 0xFF);
  };
  std::string out = "BM";
  le(out, uint32_t(54 + row * h), 4);
  le(out, 0, 4);
  le(out, 54, 4);
  le(out, 40, 4);
  le(out, uint32_t(w), 4);
  le(out, uint32_t(h), 4);
  le(out, 1, 2);
  le(out, 24, 2);
  le(out, 0, 4);
  le(out, uint32_t(row * h), 4);
  le(out, 2835, 4);
  le(out, 2835, 4);
  le(out, 0, 4);
  le(out, 0, 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) out += std::string{char(b), char(g), char(r)};
    out.append(size_t(row - w * 3), '\0');
  }
  return out;
}

}  // namespace oz::test
