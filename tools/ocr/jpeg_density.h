// The resolution a JPEG says it has, which Tesseract takes as the page's size.
#pragma once

#include <string>

namespace oz {

// JFIF's density fields in dots per inch: libjpeg leaves them at 1:1, and the image library
// writes no JFIF segment at all (one is put in after the start).
inline void set_jpeg_dpi(std::string& jpeg, int dpi) {
  if (jpeg.size() < 4 || jpeg.compare(0, 2, "\xFF\xD8") != 0) return;
  if (jpeg.size() < 18 || jpeg.compare(6, 5, std::string("JFIF\0", 5)) != 0)
    jpeg.insert(2, std::string("\xFF\xE0\x00\x10JFIF\0\x01\x01\x01\0\0\0\0\0\0", 18));
  jpeg[13] = 1;
  jpeg[14] = jpeg[16] = char(dpi >> 8);
  jpeg[15] = jpeg[17] = char(dpi & 0xFF);
}

}  // namespace oz
