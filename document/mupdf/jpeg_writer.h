// JPEG encoding (MuPDF 1.21 writes no JPEG).
#pragma once

#include <mupdf/fitz.h>

#include <string>

namespace oz {

// An RGB or grey pixmap without alpha as JPEG bytes of the given quality (1..100).
std::string jpeg_bytes(fz_pixmap* pixmap, int quality);

}  // namespace oz
