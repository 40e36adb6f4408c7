// Owning handles for cairo objects, and PNG bytes of a cairo picture.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "base/text.h"

namespace oz {

struct CairoSurfaceDrop {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDrop {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDrop>;
using Cairo = std::unique_ptr<cairo_t, CairoDrop>;

// A fully transparent RGBA picture and a drawing context on it.
struct CairoCanvas {
  CairoSurface surface;
  Cairo cr;
  CairoCanvas(int width, int height);
  void set_colour(Rgb colour);
  std::string png() const;
};

}  // namespace oz
