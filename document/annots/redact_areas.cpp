/*
 * Removes letters, picture pixels and annotations under given rectangles of a page, and paints
 * fills over them. Areas are first turned from page space into PDF user space, where the rest of
 * the work is done. Drawings are cut first, then MuPDF's content filter rewrites the page, calling
 * back here for each letter, each picture and the end of the page. The callbacks share one
 * FilterState, which points at the areas and counts the letters dropped. Annotations are handled
 * afterwards on the page's own array.
 */
#include "document/annots/redact_areas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/annots/drawing_cut.h"
#include "document/mupdf/mu_pdf.h"
#include "document/text/text_anchor.h"

namespace oz {

namespace {

// A plain copy of a RedactArea in user space; the optional colour becomes a flag and three floats,
// so the callbacks can read it without touching C++ objects that own memory.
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

// Rectangles that merely share an edge don't meet, since their intersection has no width or
// height.
bool meets(fz_rect a, fz_rect b) { return !fz_is_empty_rect(fz_intersect_rect(a, b)); }

// Called by the filter for each letter; 1 removes it and 0 keeps it.
int drop_letter(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect bbox) {
  auto* state = static_cast<FilterState*>(opaque);
  fz_rect box = fz_transform_rect(bbox, fz_concat(trm, ctm));
  // A tenth is taken off each side, so an area that just grazes a neighbouring letter leaves it. A
  // box from 100 to 110 is tested as 101 to 109, and an area ending at 100.8 misses it.
  float dx = (box.x1 - box.x0) / 10, dy = (box.y1 - box.y0) / 10;
  box = fz_make_rect(box.x0 + dx, box.y0 + dy, box.x1 - dx, box.y1 - dy);
  for (size_t k = 0; k < state->count; ++k)
    if (state->areas[k].text && meets(box, state->areas[k].rect)) {
      ++state->letters_removed;
      return 1;
    }
  return 0;
}

// Sets the pixels whose centres lie in the area: colour channels to `value` (RGB, or its
// grey for one channel), the alpha channel to `alpha`.
void blank_pixels(fz_pixmap* pix, fz_matrix ctm, fz_rect area, const unsigned char value[3], unsigned char alpha) {
  int w = pix->w, h = pix->h, n = pix->n, colours = pix->n - pix->alpha;
  // A picture fills the unit square of its own space, so the area is taken back into that square
  // to find which pixels may be concerned.
  fz_rect unit = fz_transform_rect(area, fz_invert_matrix(ctm));
  int x0 = std::max(0, int(std::floor(unit.x0 * w))), x1 = std::min(w, int(std::ceil(unit.x1 * w)));
  // Rows run downwards while the unit square's y runs upwards, hence the 1 - y. With 100 rows, an
  // area from 0.2 to 0.5 covers rows 50 to 79.
  int y0 = std::max(0, int(std::floor((1 - unit.y1) * h))), y1 = std::min(h, int(std::ceil((1 - unit.y0) * h)));
  // Weights of 3, 6 and 1 tenths; pure red, 255 0 0, becomes 76.
  unsigned char grey = (unsigned char)((value[0] * 3 + value[1] * 6 + value[2]) / 10);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      fz_point centre = fz_transform_point(fz_make_point((x + 0.5f) / w, 1 - (y + 0.5f) / h), ctm);
      // Under a rotated or skewed picture the pixel range is a box around the area and too large,
      // so each centre is mapped to user space and tested there.
      if (!fz_is_point_inside_rect(centre, area)) continue;
      unsigned char* px = pix->samples + size_t(y) * pix->stride + size_t(x) * n;
      for (int c = 0; c < colours; ++c) px[c] = colours == 3 ? value[c] : grey;
      if (pix->alpha) px[n - 1] = alpha;
    }
}

// Checked before any decoding, so that pictures no pixel area meets are passed on as they are.
bool hits(const FilterState& state, fz_rect shown) {
  for (size_t k = 0; k < state.count; ++k)
    if (state.areas[k].pixels && meets(shown, state.areas[k].rect)) return true;
  return false;
}

// Blanks every pixel area of the state in the pixmap, to the area's fill or `otherwise`.
void blank_areas(const FilterState& state, fz_pixmap* pix, fz_matrix ctm, unsigned char otherwise, unsigned char alpha,
                 bool use_fill) {
  for (size_t k = 0; k < state.count; ++k) {
    const UserArea& area = state.areas[k];
    if (!area.pixels) continue;
    unsigned char value[3] = {otherwise, otherwise, otherwise};
    // Channels are bytes while fills run from 0 to 1, so 0.5 becomes 128.
    if (use_fill && area.filled)
      for (int c = 0; c < 3; ++c) value[c] = (unsigned char)std::lround(area.fill[c] * 255);
    blank_pixels(pix, ctm, area.rect, value, alpha);
  }
}

fz_pixmap* decoded(fz_context* ctx, fz_image* image) {
  return fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
}

// A stencil keeps being a stencil: one bit a pixel, set where nothing is painted.
fz_image* blank_stencil(fz_context* ctx, const FilterState& state, fz_matrix ctm, fz_image* image) {
  fz_pixmap* pix = decoded(ctx, image);
  fz_buffer* bits = nullptr;
  fz_image* blanked = nullptr;
  // Assigned inside fz_try and read after it. Without fz_var the value could be lost when MuPDF
  // jumps out on an error.
  fz_var(bits);
  fz_try(ctx) {
    const unsigned char none[3] = {0, 0, 0};
    // For a stencil, alpha is the paint, so alpha 0 means nothing is painted there.
    for (size_t k = 0; k < state.count; ++k)
      if (state.areas[k].pixels) blank_pixels(pix, ctm, state.areas[k].rect, none, 0);
    // Rows are padded to whole bytes: 10 pixels take 2.
    int row = (pix->w + 7) / 8;
    bits = fz_new_buffer(ctx, size_t(row) * pix->h);
    for (int y = 0; y < pix->h; ++y)
      for (int x0 = 0; x0 < pix->w; x0 += 8) {
        int byte = 0;
        for (int b = 0; b < 8; ++b) {
          int x = x0 + b;
          // The last channel is the alpha, and half or more counts as painted. Padding bits past
          // the width count as unpainted and are set, so a row of 10 painted pixels ends in 0x3F.
          bool painted = x < pix->w && pix->samples[size_t(y) * pix->stride + size_t(x) * pix->n + pix->n - 1] >= 128;
          if (!painted) byte |= 0x80 >> b;
        }
        fz_append_byte(ctx, bits, byte);
      }
    fz_compressed_buffer* raw = fz_malloc_struct(ctx, fz_compressed_buffer);
    raw->params.type = FZ_IMAGE_RAW;
    // The compressed buffer now owns the bits. The pointer is cleared so that fz_always doesn't
    // drop them a second time.
    raw->buffer = bits;
    bits = nullptr;
    blanked = fz_new_image_from_compressed_buffer(ctx, pix->w, pix->h, 1, nullptr, 96, 96, 0, 1, nullptr, nullptr, raw,
                                                  nullptr);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, bits);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) fz_rethrow(ctx);
  return blanked;
}

// A soft mask is blanked to opaque, so its shape under the area is gone as well.
fz_image* blank_mask(fz_context* ctx, const FilterState& state, fz_matrix ctm, fz_image* mask) {
  if (!mask) return nullptr;
  fz_pixmap* pix = decoded(ctx, mask);
  fz_image* blanked = nullptr;
  fz_try(ctx) {
    blank_areas(state, pix, ctm, 255, 255, false);
    blanked = fz_new_image_from_pixmap(ctx, pix, nullptr);
  }
  fz_always(ctx) fz_drop_pixmap(ctx, pix);
  fz_catch(ctx) fz_rethrow(ctx);
  return blanked;
}

// Returns the same picture when no pixel area meets it, otherwise a new one. Stencils go their own
// way, because they have no colours to blank, only paint or no paint.
fz_image* blank_picture(fz_context* ctx, void* opaque, fz_matrix ctm, const char*, fz_image* image) {
  auto* state = static_cast<FilterState*>(opaque);
  if (!hits(*state, fz_transform_rect(fz_unit_rect, ctm))) return image;  // the filter keeps no reference of its own
  if (image->imagemask) return blank_stencil(ctx, *state, ctm, image);
  fz_pixmap* pix = nullptr;
  fz_pixmap* rgb = nullptr;
  fz_image* mask = nullptr;
  fz_image* blanked = nullptr;
  fz_var(pix);
  fz_var(rgb);
  fz_var(mask);
  fz_try(ctx) {
    pix = decoded(ctx, image);
    fz_colorspace* cs = pix->colorspace;
    // blank_pixels writes RGB or grey values, so pictures in other colour spaces, such as CMYK or
    // indexed, are converted first.
    if (cs != fz_device_rgb(ctx) && cs != fz_device_gray(ctx)) {
      rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
      // The old pixmap goes only after the conversion has worked. Moving rgb into pix and clearing
      // it leaves one owner, so the drops below free each pixmap once.
      fz_drop_pixmap(ctx, pix);
      pix = rgb;
      rgb = nullptr;
    }
    // A colour key comes out as alpha, which is made opaque under the area.
    blank_areas(*state, pix, ctm, 255, 255, true);
    // The mask is blanked too, or the outline of what was there would survive in its transparency.
    mask = blank_mask(ctx, *state, ctm, image->mask);
    blanked = fz_new_image_from_pixmap(ctx, pix, mask);
  }
  fz_always(ctx) {
    // The new image holds references of its own to the pixmap and mask, so these drops are due on
    // success as well as on failure.
    fz_drop_image(ctx, mask);
    fz_drop_pixmap(ctx, rgb);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) fz_rethrow(ctx);
  return blanked;
}

// Runs after the rest of the content, so the fills lie on top of it. Each sits in its own q and Q
// and leaves no colour behind, and `re` takes a width and height, hence the differences.
void paint_fills(fz_context* ctx, fz_buffer* buffer, void* opaque) {
  auto* state = static_cast<FilterState*>(opaque);
  for (size_t k = 0; k < state->count; ++k) {
    const UserArea& a = state->areas[k];
    if (!a.filled) continue;
    fz_append_printf(ctx, buffer, "q %g %g %g rg %g %g %g %g re f Q\n", a.fill[0], a.fill[1], a.fill[2], a.rect.x0,
                     a.rect.y0, a.rect.x1 - a.rect.x0, a.rect.y1 - a.rect.y0);
  }
}

bool meets_an_area(fz_rect rect, const std::vector<UserArea>& areas) {
  for (const UserArea& a : areas)
    if (meets(rect, a.rect)) return true;
  return false;
}

void delete_from_array(fz_context* ctx, pdf_obj* array, pdf_obj* item) {
  // Entries are references, so they are matched by object number. Going backwards keeps the
  // indexes still to be visited right after a deletion.
  for (int k = pdf_array_len(ctx, array) - 1; k >= 0; --k)
    if (pdf_to_num(ctx, pdf_array_get(ctx, array, k)) == pdf_to_num(ctx, item)) pdf_array_delete(ctx, array, k);
}

// Takes a form box out of the field tree; a field left with no boxes goes too, value and all.
void drop_field(fz_context* ctx, pdf_document* doc, pdf_obj* field) {
  pdf_obj* parent = pdf_dict_get(ctx, field, PDF_NAME(Parent));
  if (!parent) {
    pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
    delete_from_array(ctx, fields, field);
    return;
  }
  pdf_obj* kids = pdf_dict_get(ctx, parent, PDF_NAME(Kids));
  delete_from_array(ctx, kids, field);
  // Climbs until a parent still has kids or the top is reached. In a radio group of two, dropping
  // the first box leaves the group; dropping the second empties it and takes it out of /Fields.
  if (pdf_array_len(ctx, kids) == 0) drop_field(ctx, doc, parent);
}

// Straight on the /Annots array, links and form boxes included, which MuPDF keeps apart.
void drop_annotations(pdf_page* page, const std::vector<UserArea>& areas, RedactTally& tally) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    std::vector<int> gone;
    // Backwards, so that deleting entry k doesn't move those still to come.
    for (int k = pdf_array_len(ctx, annots) - 1; k >= 0; --k) {
      pdf_obj* a = pdf_array_get(ctx, annots, k);
      pdf_obj* type = pdf_dict_get(ctx, a, PDF_NAME(Subtype));
      // Left for the second pass: a popup goes because its parent went, not because of where it
      // lies.
      if (pdf_name_eq(ctx, type, PDF_NAME(Popup))) continue;
      if (!meets_an_area(pdf_dict_get_rect(ctx, a, PDF_NAME(Rect)), areas)) continue;
      if (pdf_name_eq(ctx, type, PDF_NAME(Widget))) {
        ++tally.form_boxes;
        drop_field(ctx, page->doc, a);
      } else if (!pdf_name_eq(ctx, type, PDF_NAME(Link))) {
        ++tally.comments;
      }
      // The number is taken before the array lets go of the annotation; the second pass matches
      // popups by it.
      gone.push_back(pdf_to_num(ctx, a));
      pdf_array_delete(ctx, annots, k);
    }
    // Popups hold their parent's note on screen: they leave with it.
    for (int k = pdf_array_len(ctx, annots) - 1; k >= 0; --k) {
      // Zero means no /Parent reference, and must not match anything.
      int parent = pdf_to_num(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, k), PDF_NAME(Parent)));
      if (parent && std::find(gone.begin(), gone.end(), parent) != gone.end()) pdf_array_delete(ctx, annots, k);
    }
  });
}

// The order here matters: drawings, then letters and pictures with the fills, then annotations. No
// areas means an untouched page and an empty tally.
RedactTally redact_page(pdf_page* page, const std::vector<RedactArea>& areas, RedactOptions options) {
  RedactTally tally;
  if (areas.empty()) return tally;
  PageFrame frame = PageFrame::of(page->obj);
  std::vector<UserArea> user;
  std::vector<fz_rect> drawing_areas;
  bool text = false, pixels = false, fills = false;
  for (const RedactArea& a : areas) {
    Rect r = frame.rect_page_to_user(a.rect);
    UserArea u{fz_make_rect(float(r.x0), float(r.y0), float(r.x1), float(r.y1)), a.text, a.pixels, bool(a.fill), {}};
    if (a.fill)
      for (int c = 0; c < 3; ++c) u.fill[c] = float((*a.fill)[size_t(c)]);
    if (a.drawings) drawing_areas.push_back(u.rect);
    user.push_back(u);
    text = text || a.text;
    pixels = pixels || a.pixels;
    fills = fills || a.fill;
  }
  // Before the fills exist, which the cut would otherwise take for drawings.
  cut_drawings(page, drawing_areas);
  // Points into `user`, which must not grow or go away until the filter has run.
  FilterState state{user.data(), user.size(), 0};
  pdf_filter_options filter{};
  filter.opaque = &state;
  filter.text_filter = drop_letter;
  // Left unset when unused, so that pictures and the page's end are copied as they stand.
  if (pixels) filter.image_filter = blank_picture;
  if (fills) filter.end_page = paint_fills;
  // MuPDF runs the text and image callbacks in its sanitizing filter, so without this they would
  // not be called.
  filter.sanitize = 1;
  // Gives each use of a form its own copy, so that letters removed here stay where the same form
  // is drawn elsewhere.
  filter.instance_forms = 1;
  if (text) anchor_text_objects(page);
  mu_try([&](fz_context* ctx) noexcept { pdf_filter_page_contents(ctx, page->doc, page, &filter); });
  if (options.drop_annotations) {
    drop_annotations(page, user, tally);
    // A thumbnail would still show what was there.
    mu_try([&](fz_context* ctx) noexcept { pdf_dict_dels(ctx, page->obj, "Thumb"); });
  }
  tally.letters = state.letters_removed;
  return tally;
}

}  // namespace

int redact_areas(pdf_page* page, const std::vector<RedactArea>& areas, RedactOptions options) {
  return redact_page(page, areas, options).letters;
}

// Returns before loading the page when there is nothing to do.
RedactTally redact_areas(pdf_document* doc, int i, const std::vector<RedactArea>& areas, RedactOptions options) {
  if (areas.empty()) return {};
  PagePtr page = load_page(doc, i);
  return redact_page(page.get(), areas, options);
}

}  // namespace oz
