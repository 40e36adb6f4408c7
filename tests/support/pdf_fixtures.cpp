/*
 * Builds small PDF documents in memory through MuPDF and returns their bytes. Each public function
 * passes a builder to make_pdf, which creates the document, runs the builder and writes the
 * result. Builders add pages first, since fields, annotations and box changes look up a page that
 * must already exist. MuPDF reports errors by longjmp, which skips destructors, so helpers hold
 * plain pointers, drop them in fz_always or fz_catch and rethrow. Objects returned by the helpers
 * belong to the caller, except where a helper says that it takes them.
 */
#include "tests/support/pdf_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "document/mupdf/mu_pdf.h"

namespace oz::test {

namespace {

// Builders run inside mu_try: plain MuPDF calls only.

fz_buffer* page_text(fz_context* ctx, int number) {
  fz_buffer* contents = fz_new_buffer(ctx, 4096);
  fz_try(ctx) {
    fz_append_printf(ctx, contents, "BT /F1 24 Tf 72 780 Td (Page %d) Tj ET\n", number);
    // TL sets the line step that the ' operator moves down by before it shows its text, so the 40
    // lines run from y 728 to y 260.
    fz_append_string(ctx, contents, "BT /F1 10 Tf 72 740 Td 12 TL\n");
    for (int line = 1; line <= 40; ++line)
      fz_append_printf(ctx, contents, "(Line %d of page %d: the quick brown fox jumps over the lazy dog.) '\n", line,
                       number);
    // The picture fills x 380 to 524 and y 60 to 156, below the last line of text.
    fz_append_string(ctx, contents, "ET\nq 144 0 0 96 380 60 cm /Im1 Do Q\n");
  }
  fz_catch(ctx) {
    fz_drop_buffer(ctx, contents);
    fz_rethrow(ctx);
  }
  return contents;
}

// `paint` fills a new RGB pixmap of w x h, which becomes a picture of `doc`.
template <class Paint>
pdf_obj* add_painted_picture(fz_context* ctx, pdf_document* doc, int w, int h, Paint paint) {
  // Without alpha each pixel is three bytes, which the painters rely on. They must also set every
  // pixel, as a new pixmap's samples start with no defined value.
  fz_pixmap* pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
  fz_image* image = nullptr;
  pdf_obj* ref = nullptr;
  // `image` is set inside fz_try and read after a possible longjmp; without fz_var its value there
  // could be stale. `ref` needs none, as it is read only on success.
  fz_var(image);
  fz_try(ctx) {
    paint(pixmap);
    image = fz_new_image_from_pixmap(ctx, pixmap, nullptr);
    ref = pdf_add_image(ctx, doc, image);
  }
  fz_always(ctx) {
    fz_drop_image(ctx, image);
    fz_drop_pixmap(ctx, pixmap);
  }
  fz_catch(ctx) fz_rethrow(ctx);
  return ref;
}

// The page number goes into red and blue, so the pictures of neighbouring pages differ. On page 2
// the pixel at x 3, y 1 is (17, 7, 26); larger sums wrap at 256.
pdf_obj* page_picture(fz_context* ctx, pdf_document* doc, int number) {
  return add_painted_picture(ctx, doc, 48, 32, [number](fz_pixmap* pixmap) {
    for (int y = 0; y < pixmap->h; ++y)
      for (int x = 0; x < pixmap->w; ++x) {
        unsigned char* px = pixmap->samples + y * pixmap->stride + x * 3;
        px[0] = (unsigned char)(x * 5 + number);
        px[1] = (unsigned char)(y * 7);
        px[2] = (unsigned char)(number * 13);
      }
  });
}

// A page showing `picture` as /Im1 with /F1 for its text, drawn by `contents`; takes both.
void add_page_showing(fz_context* ctx, pdf_document* doc, pdf_obj* font, pdf_obj* picture, fz_buffer* contents,
                      fz_rect media, int rotation) {
  pdf_obj* resources = nullptr;
  pdf_obj* page = nullptr;
  fz_var(resources);
  fz_var(page);
  fz_try(ctx) {
    resources = pdf_new_dict(ctx, doc, 2);
    // The names F1 and Im1 must match those used in the content streams. The dictionaries keep
    // references of their own, so the caller's font stays the caller's.
    pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1), "F1", font);
    pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1), "Im1", picture);
    page = pdf_add_page(ctx, doc, media, rotation, resources, contents);
    // pdf_add_page only makes the page object; this call puts it in the page tree, where -1 means
    // after the last page.
    pdf_insert_page(ctx, doc, -1, page);
  }
  // Picture and contents are dropped on failure as well, so callers must not drop them again once
  // they have made this call.
  fz_always(ctx) {
    pdf_drop_obj(ctx, page);
    pdf_drop_obj(ctx, resources);
    pdf_drop_obj(ctx, picture);
    fz_drop_buffer(ctx, contents);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

void add_plain_page(fz_context* ctx, pdf_document* doc, pdf_obj* font, int number, fz_rect media, int rotation) {
  pdf_obj* picture = page_picture(ctx, doc, number);
  fz_buffer* contents = nullptr;
  fz_try(ctx) contents = page_text(ctx, number);
  // Until the hand-over below, the picture is still owned here and has to be dropped if the text
  // can't be made.
  fz_catch(ctx) {
    pdf_drop_obj(ctx, picture);
    fz_rethrow(ctx);
  }
  add_page_showing(ctx, doc, font, picture, contents, media, rotation);
}

pdf_obj* screenshot(fz_context* ctx, pdf_document* doc, uint32_t seed) {
  return add_painted_picture(ctx, doc, 1000, 700, [seed](fz_pixmap* pixmap) mutable {
    // A linear congruential step that wraps at 32 bits; the low 8 bits are discarded because they
    // repeat soonest. The same seed always paints the same picture.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    // A light grey ground under the boxes, which also covers any padding at the row ends.
    memset(pixmap->samples, 245, size_t(pixmap->stride) * pixmap->h);
    for (int box = 0; box < 12; ++box) {
      // Boxes are 20 to 319 wide and 10 to 89 high. The declarators run from left to right, so
      // changing their order changes each picture.
      int x0 = int(next() % 1000), y0 = int(next() % 700), w = 20 + int(next() % 300), h = 10 + int(next() % 80);
      unsigned char colour[3] = {(unsigned char)next(), (unsigned char)next(), (unsigned char)next()};
      // Boxes are cut at the picture's edges: one at x 990 that is 50 wide paints only columns 990
      // to 999.
      for (int y = y0; y < std::min(700, y0 + h); ++y)
        for (int x = x0; x < std::min(1000, x0 + w); ++x)
          memcpy(pixmap->samples + y * pixmap->stride + x * 3, colour, 3);
    }
  });
}

void add_screenshot_page(fz_context* ctx, pdf_document* doc, pdf_obj* font, int number) {
  pdf_obj* picture = screenshot(ctx, doc, uint32_t(number));
  fz_buffer* contents = nullptr;
  fz_var(contents);
  // The buffer is created inside the try, so a failure there still drops the picture; dropping the
  // null buffer does nothing.
  fz_try(ctx) {
    contents = fz_new_buffer(ctx, 128);
    // The 1000 x 700 pixels cover 500 x 350 points, two pixels to the point or 144 per inch.
    fz_append_printf(ctx, contents, "q 500 0 0 350 50 400 cm /Im1 Do Q BT /F1 12 Tf 50 380 Td (Figure %d) Tj ET\n",
                     number);
  }
  fz_catch(ctx) {
    fz_drop_buffer(ctx, contents);
    pdf_drop_obj(ctx, picture);
    fz_rethrow(ctx);
  }
  add_page_showing(ctx, doc, font, picture, contents, fz_make_rect(0, 0, 595, 842), 0);
}

// The document gets its own font object, so the loaded font can be dropped here; the returned
// reference is the caller's to drop.
pdf_obj* helvetica(fz_context* ctx, pdf_document* doc) {
  fz_font* font = fz_new_base14_font(ctx, "Helvetica");
  pdf_obj* ref = nullptr;
  fz_try(ctx) ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
  fz_always(ctx) fz_drop_font(ctx, font);
  fz_catch(ctx) fz_rethrow(ctx);
  return ref;
}

// One font object serves all pages. Pages are numbered from 1 in their text, and a count of zero
// adds none.
void add_plain_pages(fz_context* ctx, pdf_document* doc, int pages, fz_rect media, int rotation) {
  pdf_obj* font = helvetica(ctx, doc);
  fz_try(ctx) for (int n = 1; n <= pages; ++n) add_plain_page(ctx, doc, font, n, media, rotation);
  fz_always(ctx) pdf_drop_obj(ctx, font);
  fz_catch(ctx) fz_rethrow(ctx);
}

// A widget that is its own field, added to the page and to the form.
void add_field(fz_context* ctx, pdf_document* doc, pdf_obj* page, pdf_obj* field) {
  // The field becomes an indirect object, so that the page's annotations and the form's fields can
  // both point at the same one.
  pdf_obj* ref = pdf_add_object(ctx, doc, field);
  fz_try(ctx) {
    pdf_dict_put(ctx, ref, PDF_NAME(P), page);
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    // The first widget on a page makes its annotation list; later ones join it.
    if (!annots) annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 2);
    pdf_array_push(ctx, annots, ref);
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
    // Likewise the form is made once, with the first field. Its Fields array must exist before the
    // push below.
    if (!form) {
      form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 2);
      pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 2);
      pdf_dict_put_text_string(ctx, form, PDF_NAME(DA), "/Helv 0 Tf 0 g");
    }
    pdf_array_push(ctx, pdf_dict_get(ctx, form, PDF_NAME(Fields)), ref);
  }
  fz_always(ctx) pdf_drop_obj(ctx, ref);
  fz_catch(ctx) fz_rethrow(ctx);
}

pdf_obj* new_field(fz_context* ctx, pdf_document* doc, pdf_obj* type, const char* name, fz_rect rect) {
  pdf_obj* field = pdf_new_dict(ctx, doc, 8);
  fz_try(ctx) {
    pdf_dict_put(ctx, field, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(ctx, field, PDF_NAME(Subtype), PDF_NAME(Widget));
    pdf_dict_put(ctx, field, PDF_NAME(FT), type);
    pdf_dict_put_text_string(ctx, field, PDF_NAME(T), name);
    pdf_dict_put_rect(ctx, field, PDF_NAME(Rect), rect);
    pdf_dict_put_int(ctx, field, PDF_NAME(F), 4);
  }
  // Dropped only on failure: on success the dictionary goes to the caller.
  fz_catch(ctx) {
    pdf_drop_obj(ctx, field);
    fz_rethrow(ctx);
  }
  return field;
}

// Needs page 0 to exist. The field gets a value and a text style, but no appearance is made for it
// here.
void add_text_field(fz_context* ctx, pdf_document* doc) {
  pdf_obj* field = new_field(ctx, doc, PDF_NAME(Tx), "name", fz_make_rect(72, 600, 300, 620));
  fz_try(ctx) {
    pdf_dict_put_text_string(ctx, field, PDF_NAME(V), "Ada");
    pdf_dict_put_text_string(ctx, field, PDF_NAME(DA), "/Helv 12 Tf 0 g");
    add_field(ctx, doc, pdf_lookup_page_obj(ctx, doc, 0), field);
  }
  fz_always(ctx) pdf_drop_obj(ctx, field);
  fz_catch(ctx) fz_rethrow(ctx);
}

pdf_obj* signature_value(fz_context* ctx, pdf_document* doc) {
  pdf_obj* sig = pdf_new_dict(ctx, doc, 6);
  pdf_obj* ref = nullptr;
  fz_try(ctx) {
    pdf_dict_put(ctx, sig, PDF_NAME(Type), PDF_NAME(Sig));
    pdf_dict_put(ctx, sig, PDF_NAME(Filter), PDF_NAME(Adobe_PPKLite));
    pdf_dict_put(ctx, sig, PDF_NAME(SubFilter), PDF_NAME(adbe_pkcs7_detached));
    // The dictionary has the keys of a signature, but the range is four zeros and the contents are
    // 64 zero bytes, so it covers no part of the file and can't verify.
    pdf_obj* range = pdf_dict_put_array(ctx, sig, PDF_NAME(ByteRange), 4);
    for (int k = 0; k < 4; ++k) pdf_array_push_int(ctx, range, 0);
    unsigned char zeros[64] = {0};
    pdf_dict_put_string(ctx, sig, PDF_NAME(Contents), (const char*)zeros, sizeof zeros);
    ref = pdf_add_object(ctx, doc, sig);
  }
  fz_always(ctx) pdf_drop_obj(ctx, sig);
  fz_catch(ctx) fz_rethrow(ctx);
  return ref;
}

// Makes the three states a signature field can be in here: with a value, without the V key, and
// with V set to null. They are stacked on page 0, 60 points apart: y 100 to 140, 160 to 200 and
// 220 to 260.
void add_signature_fields(fz_context* ctx, pdf_document* doc) {
  pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
  const char* names[] = {"signed", "empty", "cleared"};
  for (int k = 0; k < 3; ++k) {
    pdf_obj* field = new_field(ctx, doc, PDF_NAME(Sig), names[k], fz_make_rect(72, 100 + 60 * k, 272, 140 + 60 * k));
    pdf_obj* value = nullptr;
    fz_var(value);
    fz_try(ctx) {
      if (k == 0) {
        value = signature_value(ctx, doc);
        pdf_dict_put(ctx, field, PDF_NAME(V), value);
      } else if (k == 2) {
        // In PDF a null entry means the same as a missing one, so this field is unsigned although
        // the key was put there.
        pdf_dict_put(ctx, field, PDF_NAME(V), PDF_NULL);
      }
      add_field(ctx, doc, page, field);
    }
    fz_always(ctx) {
      // `value` is null for the last two fields, and dropping null does nothing.
      pdf_drop_obj(ctx, value);
      pdf_drop_obj(ctx, field);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  }
}

void add_square(fz_context* ctx, pdf_document* doc) {
  pdf_page* page = pdf_load_page(ctx, doc, 0);
  pdf_annot* annot = nullptr;
  fz_var(annot);
  fz_try(ctx) {
    annot = pdf_create_annot(ctx, page, PDF_ANNOT_SQUARE);
    pdf_set_annot_rect(ctx, annot, fz_make_rect(100, 100, 200, 150));
    pdf_set_annot_contents(ctx, annot, "square");
    // Generates the annotation's appearance from the rectangle set above, so it must come after
    // the setters.
    pdf_update_annot(ctx, annot);
  }
  fz_always(ctx) {
    // The annotation belongs to the loaded page, so its reference goes before the page's.
    pdf_drop_annot(ctx, annot);
    fz_drop_page(ctx, &page->super);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

// A4 in points, rounded: 210 x 297 mm.
constexpr fz_rect kA4 = {0, 0, 595, 842};

// A new document, filled by `build`, written with these options.
template <class Build>
std::string make_pdf(Build&& build, pdf_write_options options = pdf_default_write_options) {
  // DocPtr owns the document, so it is freed also when building or writing throws.
  DocPtr doc(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  mu_try([&](fz_context* ctx) noexcept { build(ctx, doc.get()); });
  // Set here whatever the caller's options say, so every fixture asks for compressed streams.
  options.do_compress = 1;
  return write_pdf_bytes(doc.get(), options);
}

}  // namespace

std::string plain_pdf(int pages) {
  return make_pdf([&](fz_context* ctx, pdf_document* doc) noexcept { add_plain_pages(ctx, doc, pages, kA4, 0); });
}

std::string protected_pdf(const std::string& user_password, int pages) {
  return make_pdf([&](fz_context* ctx, pdf_document* doc) noexcept { add_plain_pages(ctx, doc, pages, kA4, 0); },
                  save_options(user_password, "owner-pw"));
}

std::string rotated_pdf(int rotation, double w, double h) {
  fz_rect media = fz_make_rect(0, 0, float(w), float(h));
  return make_pdf([&](fz_context* ctx, pdf_document* doc) noexcept { add_plain_pages(ctx, doc, 1, media, rotation); });
}

std::string blank_pdf(int rotation, double w, double h) {
  return make_pdf([&](fz_context* ctx, pdf_document* doc) noexcept {
    pdf_obj* page = nullptr;
    fz_var(page);
    fz_try(ctx) {
      // Null resources and contents give a page that draws nothing.
      page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, float(w), float(h)), rotation, nullptr, nullptr);
      pdf_insert_page(ctx, doc, -1, page);
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

std::string offset_crop_pdf(int rotation) {
  return make_pdf([&](fz_context* ctx, pdf_document* doc) noexcept {
    // The media box starts at (100, 100), not at the origin, and the crop box lies 50 and 20
    // points inside that corner, 600 x 800 in size. Code that takes either corner for zero lands
    // in the wrong place. The text still starts at x 72, left of both boxes.
    add_plain_pages(ctx, doc, 1, fz_make_rect(100, 100, 800, 1000), rotation);
    pdf_dict_put_rect(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(CropBox), fz_make_rect(150, 120, 750, 920));
  });
}

std::string screenshot_pdf(int pages) {
  return make_pdf([&](fz_context* ctx, pdf_document* doc) noexcept {
    pdf_obj* font = helvetica(ctx, doc);
    fz_try(ctx) for (int n = 1; n <= pages; ++n) add_screenshot_page(ctx, doc, font, n);
    fz_always(ctx) pdf_drop_obj(ctx, font);
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

// Spoils the offsets of a good file without changing its length, so startxref still leads to the
// table while the entries no longer lead to their objects.
std::string damaged_xref_pdf() {
  std::string bytes = plain_pdf(3);
  // The leading newline keeps the search from matching the end of "startxref". If it finds
  // nothing, the search for the trailer fails too, and the check below throws.
  size_t start = bytes.rfind("\nxref\n");
  size_t end = bytes.find("trailer", start);
  if (start == std::string::npos || end == std::string::npos) throw std::runtime_error("no xref table to damage");
  // The 6 skips "\nxref\n" itself. An entry such as "0000000015 00000 n" becomes "7777777777 77777
  // n", and the digits of the section header change as well.
  for (size_t k = start + 6; k < end; ++k)
    if (bytes[k] >= '0' && bytes[k] <= '9') bytes[k] = '7';
  return bytes;
}

std::string annotated_pdf() {
  return make_pdf([&](fz_context* ctx, pdf_document* doc) noexcept {
    add_plain_pages(ctx, doc, 2, kA4, 0);
    // The square goes on the first page only; the second stays without annotations.
    add_square(ctx, doc);
  });
}

std::string form_pdf() {
  return make_pdf([&](fz_context* ctx, pdf_document* doc) noexcept {
    add_plain_pages(ctx, doc, 1, kA4, 0);
    add_text_field(ctx, doc);
  });
}

std::string signed_pdf() {
  return make_pdf([&](fz_context* ctx, pdf_document* doc) noexcept {
    add_plain_pages(ctx, doc, 1, kA4, 0);
    add_signature_fields(ctx, doc);
  });
}

std::string short_page_tree_pdf() {
  return make_pdf([&](fz_context* ctx, pdf_document* doc) noexcept {
    add_plain_pages(ctx, doc, 2, kA4, 0);
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    // Comes after the pages are added, because inserting a page updates Count. The tree then
    // claims three pages and holds two, so looking for the third finds none.
    pdf_dict_put_int(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages)), PDF_NAME(Count), 3);
  });
}

}  // namespace oz::test
