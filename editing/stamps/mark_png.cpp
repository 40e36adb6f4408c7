/*
 * Draws a mark on a large Cairo canvas, then shrinks it with libvips to the size that is kept.
 * Coordinates and pen widths are in canvas units, so a quarter of each is what shows in the
 * result. The name is checked before a canvas is made.
 */
#include "editing/stamps/mark_png.h"

#include <cmath>

#include "base/errors.h"
#include "base/text.h"
#include "document/pictures/picture_png.h"
#include "document/signatures/cairo_handles.h"

namespace oz {

namespace {

// Drawn four times larger than kept, so the reduction smooths every edge.
constexpr int DRAWN = 1600, KEPT = 400;
// Comes out 64 pixels wide in the kept picture.
constexpr double PEN = 256;

void dot_at(cairo_t* cr, double x, double y, double diameter) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, diameter / 2, 0, 2 * M_PI);
  cairo_fill(cr);
}

// Cairo's default line cap is flat, so a dot of the pen's width rounds each end. The list must not
// be empty, as its first and last points are read.
void pen_line(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
  cairo_set_line_width(cr, PEN);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  bool first = true;
  for (auto [x, y] : points) {
    first ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
    first = false;
  }
  cairo_stroke(cr);
  dot_at(cr, points.begin()->first, points.begin()->second, PEN);
  dot_at(cr, (points.end() - 1)->first, (points.end() - 1)->second, PEN);
}

std::string reduced_png(const std::string& png) {
  // Scaling premultiplied pixels keeps the colour of transparent ones from bleeding into the
  // edges.
  vips::VImage big = image_of_png(png).premultiply();
  vips::VImage small = big.resize(double(KEPT) / DRAWN, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
  return png_of(small.unpremultiply().cast(VIPS_FORMAT_UCHAR));
}

}  // namespace

bool is_mark(const std::string& mark) { return mark == "tick" || mark == "cross" || mark == "dot"; }

std::string mark_png(const std::string& mark, const std::string& colour) {
  if (!is_mark(mark)) throw UserError("Unknown mark.");
  CairoCanvas canvas(DRAWN, DRAWN);
  canvas.set_colour(hex_rgb(colour, {0.07, 0.09, 0.15}));
  cairo_t* cr = canvas.cr.get();
  if (mark == "tick") pen_line(cr, {{240, 860}, {640, 1280}, {1380, 340}});
  if (mark == "cross") {
    pen_line(cr, {{320, 320}, {1280, 1280}});
    pen_line(cr, {{1280, 320}, {320, 1280}});
  }
  if (mark == "dot") dot_at(cr, 800, 800, 720);
  return reduced_png(canvas.png());
}

}  // namespace oz
