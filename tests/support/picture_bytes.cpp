#include "tests/support/picture_bytes.h"

#include <cstdint>

namespace oz::test {

std::string bmp_bytes(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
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
