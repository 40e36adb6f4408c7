// Picture files written byte by byte, for kinds the image library can't write.
#pragma once

#include <string>

namespace oz::test {

// The bytes of a 24-bit BMP of one colour.
std::string bmp_bytes(int w, int h, unsigned char r, unsigned char g, unsigned char b);

// A valid PNG header declaring w x h pixels, followed by no real picture data.
std::string png_declaring(unsigned w, unsigned h);

}  // namespace oz::test
