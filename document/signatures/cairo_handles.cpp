/*
 * Keeps an in-memory cairo picture together with its drawing context, and turns the finished
 * picture into PNG bytes; a failure in either step is thrown as std::runtime_error.
 */
#include "document/signatures/cairo_handles.h"

#include <stdexcept>

namespace oz {

CairoCanvas::CairoCanvas(int width, int height)
    : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), cr(cairo_create(surface.get())) {
  // cairo_create on a failed surface returns a context already in an error state, so this one
  // check covers both handles.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("could not make a drawing surface");
}

void CairoCanvas::set_colour(Rgb colour) { cairo_set_source_rgba(cr.get(), colour[0], colour[1], colour[2], 1); }

std::string CairoCanvas::png() const {
  cairo_surface_flush(surface.get());
  std::string bytes;
  // cairo hands over the PNG in pieces, so each one is appended to the string.
  auto append = [](void* out, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_surface_write_to_png_stream(surface.get(), append, &bytes) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("could not write the drawing as PNG");
  return bytes;
}

}  // namespace oz
