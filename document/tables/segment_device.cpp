// A MuPDF device that keeps only the page's straight axis-aligned lines.
#include <cmath>
#include <new>

#include "document/mupdf/page_frame.h"
#include "document/table_finder.h"
#include "document/tables/segments.h"

namespace oz::tables {

namespace {

// Filled rectangles thinner than this are rules drawn as fills; they count as one line.
constexpr double kThinFill = 3.0;
// How far a line may lean and still count as horizontal or vertical.
constexpr double kSlant = 0.5;

struct Collector {
  SegmentsRead* read;
  bool alone;  // alone on the page: past the limit the run stops

  // Beside other devices, gathering ends while the run goes on.
  bool done() const { return !alone && (read->too_many || read->out_of_memory); }

  // Called from inside MuPDF: never lets a C++ exception through.
  void add(fz_context* ctx, fz_point a, fz_point b) noexcept {
    if (done()) return;
    double dx = b.x - a.x, dy = b.y - a.y;
    // A line from (0, 10) to (100, 10.4) leans 0.4, so it is flat and is stored at 10.2 running
    // from 0 to 100.
    bool flat = std::fabs(dy) <= kSlant, upright = std::fabs(dx) <= kSlant;
    if (flat == upright) return;  // a slanted line, or a dot
    // Both directions share this count. The line that passes the limit sets the flag and is not
    // stored.
    if (++read->count > kMaxSegments) {
      read->too_many = true;
      if (!alone) return;
      fz_throw(ctx, FZ_ERROR_ABORT, "page draws too many lines");
    }
    // An exception escaping a noexcept function would end the program, so a failed push_back is
    // turned into a flag that the callers read later.
    try {
      if (flat)
        read->segments.horizontal.push_back({(a.y + b.y) / 2, std::fmin(a.x, b.x), std::fmax(a.x, b.x)});
      else
        read->segments.vertical.push_back({(a.x + b.x) / 2, std::fmin(a.y, b.y), std::fmax(a.y, b.y)});
    } catch (const std::bad_alloc&) {
      read->out_of_memory = true;
    }
    // Jumps out only once the C++ handler is over.
    if (read->out_of_memory && alone) fz_throw(ctx, FZ_ERROR_ABORT, "out of memory");
  }

  // A thin box becomes its centre line: 100 wide from y 20 to 21 gives one line at 20.5. A box
  // thin both ways is a dot and gives nothing; a larger one gives its four sides, each counted
  // towards the limit.
  void add_rect(fz_context* ctx, fz_rect r) noexcept {
    double w = r.x1 - r.x0, h = r.y1 - r.y0;
    if (w <= kThinFill && h <= kThinFill) return;
    if (h <= kThinFill) {
      float y = (r.y0 + r.y1) / 2;
      add(ctx, {r.x0, y}, {r.x1, y});
    } else if (w <= kThinFill) {
      float x = (r.x0 + r.x1) / 2;
      add(ctx, {x, r.y0}, {x, r.y1});
    } else {
      add(ctx, {r.x0, r.y0}, {r.x1, r.y0});
      add(ctx, {r.x0, r.y1}, {r.x1, r.y1});
      add(ctx, {r.x0, r.y0}, {r.x0, r.y1});
      add(ctx, {r.x1, r.y0}, {r.x1, r.y1});
    }
  }
};

// Walks a stroked path: every straight piece is a candidate line.
struct StrokeWalk {
  Collector* out;
  fz_matrix ctm;
  fz_point start{}, current{};

  // Points are transformed before they reach the collector, so its slant test works in page space
  // and a quarter turn simply swaps flat and upright.
  fz_point at(float x, float y) const { return fz_transform_point_xy(x, y, ctm); }
};

void stroke_moveto(fz_context*, void* arg, float x, float y) {
  auto* walk = static_cast<StrokeWalk*>(arg);
  walk->start = walk->current = walk->at(x, y);
}
void stroke_lineto(fz_context* ctx, void* arg, float x, float y) {
  auto* walk = static_cast<StrokeWalk*>(arg);
  fz_point next = walk->at(x, y);
  walk->out->add(ctx, walk->current, next);
  walk->current = next;
}
// A curve offers no line, but the next straight piece must start from its end point.
void stroke_curveto(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
  auto* walk = static_cast<StrokeWalk*>(arg);
  walk->current = walk->at(x3, y3);
}
// The closing side is drawn by this call alone. If the path had already returned to its start, the
// piece has no length and the collector drops it as a dot.
void stroke_closepath(fz_context* ctx, void* arg) {
  auto* walk = static_cast<StrokeWalk*>(arg);
  walk->out->add(ctx, walk->current, walk->start);
  walk->current = walk->start;
}
void stroke_rectto(fz_context* ctx, void* arg, float x0, float y0, float x1, float y1) {
  auto* walk = static_cast<StrokeWalk*>(arg);
  fz_point a = walk->at(x0, y0), b = walk->at(x1, y0), c = walk->at(x1, y1), d = walk->at(x0, y1);
  walk->out->add(ctx, a, b);
  walk->out->add(ctx, b, c);
  walk->out->add(ctx, c, d);
  walk->out->add(ctx, d, a);
  walk->start = walk->current = a;
}

// The null entries are the optional quadto, curvetov and curvetoy; MuPDF reports those pieces
// through curveto instead.
const fz_path_walker kStrokeWalker = {stroke_moveto, stroke_lineto, stroke_curveto, stroke_closepath,
                                      nullptr,       nullptr,       nullptr,        stroke_rectto};

// Walks a filled path: only sub-paths that are axis-aligned rectangles count.
struct FillWalk {
  Collector* out;
  fz_matrix ctm;
  fz_point corners[6]{};
  int points = 0;
  bool straight = true;

  void begin(fz_point p) {
    points = 1;
    corners[0] = p;
    straight = true;
  }
  void push(fz_point p) {
    if (points > 0 && std::fabs(p.x - corners[points - 1].x) < 1e-3 && std::fabs(p.y - corners[points - 1].y) < 1e-3)
      return;  // a repeated point
    // Points past the sixth are counted but not stored: that keeps writes inside the array, and
    // the count alone makes `finish` reject the shape.
    if (points < 6) corners[points] = p;
    ++points;
  }
  // Ends the sub-path: four corners whose sides run along the axes make a rectangle.
  void finish(fz_context* ctx) {
    int n = points;
    // A fill closes itself, so a rectangle may come as four points or as five with the last back
    // on the first.
    if (n == 5 && std::fabs(corners[4].x - corners[0].x) < 1e-3 && std::fabs(corners[4].y - corners[0].y) < 1e-3) n = 4;
    // Reset before any return, so a second call for the same sub-path, as after closepath and then
    // moveto, finds no points and adds nothing.
    points = 0;
    if (!straight || n != 4) return;
    fz_rect box = fz_empty_rect;
    for (int k = 0; k < 4; ++k) {
      fz_point a = corners[k], b = corners[(k + 1) % 4];
      if (std::fabs(a.x - b.x) > kSlant && std::fabs(a.y - b.y) > kSlant) return;
      box = fz_include_point_in_rect(box, a);
    }
    out->add_rect(ctx, box);
  }
};

void fill_moveto(fz_context* ctx, void* arg, float x, float y) {
  auto* walk = static_cast<FillWalk*>(arg);
  // A new sub-path ends the one before it, even if that was never closed.
  walk->finish(ctx);
  walk->begin(fz_transform_point_xy(x, y, walk->ctm));
}
void fill_lineto(fz_context*, void* arg, float x, float y) {
  auto* walk = static_cast<FillWalk*>(arg);
  walk->push(fz_transform_point_xy(x, y, walk->ctm));
}
void fill_curveto(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
  auto* walk = static_cast<FillWalk*>(arg);
  // One curve rules out the whole sub-path; the flag is set back only when the next one begins.
  walk->straight = false;
  walk->push(fz_transform_point_xy(x3, y3, walk->ctm));
}
void fill_closepath(fz_context* ctx, void* arg) { static_cast<FillWalk*>(arg)->finish(ctx); }
void fill_rectto(fz_context* ctx, void* arg, float x0, float y0, float x1, float y1) {
  auto* walk = static_cast<FillWalk*>(arg);
  walk->finish(ctx);
  fz_rect box = fz_transform_rect(fz_make_rect(x0, y0, x1, y1), walk->ctm);
  // The transformed box is the bounding box, which matches the rectangle itself only if the matrix
  // scales, flips or makes quarter turns. Under any other matrix it would report sides that are
  // not drawn.
  bool square = (walk->ctm.b == 0 && walk->ctm.c == 0) || (walk->ctm.a == 0 && walk->ctm.d == 0);
  if (square) walk->out->add_rect(ctx, box);
}

const fz_path_walker kFillWalker = {fill_moveto, fill_lineto, fill_curveto, fill_closepath,
                                    nullptr,     nullptr,     nullptr,      fill_rectto};

// White paint on paper and fully transparent paint are not seen.
bool invisible(fz_context* ctx, fz_colorspace* space, const float* color, float alpha, fz_color_params params) {
  if (alpha <= 0) return true;
  // Paint without a colour to test, such as a missing colour space, counts as seen.
  if (!space || !color) return false;
  float rgb[3] = {0, 0, 0};
  fz_convert_color(ctx, space, color, fz_device_rgb(ctx), rgb, nullptr, params);
  // All three channels must pass, so a light grey of 0.95 still draws a line.
  return rgb[0] > 0.98f && rgb[1] > 0.98f && rgb[2] > 0.98f;
}

struct SegmentDevice {
  // Must stay the first member: MuPDF hands back a pointer to it, which the callbacks cast to the
  // whole struct.
  fz_device super;
  Collector collector;
};

void on_stroke(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
               fz_colorspace* space, const float* color, float alpha, fz_color_params params) {
  auto* self = reinterpret_cast<SegmentDevice*>(dev);
  if (self->collector.done() || invisible(ctx, space, color, alpha, params)) return;
  StrokeWalk walk{&self->collector, ctm};
  fz_walk_path(ctx, path, &kStrokeWalker, &walk);
}

void on_fill(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace* space,
             const float* color, float alpha, fz_color_params params) {
  auto* self = reinterpret_cast<SegmentDevice*>(dev);
  if (self->collector.done() || invisible(ctx, space, color, alpha, params)) return;
  FillWalk walk{&self->collector, ctm};
  fz_walk_path(ctx, path, &kFillWalker, &walk);
  // The last sub-path has no moveto after it to end it, so it is ended here.
  walk.finish(ctx);
}

// Only the two path callbacks are set. MuPDF skips those left null, which is how text, images and
// clips stay out. The device does not own the record it fills.
fz_device* new_device(fz_context* ctx, Collector collector) {
  auto* device = fz_new_derived_device(ctx, SegmentDevice);
  device->collector = collector;
  device->super.fill_path = on_fill;
  device->super.stroke_path = on_stroke;
  return &device->super;
}

void run(fz_context* ctx, pdf_page* page, fz_matrix ctm, SegmentsRead* out) {
  fz_device* dev = nullptr;
  // Keeps `dev` valid across MuPDF's longjmp, so the cleanup below drops the device that was
  // really made.
  fz_var(dev);
  fz_try(ctx) {
    dev = new_device(ctx, {out, true});
    fz_run_page_contents(ctx, &page->super, dev, ctm, nullptr);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) fz_drop_device(ctx, dev);
  fz_catch(ctx) fz_rethrow(ctx);
}

}  // namespace

const PageSegments& SegmentsRead::checked() const {
  if (out_of_memory) throw std::bad_alloc();
  if (too_many) throw TableFinderError("the page draws more than 20000 lines");
  return segments;
}

fz_device* new_segment_device(fz_context* ctx, SegmentsRead* out) { return new_device(ctx, {out, false}); }

PageSegments collect_segments(pdf_page* page) {
  fz_matrix ctm = PageFrame::of(page->obj).derotation();
  SegmentsRead read;
  // Stopping at the limit or for lack of memory also arrives here as a MuError. The flags tell
  // these apart from a real MuPDF failure, which is passed on; for too many lines, `checked` below
  // throws the table error.
  try {
    mu_try([&](fz_context* ctx) noexcept { run(ctx, page, ctm, &read); });
  } catch (const MuError&) {
    if (read.out_of_memory) throw std::bad_alloc();
    if (!read.too_many) throw;
  }
  read.checked();
  return std::move(read.segments);
}

}  // namespace oz::tables
