/*
 * Draws what MuPDF sends to a device (paths, text, images) into a cairo context. new_cairo_device
 * fills a table of callbacks, which MuPDF then calls in the order of the page's content. They
 * share cairo's stack of saved states: each clip callback and end_mask saves once and pop_clip
 * restores once, so a clip that can't be carried out must still save. Drawing callbacks set the
 * matrix and colour they need instead of relying on what the last one left.
 */
#include "document/layout/cairo_device.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/layout/glyph_clusters.h"
#include "document/mupdf/mu_context.h"

namespace oz::layout {

namespace {

// super must stay the first member, because device_of casts the base pointer straight to this
// type. The context and the faces are borrowed and must outlive the device.
struct CairoDevice {
  fz_device super;
  cairo_t* cr;
  CairoFaces* faces;
  int hidden;  // inside a soft mask's definition: nothing is drawn
};

CairoDevice* device_of(fz_device* dev) { return reinterpret_cast<CairoDevice*>(dev); }

// A singular matrix puts a cairo context into an error state it doesn't leave, and all later
// drawing would be lost, so matrices are tested before cairo gets them.
bool invertible(fz_matrix m) { return std::fabs(m.a * m.d - m.b * m.c) > 1e-12f && std::isfinite(m.a * m.d - m.b * m.c); }

void set_matrix(cairo_t* cr, fz_matrix m) {
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, m.a, m.b, m.c, m.d, m.e, m.f);
  cairo_set_matrix(cr, &matrix);
}

// Without a colour space or components the colour is black, with alpha still applied.
void set_colour(fz_context* ctx, cairo_t* cr, fz_colorspace* cs, const float* colour, float alpha, fz_color_params params) {
  float rgb[3] = {0, 0, 0};
  if (cs && colour) fz_convert_color(ctx, cs, colour, fz_device_rgb(ctx), rgb, nullptr, params);
  cairo_set_source_rgba(cr, rgb[0], rgb[1], rgb[2], alpha);
}

void move_to(fz_context*, void* cr, float x, float y) { cairo_move_to(static_cast<cairo_t*>(cr), x, y); }
void line_to(fz_context*, void* cr, float x, float y) { cairo_line_to(static_cast<cairo_t*>(cr), x, y); }
void curve_to(fz_context*, void* cr, float x1, float y1, float x2, float y2, float x3, float y3) {
  cairo_curve_to(static_cast<cairo_t*>(cr), x1, y1, x2, y2, x3, y3);
}
void close_path(fz_context*, void* cr) { cairo_close_path(static_cast<cairo_t*>(cr)); }

// The null entries are optional shorthands such as rectangles; MuPDF sends those as the four basic
// steps when no callback is given.
const fz_path_walker PATH_WALKER = {move_to, line_to, curve_to, close_path, nullptr, nullptr, nullptr, nullptr};

// The path in the cairo context, in the path's own space (ctm set, so strokes scale with it).
bool trace_path(fz_context* ctx, cairo_t* cr, const fz_path* path, fz_matrix ctm) {
  if (!invertible(ctm)) return false;
  cairo_new_path(cr);
  // cairo transforms each point as it is added, so the matrix must be set before the path is
  // walked.
  set_matrix(cr, ctm);
  fz_walk_path(ctx, path, &PATH_WALKER, cr);
  return true;
}

void set_stroke(cairo_t* cr, const fz_stroke_state* stroke) {
  // A PDF line of width 0 is the thinnest line that can be shown, while cairo would draw nothing,
  // so a small width stands in.
  cairo_set_line_width(cr, stroke->linewidth > 0 ? stroke->linewidth : 0.01);
  // cairo has one cap setting for a whole stroke, so the start cap also serves for the end and the
  // dashes.
  switch (stroke->start_cap) {
    case FZ_LINECAP_ROUND: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
    case FZ_LINECAP_SQUARE: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
    default: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  }
  switch (stroke->linejoin) {
    case FZ_LINEJOIN_ROUND: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
    case FZ_LINEJOIN_BEVEL: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    default: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  }
  cairo_set_miter_limit(cr, stroke->miterlimit);
  std::vector<double> dashes(stroke->dash_list, stroke->dash_list + stroke->dash_len);
  // An empty list turns dashing off, which also clears the pattern of an earlier stroke.
  cairo_set_dash(cr, dashes.data(), int(dashes.size()), stroke->dash_phase);
}

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
               const float* colour, float alpha, fz_color_params params) {
  CairoDevice* d = device_of(dev);
  if (d->hidden || !trace_path(ctx, d->cr, path, ctm)) return;
  cairo_set_fill_rule(d->cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  set_colour(ctx, d->cr, cs, colour, alpha, params);
  cairo_fill(d->cr);
}

void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                 fz_colorspace* cs, const float* colour, float alpha, fz_color_params params) {
  CairoDevice* d = device_of(dev);
  if (d->hidden || !trace_path(ctx, d->cr, path, ctm)) return;
  set_stroke(d->cr, stroke);
  set_colour(ctx, d->cr, cs, colour, alpha, params);
  // The ctm is still set here, so it shapes the pen: a ctm that stretches one axis gives lines of
  // uneven width.
  cairo_stroke(d->cr);
}

// Every clip saves the state that pop_clip restores.
void clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect) {
  CairoDevice* d = device_of(dev);
  // Saved before the path is traced, so the early return on a singular matrix still leaves a state
  // for pop_clip; the area then stays unclipped.
  cairo_save(d->cr);
  if (!trace_path(ctx, d->cr, path, ctm)) return;
  cairo_set_fill_rule(d->cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // The traced path is already held in device coordinates, so resetting the matrix doesn't move
  // it.
  cairo_identity_matrix(d->cr);
  cairo_clip(d->cr);
}

// cairo can't clip to a stroke: the stroke's area is left unclipped.
void clip_stroke_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix, fz_rect) {
  cairo_save(device_of(dev)->cr);
}

// The font's em square in page space, as cairo's font matrix (its glyph space has y down).
bool font_matrix(fz_matrix trm, fz_matrix ctm, cairo_matrix_t* out) {
  // The translations are left out: a font matrix gives only size and slant, and the place comes
  // with each glyph.
  fz_matrix m = fz_concat(fz_make_matrix(trm.a, trm.b, trm.c, trm.d, 0, 0), fz_make_matrix(ctm.a, ctm.b, ctm.c, ctm.d, 0, 0));
  if (!invertible(m)) return false;
  // The second row is negated to turn y round. With trm (12, 0, 0, 12) and ctm (1, 0, 0, -1) the
  // product has d = -12, and cairo gets 12, which is upright text.
  cairo_matrix_init(out, m.a, m.b, -m.c, -m.d, 0, 0);
  return true;
}

// Draws one span as glyphs together with their characters. A span without a cairo face, in
// vertical writing or with a singular matrix is left out.
void draw_span(fz_context* ctx, CairoDevice* d, const fz_text_span* span, fz_matrix ctm) {
  cairo_font_face_t* face = d->faces->face(ctx, span->font);
  cairo_matrix_t matrix;
  if (!face || span->wmode || !font_matrix(span->trm, ctm, &matrix)) return;
  GlyphRun run = glyph_run(span, ctm);
  if (run.glyphs.empty()) return;
  // The font matrix already contains the ctm, so leaving it on the context would apply it twice.
  cairo_identity_matrix(d->cr);
  cairo_set_font_face(d->cr, face);
  cairo_set_font_matrix(d->cr, &matrix);
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(run.glyphs.size());
  for (const auto& g : run.glyphs) glyphs.push_back({static_cast<unsigned long>(g.id), g.x, g.y});
  std::vector<cairo_text_cluster_t> clusters;
  clusters.reserve(run.clusters.size());
  for (const auto& c : run.clusters) clusters.push_back({c.bytes, c.glyphs});
  // Passing the UTF-8 text along lets a surface that supports it, such as PDF, keep the text
  // searchable. The clusters must add up to exactly all the bytes and all the glyphs, or cairo
  // reports an error. Flag 0 means that they run forward through the glyphs.
  cairo_show_text_glyphs(d->cr, run.utf8.data(), int(run.utf8.size()), glyphs.data(), int(glyphs.size()),
                         clusters.data(), int(clusters.size()), cairo_text_cluster_flags_t(0));
}

void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* colour,
               float alpha, fz_color_params params) {
  CairoDevice* d = device_of(dev);
  if (d->hidden) return;
  try {
    set_colour(ctx, d->cr, cs, colour, alpha, params);
    for (const fz_text_span* span = text->head; span; span = span->next) draw_span(ctx, d, span, ctm);
  } catch (...) {
    // Out of memory in a callback MuPDF calls: the text is left out, the page goes on.
  }
}

// The stroke state is ignored: outlined text is filled with the stroke's colour.
void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix ctm,
                 fz_colorspace* cs, const float* colour, float alpha, fz_color_params params) {
  fill_text(ctx, dev, text, ctm, cs, colour, alpha, params);
}

// Text doesn't clip here. The state is saved only to match pop_clip, and what is drawn inside
// shows in full.
void clip_text(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_rect) { cairo_save(device_of(dev)->cr); }
void clip_stroke_text(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix, fz_rect) {
  cairo_save(device_of(dev)->cr);
}
void clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) { cairo_save(device_of(dev)->cr); }
// Besides the clip, this brings back the matrix, colour and font that were current at the matching
// save.
void pop_clip(fz_context*, fz_device* dev) { cairo_restore(device_of(dev)->cr); }

using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The picture as a cairo image (premultiplied, as MuPDF's pixmaps with alpha are).
cairo_surface_t* new_image_surface(fz_context* ctx, fz_image* image, fz_color_params params, bool mask) {
  fz_pixmap* pix = nullptr;
  fz_pixmap* rgb = nullptr;
  // fz_try is built on setjmp, so variables changed inside it need fz_var to keep their values
  // after an error.
  fz_var(pix);
  cairo_surface_t* surface = nullptr;
  fz_var(rgb);
  fz_var(surface);
  fz_try(ctx) {
    pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    // Everything but a mask is brought to device RGB, grey included. A pixmap with alpha alone has
    // no colour space and is taken as it is.
    if (!mask && pix->colorspace && pix->colorspace != fz_device_rgb(ctx))
      rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, params, 1);
    fz_pixmap* src = rgb ? rgb : pix;
    int w = src->w, h = src->h;
    surface = cairo_image_surface_create(mask ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* out = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // When cairo can't make the surface it returns one in an error state, without pixel data, so
    // there is nothing to fill.
    if (out) {
      for (int y = 0; y < h; ++y) {
        const unsigned char* row = src->samples + size_t(y) * src->stride;
        // Both sides step by their own stride, because rows may be padded beyond the width.
        unsigned char* dst = out + size_t(y) * stride;
        for (int x = 0; x < w; ++x, row += src->n) {
          if (mask) {
            dst[x] = row[0];
          } else if (src->n >= 3) {
            unsigned char a = src->alpha ? row[src->n - 1] : 255;
            // ARGB32 is a 32-bit word in the machine's byte order with alpha on top, so it is
            // built with shifts and not byte by byte. Opaque red becomes 0xFFFF0000.
            reinterpret_cast<uint32_t*>(dst)[x] = uint32_t(a) << 24 | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
          } else {
            unsigned char a = src->alpha ? row[src->n - 1] : 255;
            // With one component that is alpha, there is no grey value to read and the pixel is
            // black. With grey and alpha, row[0] is the grey.
            unsigned char g = src->n == 1 && src->alpha ? 0 : row[0];
            reinterpret_cast<uint32_t*>(dst)[x] = uint32_t(a) << 24 | uint32_t(g) << 16 | uint32_t(g) << 8 | g;
          }
        }
      }
      // cairo must be told that its pixels were changed behind its back.
      cairo_surface_mark_dirty(surface);
    }
  }
  // Runs after success and failure alike, so the pixmaps are dropped on both paths; dropping null
  // does nothing.
  fz_always(ctx) {
    fz_drop_pixmap(ctx, rgb);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) {
    if (surface) cairo_surface_destroy(surface);
    // The error ends here: the caller sees null and leaves the picture out.
    surface = nullptr;
  }
  return surface;
}

// The owning pointer is made outside the fz_try block, since a MuPDF error jumps past C++
// destructors.
CairoSurfacePtr image_surface(fz_context* ctx, fz_image* image, fz_color_params params, bool mask) {
  return CairoSurfacePtr(new_image_surface(ctx, image, params, mask), cairo_surface_destroy);
}

// JPEG pictures go into the PDF as they are.
void keep_jpeg(fz_context* ctx, fz_image* image, cairo_surface_t* surface) {
  fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
  if (!compressed || compressed->params.type != FZ_IMAGE_JPEG || !compressed->buffer) return;
  fz_colorspace* cs = image->colorspace;
  // The file's bytes can replace the pixels only where the colours mean the same. JPEGs in other
  // spaces, such as CMYK, keep the pixels converted to RGB.
  if (cs != fz_device_rgb(ctx) && cs != fz_device_gray(ctx)) return;
  // This reference belongs to the surface, which may outlive the image; the callback drops it when
  // cairo lets go of the data.
  fz_buffer* bytes = fz_keep_buffer(ctx, compressed->buffer);
  cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, bytes->data, bytes->len,
                              [](void* b) { fz_drop_buffer(mu_ctx(), static_cast<fz_buffer*>(b)); }, bytes);
}

// Sets the matrix so that one unit is one pixel, and leaves the picture's outline as the current
// path. The ctm maps the unit square to the page, so in a picture of 200 by 100 the corner (200,
// 100) scales to (1, 1) and then goes through the ctm. Empty sizes are refused before the
// division.
bool place_image(CairoDevice* d, cairo_surface_t* surface, fz_matrix ctm) {
  if (!surface || !invertible(ctm)) return false;
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (w <= 0 || h <= 0) return false;
  set_matrix(d->cr, ctm);
  cairo_scale(d->cr, 1.0 / w, 1.0 / h);
  cairo_new_path(d->cr);
  cairo_rectangle(d->cr, 0, 0, w, h);
  return true;
}

void fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params) {
  CairoDevice* d = device_of(dev);
  if (d->hidden) return;
  CairoSurfacePtr surface = image_surface(ctx, image, params, false);
  if (!surface) return;
  keep_jpeg(ctx, image, surface.get());
  // place_image replaces the matrix, so the state is saved first and restored whether or not the
  // picture is drawn.
  cairo_save(d->cr);
  if (place_image(d, surface.get(), ctm)) {
    // Painting covers the whole clip area, so it is first narrowed to the picture's rectangle.
    cairo_clip(d->cr);
    cairo_set_source_surface(d->cr, surface.get(), 0, 0);
    cairo_paint_with_alpha(d->cr, alpha);
  }
  cairo_restore(d->cr);
}

void fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                     const float* colour, float alpha, fz_color_params params) {
  CairoDevice* d = device_of(dev);
  if (d->hidden) return;
  CairoSurfacePtr surface = image_surface(ctx, image, params, true);
  if (!surface) return;
  cairo_save(d->cr);
  if (place_image(d, surface.get(), ctm)) {
    set_colour(ctx, d->cr, cs, colour, alpha, params);
    // The picture gives only coverage: the colour set above is painted through its alpha.
    cairo_mask_surface(d->cr, surface.get(), 0, 0);
  }
  cairo_restore(d->cr);
}

// A soft mask's own drawing is left out; what it masks is drawn unmasked.
void begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
  // A count, not a flag, because masks can nest. Clips inside the definition still save and
  // restore while it is raised, which keeps the stack even.
  ++device_of(dev)->hidden;
}
void end_mask(fz_context*, fz_device* dev) {
  CairoDevice* d = device_of(dev);
  if (d->hidden > 0) --d->hidden;
  cairo_save(d->cr);  // pop_clip ends the masked part
}

}  // namespace

fz_device* new_cairo_device(fz_context* ctx, cairo_t* cr, CairoFaces& faces) {
  // The device starts zeroed, and MuPDF skips callbacks that are null, so kinds of content not set
  // below, such as shadings, are not drawn.
  CairoDevice* d = fz_new_derived_device(ctx, CairoDevice);
  d->cr = cr;
  d->faces = &faces;
  d->hidden = 0;
  d->super.fill_path = fill_path;
  d->super.stroke_path = stroke_path;
  d->super.clip_path = clip_path;
  d->super.clip_stroke_path = clip_stroke_path;
  d->super.fill_text = fill_text;
  d->super.stroke_text = stroke_text;
  d->super.clip_text = clip_text;
  d->super.clip_stroke_text = clip_stroke_text;
  d->super.fill_image = fill_image;
  d->super.fill_image_mask = fill_image_mask;
  d->super.clip_image_mask = clip_image_mask;
  d->super.pop_clip = pop_clip;
  d->super.begin_mask = begin_mask;
  d->super.end_mask = end_mask;
  return &d->super;
}

}  // namespace oz::layout
