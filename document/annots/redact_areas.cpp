#include "document/annots/redact_areas.h"

#include <cmath>
#include <cstdio>

#include "document/mupdf/mu_pdf.h"
#include "document/text/text_anchor.h"

namespace oz {

namespace {

struct UserArea {
  fz_rect rect;  // PDF user space
  bool text;
  bool pixels;
  bool filled;
  float fill[3];
};

// Read by MuPDF's callbacks, which must neither throw nor own C++ objects.
struct FilterState {
  const UserArea* areas;
  size_t count;
  int letters_removed;
};

bool meets(fz_rect a, fz_rect b) { return !fz_is_empty_rect(fz_intersect_rect(a, b)); }

int drop_letter(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect bbox) {
  auto* state = static_cast<FilterState*>(opaque);
  fz_rect box = fz_transform_rect(bbox, fz_concat(trm, ctm));
  float dx = (box.x1 - box.x0) / 10, dy = (box.y1 - box.y0) / 10;
  box = fz_make_rect(box.x0 + dx, box.y0 + dy, box.x1 - dx, box.y1 - dy);
  for (size_t k = 0; k < state->count; ++k)
    if (state->areas[k].text && meets(box, state->areas[k].rect)) {
      ++state->letters_removed;
      return 1;
    }
  return 0;
}

void blank_pixels(fz_pixmap* pix, fz_matrix ctm, const UserArea& area) {
  int w = pix->w, h = pix->h, n = pix->n, colours = pix->n - pix->alpha;
  fz_rect unit = fz_transform_rect(area.rect, fz_invert_matrix(ctm));
  int x0 = std::max(0, int(std::floor(unit.x0 * w))), x1 = std::min(w, int(std::ceil(unit.x1 * w)));
  int y0 = std::max(0, int(std::floor((1 - unit.y1) * h))), y1 = std::min(h, int(std::ceil((1 - unit.y0) * h)));
  unsigned char value[3] = {255, 255, 255};
  if (area.filled)
    for (int c = 0; c < 3; ++c) value[c] = (unsigned char)std::lround(area.fill[c] * 255);
  unsigned char grey = (unsigned char)((value[0] * 3 + value[1] * 6 + value[2]) / 10);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      fz_point centre = fz_transform_point(fz_make_point((x + 0.5f) / w, 1 - (y + 0.5f) / h), ctm);
      if (!fz_is_point_inside_rect(centre, area.rect)) continue;
      unsigned char* px = pix->samples + size_t(y) * pix->stride + size_t(x) * n;
      for (int c = 0; c < colours; ++c) px[c] = colours == 3 ? value[c] : grey;
    }
}

fz_image* blank_picture(fz_context* ctx, void* opaque, fz_matrix ctm, const char*, fz_image* image) {
  auto* state = static_cast<FilterState*>(opaque);
  fz_rect shown = fz_transform_rect(fz_unit_rect, ctm);
  bool hit = false;
  for (size_t k = 0; k < state->count; ++k) hit = hit || (state->areas[k].pixels && meets(shown, state->areas[k].rect));
  if (!hit || image->imagemask) return image;  // the filter keeps no reference of its own to an unchanged picture
  fz_pixmap* pix = nullptr;
  fz_pixmap* rgb = nullptr;
  fz_image* blanked = nullptr;
  fz_var(pix);
  fz_var(rgb);
  fz_try(ctx) {
    pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    fz_colorspace* cs = pix->colorspace;
    if (cs != fz_device_rgb(ctx) && cs != fz_device_gray(ctx)) {
      rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
      fz_drop_pixmap(ctx, pix);
      pix = rgb;
      rgb = nullptr;
    }
    for (size_t k = 0; k < state->count; ++k)
      if (state->areas[k].pixels) blank_pixels(pix, ctm, state->areas[k]);
    blanked = fz_new_image_from_pixmap(ctx, pix, image->mask);
  }
  fz_always(ctx) {
    fz_drop_pixmap(ctx, rgb);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) fz_rethrow(ctx);
  return blanked;
}

void paint_fills(fz_context* ctx, fz_buffer* buffer, void* opaque) {
  auto* state = static_cast<FilterState*>(opaque);
  for (size_t k = 0; k < state->count; ++k) {
    const UserArea& a = state->areas[k];
    if (!a.filled) continue;
    fz_append_printf(ctx, buffer, "q %g %g %g rg %g %g %g %g re f Q\n", a.fill[0], a.fill[1], a.fill[2], a.rect.x0,
                     a.rect.y0, a.rect.x1 - a.rect.x0, a.rect.y1 - a.rect.y0);
  }
}

bool meets_text_area(fz_rect rect, const std::vector<UserArea>& areas) {
  for (const UserArea& a : areas)
    if (a.text && meets(rect, a.rect)) return true;
  return false;
}

void drop_annotations(pdf_page* page, const std::vector<UserArea>& areas) {
  // Links are not annotations to MuPDF's list: they leave the /Annots array directly.
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    for (int k = pdf_array_len(ctx, annots) - 1; k >= 0; --k) {
      pdf_obj* a = pdf_array_get(ctx, annots, k);
      if (pdf_name_eq(ctx, pdf_dict_get(ctx, a, PDF_NAME(Subtype)), PDF_NAME(Link)) &&
          meets_text_area(pdf_dict_get_rect(ctx, a, PDF_NAME(Rect)), areas))
        pdf_array_delete(ctx, annots, k);
    }
  });
  for (bool again = true; again;) {
    again = false;
    mu_try([&](fz_context* ctx) noexcept {
      for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) {
        if (pdf_annot_type(ctx, a) == PDF_ANNOT_POPUP) continue;
        if (!meets_text_area(pdf_dict_get_rect(ctx, pdf_annot_obj(ctx, a), PDF_NAME(Rect)), areas)) continue;
        pdf_delete_annot(ctx, page, a);
        again = true;
        return;
      }
    });
  }
}

}  // namespace

int redact_areas(pdf_page* page, const std::vector<RedactArea>& areas, RedactOptions options) {
  if (areas.empty()) return 0;
  PageFrame frame = PageFrame::of(page->obj);
  std::vector<UserArea> user;
  bool text = false, pixels = false, fills = false;
  for (const RedactArea& a : areas) {
    Rect r = frame.rect_page_to_user(a.rect);
    UserArea u{fz_make_rect(float(r.x0), float(r.y0), float(r.x1), float(r.y1)), a.text, a.pixels, bool(a.fill), {}};
    if (a.fill)
      for (int c = 0; c < 3; ++c) u.fill[c] = float((*a.fill)[size_t(c)]);
    user.push_back(u);
    text = text || a.text;
    pixels = pixels || a.pixels;
    fills = fills || a.fill;
  }
  FilterState state{user.data(), user.size(), 0};
  pdf_filter_options filter{};
  filter.opaque = &state;
  filter.text_filter = drop_letter;
  // Left unset when unused, so that pictures and the page's end are copied as they stand.
  if (pixels) filter.image_filter = blank_picture;
  if (fills) filter.end_page = paint_fills;
  filter.sanitize = 1;
  filter.instance_forms = 1;
  if (text) anchor_text_objects(page);
  mu_try([&](fz_context* ctx) noexcept { pdf_filter_page_contents(ctx, page->doc, page, &filter); });
  if (options.drop_annotations) drop_annotations(page, user);
  return state.letters_removed;
}

void redact_areas(pdf_document* doc, int i, const std::vector<RedactArea>& areas, RedactOptions options) {
  if (areas.empty()) return;
  PagePtr page = load_page(doc, i);
  redact_areas(page.get(), areas, options);
}

}  // namespace oz
