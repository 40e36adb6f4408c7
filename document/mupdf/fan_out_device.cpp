/*
 * Builds an fz_device whose handlers repeat each drawing call on up to four other devices, so that
 * a page is interpreted once for all of them. new_fan_out_device packs the non-null devices into
 * one struct, combines their hints and fills the handler slots. MuPDF then calls a slot, and the
 * handler goes through `each`, which walks the stored devices in order. The handlers keep no state
 * of their own between calls. Only begin_tile gives an answer back, and it decides whether the
 * contents of a tile are run.
 */
#include "document/mupdf/fan_out_device.h"

namespace oz {

namespace {

// The fz_device must stay the first member: MuPDF hands the handlers a pointer to it, and `each`
// casts that pointer back to the whole FanOut. The device pointers are borrowed, with no reference
// taken.
struct FanOut {
  fz_device super;
  fz_device* devices[kMostFannedDevices];
  int count;
};

// Runs `call` on each device through MuPDF's own device calls, so each keeps its own clip stack.
template <class Call>
void each(fz_device* dev, Call&& call) {
  auto* self = reinterpret_cast<FanOut*>(dev);
  // A MuPDF error in one device leaves this loop by longjmp, so the devices after it don't get the
  // call. For the same reason `call` must hold nothing with a destructor.
  for (int k = 0; k < self->count; ++k) call(self->devices[k]);
}

// Closing lets each device finish its work but releases none of them: no drop handler is
// installed, so their references stay with whoever made them.
void close_all(fz_context* ctx, fz_device* dev) {
  each(dev, [&](fz_device* d) { fz_close_device(ctx, d); });
}

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
               const float* color, float alpha, fz_color_params params) {
  each(dev, [&](fz_device* d) { fz_fill_path(ctx, d, path, even_odd, ctm, cs, color, alpha, params); });
}
void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  each(dev, [&](fz_device* d) { fz_stroke_path(ctx, d, path, stroke, ctm, cs, color, alpha, params); });
}
// Each clip pushed here is undone by a later pop_clip, so both must reach the same devices in the
// same order.
void clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor) {
  each(dev, [&](fz_device* d) { fz_clip_path(ctx, d, path, even_odd, ctm, scissor); });
}
void clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect scissor) {
  each(dev, [&](fz_device* d) { fz_clip_stroke_path(ctx, d, path, stroke, ctm, scissor); });
}
void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
               const float* color, float alpha, fz_color_params params) {
  each(dev, [&](fz_device* d) { fz_fill_text(ctx, d, text, ctm, cs, color, alpha, params); });
}
void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  each(dev, [&](fz_device* d) { fz_stroke_text(ctx, d, text, stroke, ctm, cs, color, alpha, params); });
}
void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
  each(dev, [&](fz_device* d) { fz_clip_text(ctx, d, text, ctm, scissor); });
}
void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect scissor) {
  each(dev, [&](fz_device* d) { fz_clip_stroke_text(ctx, d, text, stroke, ctm, scissor); });
}
// Text that paints nothing is still passed on, because a device that extracts text takes it too.
void ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  each(dev, [&](fz_device* d) { fz_ignore_text(ctx, d, text, ctm); });
}
void fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params params) {
  each(dev, [&](fz_device* d) { fz_fill_shade(ctx, d, shade, ctm, alpha, params); });
}
void fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params) {
  each(dev, [&](fz_device* d) { fz_fill_image(ctx, d, image, ctm, alpha, params); });
}
void fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha, fz_color_params params) {
  each(dev, [&](fz_device* d) { fz_fill_image_mask(ctx, d, image, ctm, cs, color, alpha, params); });
}
void clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
  each(dev, [&](fz_device* d) { fz_clip_image_mask(ctx, d, image, ctm, scissor); });
}
void pop_clip(fz_context* ctx, fz_device* dev) {
  each(dev, [&](fz_device* d) { fz_pop_clip(ctx, d); });
}
// What is drawn between begin_mask and end_mask forms the mask. It then clips what follows until a
// pop_clip, so end_mask alone doesn't close the nesting.
void begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                fz_color_params params) {
  each(dev, [&](fz_device* d) { fz_begin_mask(ctx, d, area, luminosity, cs, bc, params); });
}
void end_mask(fz_context* ctx, fz_device* dev) {
  each(dev, [&](fz_device* d) { fz_end_mask(ctx, d); });
}
void begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                 int blendmode, float alpha) {
  each(dev, [&](fz_device* d) { fz_begin_group(ctx, d, area, cs, isolated, knockout, blendmode, alpha); });
}
void end_group(fz_context* ctx, fz_device* dev) {
  each(dev, [&](fz_device* d) { fz_end_group(ctx, d); });
}
int begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
               int id) {
  // Starts at 1 and can only fall to 0. With no devices at all it stays 1, and the contents are
  // skipped.
  int held = 1;
  // The call stands left of no short circuit, so every device gets its begin_tile even after one
  // has answered 0. Comparing with 0 first makes each answer 0 or 1: a plain 2 would turn 1 & 2
  // into 0. Answers of 5 and 0 give 1 & 1 & 0 = 0, and the contents run for both.
  each(dev, [&](fz_device* d) { held &= fz_begin_tile_id(ctx, d, area, view, xstep, ystep, ctm, id) != 0; });
  return held;
}
// Needed after a held tile as well, since begin_tile reached each device whatever it answered.
void end_tile(fz_context* ctx, fz_device* dev) {
  each(dev, [&](fz_device* d) { fz_end_tile(ctx, d); });
}
void render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
  each(dev, [&](fz_device* d) { fz_render_flags(ctx, d, set, clear); });
}
void set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* spaces) {
  each(dev, [&](fz_device* d) { fz_set_default_colorspaces(ctx, d, spaces); });
}
void begin_layer(fz_context* ctx, fz_device* dev, const char* name) {
  each(dev, [&](fz_device* d) { fz_begin_layer(ctx, d, name); });
}
void end_layer(fz_context* ctx, fz_device* dev) {
  each(dev, [&](fz_device* d) { fz_end_layer(ctx, d); });
}

}  // namespace

fz_device* new_fan_out_device(fz_context* ctx, fz_device* const* devices, int count) {
  // Checked before anything is allocated, so the throw leaks nothing. Null entries count towards
  // the limit: five entries with one null are refused, though four devices would fit.
  if (count > kMostFannedDevices) fz_throw(ctx, FZ_ERROR_GENERIC, "too many devices to fan out to");
  auto* self = fz_new_derived_device(ctx, FanOut);
  self->count = 0;
  for (int k = 0; k < count; ++k) {
    if (!devices[k]) continue;
    // Packs the devices without gaps, so `each` needs no null check: {a, null, b} becomes {a, b}
    // with a count of 2.
    self->devices[self->count++] = devices[k];
    // The interpreter sees only the hints of the outer device, so a hint set on one device holds
    // for the whole run. Hints of 1 and 4 give 5. They are read once, here; later changes on a
    // device don't arrive.
    self->super.hints |= devices[k]->hints;
  }
  fz_device* dev = &self->super;
  // MuPDF passes over a slot that is null, so a new handler has no effect until it is assigned
  // here.
  dev->close_device = close_all;
  dev->fill_path = fill_path;
  dev->stroke_path = stroke_path;
  dev->clip_path = clip_path;
  dev->clip_stroke_path = clip_stroke_path;
  dev->fill_text = fill_text;
  dev->stroke_text = stroke_text;
  dev->clip_text = clip_text;
  dev->clip_stroke_text = clip_stroke_text;
  dev->ignore_text = ignore_text;
  dev->fill_shade = fill_shade;
  dev->fill_image = fill_image;
  dev->fill_image_mask = fill_image_mask;
  dev->clip_image_mask = clip_image_mask;
  dev->pop_clip = pop_clip;
  dev->begin_mask = begin_mask;
  dev->end_mask = end_mask;
  dev->begin_group = begin_group;
  dev->end_group = end_group;
  dev->begin_tile = begin_tile;
  dev->end_tile = end_tile;
  dev->render_flags = render_flags;
  dev->set_default_colorspaces = set_default_colorspaces;
  dev->begin_layer = begin_layer;
  dev->end_layer = end_layer;
  return dev;
}

}  // namespace oz
