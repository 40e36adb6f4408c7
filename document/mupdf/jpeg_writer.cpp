/*
 * Compresses a pixmap to JPEG in memory with libjpeg. jpeg_bytes checks the pixel format and owns
 * the C++ objects, while encode makes the libjpeg calls and turns a longjmp from on_jpeg_error
 * into a false result, with the message left in JpegFailure.
 */
#include "document/mupdf/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace oz {

namespace {

// The manager must come first: libjpeg knows only its address, and on_jpeg_error casts that back
// to the whole struct.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
  auto* failure = reinterpret_cast<JpegFailure*>(cinfo->err);
  cinfo->err->format_message(cinfo, failure->message);
  std::longjmp(failure->jump, 1);
}

// libjpeg reports errors by longjmp: nothing with a destructor lives in here.
bool encode(const unsigned char* samples, int w, int h, int components, std::ptrdiff_t stride, int quality,
            JpegFailure* failure, unsigned char** data, unsigned long* size) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&failure->manager);
  failure->manager.error_exit = on_jpeg_error;
  if (setjmp(failure->jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With null data and size 0 libjpeg allocates the buffer itself; both values are final only
  // after jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, data, size);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space set already, and must precede the quality call, whose tables it would
  // reset.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Rows are found by stride, which may exceed w * n: at stride 304, row 2 starts at byte 608.
    JSAMPROW row = const_cast<unsigned char*>(samples + std::ptrdiff_t(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::string jpeg_bytes(fz_pixmap* pixmap, int quality) {
  // n includes alpha, so RGB with alpha has n = 4.
  if ((pixmap->n != 3 && pixmap->n != 1) || pixmap->alpha)
    throw std::invalid_argument("JPEG needs an RGB or grey pixmap without alpha");
  JpegFailure failure{};
  unsigned char* data = nullptr;
  unsigned long size = 0;
  bool done =
      encode(pixmap->samples, pixmap->w, pixmap->h, pixmap->n, pixmap->stride, quality, &failure, &data, &size);
  std::string bytes;
  if (done) bytes.assign(reinterpret_cast<const char*>(data), size);
  std::free(data);
  if (!done) throw std::runtime_error(std::string("JPEG encoding failed: ") + failure.message);
  return bytes;
}

}  // namespace oz
