// Picture files written byte by byte, for kinds the image library can't write.
#pragma once

#include <string>

namespace oz::test {

// The bytes of a 24-bit BMP of one colour.
std::string bmp_bytes(int w, int h, unsigned char r, unsigned char g, unsigned char b);

}  // namespace oz::test
