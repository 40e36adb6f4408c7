#include "document/annots/removal/redact_areas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/annots/removal/drawing_cut.h"
#include "document/annots/removal/rect_overlap.h"
#include "document/mupdf/jpeg_writer.h"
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
  int pictures_blanked;
};

int drop_letter(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect bbox) {
  auto* state = static_cast<FilterState*>(opaque);
  // The letter's box comes from its font's box, which in some fonts (Latin Modern) reaches
  // more than an em above the baseline, into the line above: it is held to the letters' height.
  bbox.y0 = std::max(bbox.y0, -0.25f);
  bbox.y1 = std::min(bbox.y1, 0.95f);
  if (bbox.y1 < bbox.y0) bbox.y1 = bbox.y0;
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

// Sets the pixels whose centres lie in the area: colour channels to `value` (RGB, or its
// grey for one channel), the alpha channel to `alpha`.
void blank_pixels(fz_pixmap* pix, fz_matrix ctm, fz_rect area, const unsigned char value[3], unsigned char alpha) {
  int w = pix->w, h = pix->h, n = pix->n, colours = pix->n - pix->alpha;
  fz_rect unit = fz_transform_rect(area, fz_invert_matrix(ctm));
  int x0 = std::max(0, int(std::floor(unit.x0 * w))), x1 = std::min(w, int(std::ceil(unit.x1 * w)));
  int y0 = std::max(0, int(std::floor((1 - unit.y1) * h))), y1 = std::min(h, int(std::ceil((1 - unit.y0) * h)));
  unsigned char grey = (unsigned char)((value[0] * 3 + value[1] * 6 + value[2]) / 10);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      fz_point centre = fz_transform_point(fz_make_point((x + 0.5f) / w, 1 - (y + 0.5f) / h), ctm);
      if (!fz_is_point_inside_rect(centre, area)) continue;
      unsigned char* px = pix->samples + size_t(y) * pix->stride + size_t(x) * n;
      for (int c = 0; c < colours; ++c) px[c] = colours == 3 ? value[c] : grey;
      if (pix->alpha) px[n - 1] = alpha;
    }
}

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
  fz_var(bits);
  fz_try(ctx) {
    const unsigned char none[3] = {0, 0, 0};
    for (size_t k = 0; k < state.count; ++k)
      if (state.areas[k].pixels) blank_pixels(pix, ctm, state.areas[k].rect, none, 0);
    int row = (pix->w + 7) / 8;
    bits = fz_new_buffer(ctx, size_t(row) * pix->h);
    for (int y = 0; y < pix->h; ++y)
      for (int x0 = 0; x0 < pix->w; x0 += 8) {
        int byte = 0;
        for (int b = 0; b < 8; ++b) {
          int x = x0 + b;
          bool painted = x < pix->w && pix->samples[size_t(y) * pix->stride + size_t(x) * pix->n + pix->n - 1] >= 128;
          if (!painted) byte |= 0x80 >> b;
        }
        fz_append_byte(ctx, bits, byte);
      }
    fz_compressed_buffer* raw = fz_malloc_struct(ctx, fz_compressed_buffer);
    raw->params.type = FZ_IMAGE_RAW;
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

bool is_jpeg(fz_context* ctx, fz_image* image) {
  fz_compressed_buffer* held = fz_compressed_image_buffer(ctx, image);
  return held && held->params.type == FZ_IMAGE_JPEG;
}

// The pixmap as JPEG bytes in a MuPDF buffer; null when it can't be encoded.
fz_buffer* jpeg_buffer(fz_context* ctx, fz_pixmap* pix) {
  std::string bytes;
  try {
    bytes = jpeg_bytes(pix, 92);
  } catch (...) {
    return nullptr;
  }
  fz_buffer* buffer = nullptr;
  fz_var(buffer);
  fz_try(ctx) buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  fz_catch(ctx) buffer = nullptr;
  return buffer;
}

// A JPEG picture goes back as JPEG: its blanked pixels deflated would take many times as
// long to write and as much room in the file.
fz_image* jpeg_picture(fz_context* ctx, fz_pixmap* pix, fz_image* mask) {
  if (pix->alpha) return nullptr;
  fz_buffer* bytes = jpeg_buffer(ctx, pix);
  if (!bytes) return nullptr;
  fz_compressed_buffer* held = nullptr;
  fz_image* image = nullptr;
  fz_var(bytes);
  fz_var(held);
  fz_try(ctx) {
    held = fz_malloc_struct(ctx, fz_compressed_buffer);
    held->params.type = FZ_IMAGE_JPEG;
    held->params.u.jpeg.color_transform = -1;
    held->buffer = bytes;
    bytes = nullptr;
    image = fz_new_image_from_compressed_buffer(ctx, pix->w, pix->h, 8, pix->colorspace, pix->xres, pix->yres, 0, 0,
                                                nullptr, nullptr, held, mask);
    held = nullptr;
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, bytes);
    fz_drop_compressed_buffer(ctx, held);
  }
  fz_catch(ctx) fz_rethrow(ctx);
  return image;
}

fz_image* blank_picture(fz_context* ctx, void* opaque, fz_matrix ctm, const char*, fz_image* image) {
  auto* state = static_cast<FilterState*>(opaque);
  if (!hits(*state, fz_transform_rect(fz_unit_rect, ctm))) return image;  // the filter keeps no reference of its own
  ++state->pictures_blanked;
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
    if (cs != fz_device_rgb(ctx) && cs != fz_device_gray(ctx)) {
      rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
      fz_drop_pixmap(ctx, pix);
      pix = rgb;
      rgb = nullptr;
    }
    // A colour key comes out as alpha, which is made opaque under the area.
    blank_areas(*state, pix, ctm, 255, 255, true);
    mask = blank_mask(ctx, *state, ctm, image->mask);
    if (is_jpeg(ctx, image)) blanked = jpeg_picture(ctx, pix, mask);
    if (!blanked) blanked = fz_new_image_from_pixmap(ctx, pix, mask);
  }
  fz_always(ctx) {
    fz_drop_image(ctx, mask);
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

bool meets_an_area(fz_rect rect, const std::vector<UserArea>& areas) {
  for (const UserArea& a : areas)
    if (meets(rect, a.rect)) return true;
  return false;
}

void delete_from_array(fz_context* ctx, pdf_obj* array, pdf_obj* item) {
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
  if (pdf_array_len(ctx, kids) == 0) drop_field(ctx, doc, parent);
}

// Straight on the /Annots array, links and form boxes included, which MuPDF keeps apart.
void drop_annotations(pdf_page* page, const std::vector<UserArea>& areas, RedactTally& tally) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    std::vector<int> gone;
    for (int k = pdf_array_len(ctx, annots) - 1; k >= 0; --k) {
      pdf_obj* a = pdf_array_get(ctx, annots, k);
      pdf_obj* type = pdf_dict_get(ctx, a, PDF_NAME(Subtype));
      if (pdf_name_eq(ctx, type, PDF_NAME(Popup))) continue;
      if (!meets_an_area(pdf_dict_get_rect(ctx, a, PDF_NAME(Rect)), areas)) continue;
      if (pdf_name_eq(ctx, type, PDF_NAME(Widget))) {
        ++tally.form_boxes;
        drop_field(ctx, page->doc, a);
      } else if (!pdf_name_eq(ctx, type, PDF_NAME(Link))) {
        ++tally.comments;
      }
      gone.push_back(pdf_to_num(ctx, a));
      pdf_array_delete(ctx, annots, k);
    }
    // Popups hold their parent's note on screen: they leave with it.
    for (int k = pdf_array_len(ctx, annots) - 1; k >= 0; --k) {
      int parent = pdf_to_num(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, k), PDF_NAME(Parent)));
      if (parent && std::find(gone.begin(), gone.end(), parent) != gone.end()) pdf_array_delete(ctx, annots, k);
    }
  });
}

// Everything one blackout shares while it walks the page and the forms it draws.
struct Job {
  pdf_document* doc;
  FilterState state;
  pdf_filter_options filter;
  DrawingCutHooks hooks;
  int open_forms[16];  // the forms being walked, against cycles
  int depth;
};

struct Filtered {
  fz_buffer* content;
  pdf_obj* resources;
  bool changed;
};

int struct_parents(fz_context* ctx, pdf_obj* obj) {
  pdf_obj* key = pdf_dict_get(ctx, obj, PDF_NAME(StructParents));
  return pdf_is_number(ctx, key) ? pdf_to_int(ctx, key) : -1;
}

// One content stream through the span watch, MuPDF's filter (letters and pictures), the
// drawing cut and the writer; the answer's content and resources are new references.
void filter_stream(fz_context* ctx, Job& job, pdf_obj* stream, pdf_obj* resources, fz_matrix ctm, int parents,
                   Filtered& out) {
  fz_buffer* buffer = nullptr;
  pdf_obj* new_resources = nullptr;
  pdf_processor *writer = nullptr, *cut = nullptr, *filter = nullptr, *watch = nullptr;
  fz_var(buffer);
  fz_var(new_resources);
  fz_var(writer);
  fz_var(cut);
  fz_var(filter);
  fz_var(watch);
  int letters = job.state.letters_removed, pictures = job.state.pictures_blanked;
  fz_try(ctx) {
    buffer = fz_new_buffer(ctx, 4096);
    new_resources = pdf_new_dict(ctx, job.doc, 8);
    writer = pdf_new_buffer_processor(ctx, buffer, 0);
    cut = new_drawing_cut(ctx, writer, buffer, job.hooks, ctm, resources, new_resources);
    filter = pdf_new_filter_processor(ctx, job.doc, cut, resources, new_resources, parents, ctm, &job.filter);
    watch = new_span_watch(ctx, filter, &job.state.letters_removed);
    watch_spans_for(cut, watch);
    pdf_process_contents(ctx, watch, job.doc, resources, stream, nullptr);
    pdf_close_processor(ctx, watch);
    pdf_close_processor(ctx, filter);
    pdf_close_processor(ctx, cut);
    pdf_close_processor(ctx, writer);
    bool cut_anything = finish_drawing_cut(ctx, cut);
    out.changed = cut_anything || job.state.letters_removed != letters || job.state.pictures_blanked != pictures;
    out.content = buffer;
    out.resources = new_resources;
    buffer = nullptr;
    new_resources = nullptr;
  }
  fz_always(ctx) {
    pdf_drop_processor(ctx, watch);
    pdf_drop_processor(ctx, filter);
    pdf_drop_processor(ctx, cut);
    pdf_drop_processor(ctx, writer);
    pdf_drop_obj(ctx, new_resources);
    fz_drop_buffer(ctx, buffer);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

// The content deflated for speed: at save, MuPDF would deflate it at its slower default,
// which took most of a blackout's time on a dense page.
fz_buffer* deflated(fz_context* ctx, fz_buffer* content) {
  size_t size = 0;
  unsigned char* data = fz_new_deflated_data_from_buffer(ctx, &size, content, FZ_DEFLATE_BEST_SPEED);
  return fz_new_buffer_from_data(ctx, data, size);
}

// Sets the stream object's content, deflated.
void put_content(fz_context* ctx, pdf_document* doc, pdf_obj* stream, fz_buffer* content) {
  fz_buffer* packed = deflated(ctx, content);
  fz_try(ctx) {
    pdf_dict_put(ctx, stream, PDF_NAME(Filter), PDF_NAME(FlateDecode));
    pdf_update_stream(ctx, doc, stream, packed, 1);
  }
  fz_always(ctx) fz_drop_buffer(ctx, packed);
  fz_catch(ctx) fz_rethrow(ctx);
}

// The copy keeps only what draws the form: private data (PieceInfo, Metadata) could hold
// what the blackout took out.
pdf_obj* form_copy(fz_context* ctx, pdf_document* doc, pdf_obj* form) {
  pdf_obj* copy = pdf_add_new_dict(ctx, doc, 8);
  pdf_obj* keys[] = {PDF_NAME(Type), PDF_NAME(Subtype),      PDF_NAME(FormType),     PDF_NAME(BBox), PDF_NAME(Matrix),
                     PDF_NAME(Group), PDF_NAME(OC), PDF_NAME(StructParent), PDF_NAME(StructParents)};
  for (pdf_obj* key : keys)
    if (pdf_obj* value = pdf_dict_get(ctx, form, key)) pdf_dict_put(ctx, copy, key, value);
  return copy;
}

bool walking(const Job& job, int num) {
  for (int k = 0; k < job.depth; ++k)
    if (job.open_forms[k] == num) return true;
  return false;
}

// A form drawn under the areas gets a filtered copy of its own when anything in it went;
// other pages, and other places that draw it unchanged, keep the original.
pdf_obj* redact_form(fz_context* ctx, void* opaque, pdf_obj* form, pdf_obj* parent_resources, fz_matrix ctm) {
  Job& job = *static_cast<Job*>(opaque);
  int num = pdf_to_num(ctx, form);
  if (job.depth == int(std::size(job.open_forms)) || walking(job, num)) return nullptr;
  // A form draws nothing outside its box: one that misses every area stays as it is. Some
  // readers draw a form without a box, so that one is walked.
  if (pdf_is_array(ctx, pdf_dict_get(ctx, form, PDF_NAME(BBox)))) {
    fz_rect drawn = fz_transform_rect(pdf_dict_get_rect(ctx, form, PDF_NAME(BBox)), ctm);
    bool meets_one = false;
    for (size_t k = 0; k < job.state.count; ++k) meets_one = meets_one || meets(drawn, job.state.areas[k].rect);
    if (!meets_one) return nullptr;
  }
  pdf_obj* resources = pdf_dict_get(ctx, form, PDF_NAME(Resources));
  if (!resources) resources = parent_resources;
  Filtered filtered{};
  job.open_forms[job.depth++] = num;
  fz_try(ctx) filter_stream(ctx, job, form, resources, ctm, struct_parents(ctx, form), filtered);
  fz_always(ctx) --job.depth;
  fz_catch(ctx) fz_rethrow(ctx);
  pdf_obj* copy = nullptr;
  fz_var(copy);
  fz_try(ctx) {
    if (filtered.changed) {
      copy = form_copy(ctx, job.doc, form);
      put_content(ctx, job.doc, copy, filtered.content);
      pdf_dict_put(ctx, copy, PDF_NAME(Resources), filtered.resources);
    }
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, filtered.content);
    pdf_drop_obj(ctx, filtered.resources);
  }
  fz_catch(ctx) {
    pdf_drop_obj(ctx, copy);
    fz_rethrow(ctx);
  }
  return copy;
}

void filter_page(fz_context* ctx, pdf_page* page, Job& job) {
  Filtered filtered{};
  pdf_obj* stream = nullptr;
  fz_var(stream);
  filter_stream(ctx, job, pdf_page_contents(ctx, page), pdf_page_resources(ctx, page), fz_identity,
                struct_parents(ctx, page->obj), filtered);
  fz_try(ctx) {
    paint_fills(ctx, filtered.content, &job.state);
    stream = pdf_add_new_dict(ctx, job.doc, 2);
    put_content(ctx, job.doc, stream, filtered.content);
    pdf_dict_put(ctx, page->obj, PDF_NAME(Contents), stream);
    pdf_dict_put(ctx, page->obj, PDF_NAME(Resources), filtered.resources);
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, stream);
    fz_drop_buffer(ctx, filtered.content);
    pdf_drop_obj(ctx, filtered.resources);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

RedactTally redact_page(pdf_page* page, const std::vector<RedactArea>& areas, RedactOptions options) {
  RedactTally tally;
  if (areas.empty()) return tally;
  PageFrame frame = PageFrame::of(page->obj);
  std::vector<UserArea> user;
  Job job{};
  job.doc = page->doc;
  bool text = false, pixels = false;
  for (const RedactArea& a : areas) {
    Rect r = frame.rect_page_to_user(a.rect);
    UserArea u{fz_make_rect(float(r.x0), float(r.y0), float(r.x1), float(r.y1)), a.text, a.pixels, bool(a.fill), {}};
    if (a.fill)
      for (int c = 0; c < 3; ++c) u.fill[c] = float((*a.fill)[size_t(c)]);
    if (a.drawings) job.hooks.areas.push_back(u.rect);
    user.push_back(u);
    text = text || a.text;
    pixels = pixels || a.pixels;
  }
  job.state = FilterState{user.data(), user.size(), 0, 0};
  job.filter.opaque = &job.state;
  job.filter.text_filter = drop_letter;
  // Left unset when unused, so that pictures are copied as they stand.
  if (pixels) job.filter.image_filter = blank_picture;
  job.filter.sanitize = 1;
  job.hooks.form = redact_form;
  job.hooks.opaque = &job;
  int anchored = text ? anchor_text_objects(page) : 0;
  mu_try([&](fz_context* ctx) noexcept {
    filter_page(ctx, page, job);
    // The anchored copy is drawn by nothing now; left, every undo step would carry it
    // uncompressed until the next save collects it.
    if (anchored) pdf_delete_object(ctx, page->doc, anchored);
  });
  if (options.drop_annotations) {
    drop_annotations(page, user, tally);
    // A thumbnail would still show what was there.
    mu_try([&](fz_context* ctx) noexcept { pdf_dict_dels(ctx, page->obj, "Thumb"); });
  }
  tally.letters = job.state.letters_removed;
  return tally;
}

}  // namespace

int redact_areas(pdf_page* page, const std::vector<RedactArea>& areas, RedactOptions options) {
  return redact_page(page, areas, options).letters;
}

RedactTally redact_areas(pdf_document* doc, int i, const std::vector<RedactArea>& areas, RedactOptions options) {
  if (areas.empty()) return {};
  PagePtr page = load_page(doc, i);
  return redact_page(page.get(), areas, options);
}

}  // namespace oz
