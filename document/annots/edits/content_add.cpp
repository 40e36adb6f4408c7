/*
 * Draws pictures and typed names into a page's contents. Both are laid out in the space the page
 * is shown in and only then converted to page or user space, which is what keeps them upright on a
 * turned page. A picture is read and measured, stored as an object, named in the page's resources
 * and drawn by that name; a typed name gets a font, is measured at size 1, sized to the box and
 * written. Unreadable files and blank names are refused before the undo step is entered.
 */
#include "document/annots/edits/content_add.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/errors.h"
#include "base/files.h"
#include "document/fonts/font_resolve.h"
#include "document/fonts/page_fonts.h"
#include "document/model/model_step.h"
#include "document/mupdf/mu_pdf.h"
#include "document/pictures/picture_kind.h"
#include "document/pictures/picture_png.h"
#include "document/text/page_text.h"
#include "document/text/text_layout.h"
#include "document/text/text_writer.h"
#include "document/text/unicode_text.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Pictures are read no larger than this on their longer side.
constexpr int kLargestPicture = 2400;

// Resources may be inherited from the page tree, and then the entry goes into that shared
// dictionary. A new one is made only when none is found, since an empty one on the page would hide
// the inherited fonts and pictures.
pdf_obj* xobject_dict(pdf_page* page) {
  return mu_call([&](fz_context* ctx) noexcept {
    pdf_obj* resources = pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources));
    if (!resources) resources = pdf_dict_put_dict(ctx, page->obj, PDF_NAME(Resources), 2);
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    if (!xobjects) xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 2);
    return xobjects;
  });
}

// The picture under a name of its own among the page's pictures.
std::string put_xobject(pdf_page* page, pdf_obj* ref) {
  pdf_obj* xobjects = xobject_dict(page);
  // Tries numbers from 1 up to the first free one: with OZIMG1 and OZIMG2 present the picture
  // becomes OZIMG3. Reusing a taken name would swap the picture that older content draws.
  for (int k = 1;; ++k) {
    std::string name = "OZIMG" + std::to_string(k);
    bool taken = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_gets(ctx, xobjects, name.c_str()) != nullptr; });
    if (taken) continue;
    mu_try([&](fz_context* ctx) noexcept { pdf_dict_puts(ctx, xobjects, name.c_str(), ref); });
    return name;
  }
}

struct PixelSize {
  int w, h;
};

// What MuPDF makes of the bytes' header, before anything changes.
PixelSize picture_size(std::string_view picture) {
  try {
    BufferPtr data(mu_call([&](fz_context* ctx) noexcept {
      return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(picture.data()), picture.size());
    }));
    ImagePtr image(mu_call([&](fz_context* ctx) noexcept { return fz_new_image_from_buffer(ctx, data.get()); }));
    if (image->w > 0 && image->h > 0) return {image->w, image->h};
  } catch (const MuError&) {
  }
  // Reached both when MuPDF fails on the bytes and when it reports an empty width or height, so
  // callers can divide by the size.
  throw UserError(PICTURE_UNREADABLE);
}

// The matrix drawing the image's unit square upright (as shown) into the shown box, in PDF
// user space.
std::string picture_matrix(const PageFrame& frame, Rect shown_box) {
  // The unit square has v running up while shown y runs down, hence 1 - v: the picture's top edge,
  // v = 1, lands on shown_box.y0.
  auto user = [&](double u, double v) {
    Point shown{shown_box.x0 + u * shown_box.width(), shown_box.y0 + (1 - v) * shown_box.height()};
    return frame.page_to_user(frame.to_page(shown));
  };
  // Three corners fix the whole matrix: the origin and the two edges leaving it. On an unturned
  // page a box 100 by 50 gives edges (100, 0) and (0, 50), so the operator reads 100 0 0 50 and
  // then the origin.
  Point o = user(0, 0), a = user(1, 0), c = user(0, 1);
  char m[160];
  std::snprintf(m, sizeof m, "%.4f %.4f %.4f %.4f %.4f %.4f cm", a.x - o.x, a.y - o.y, c.x - o.x, c.y - o.y, o.x, o.y);
  return m;
}

// A JPEG shown as it is stored (upright, not shrunk, grey or RGB) goes in as its own DCT
// data: decoded and written again it would take several times the room.
std::optional<std::string> jpeg_as_it_is(const fs::path& picture, const PicturePng& png) {
  if (picture_kind(file_head(picture)) != PictureKind::jpeg) return std::nullopt;
  try {
    vips::VImage header = vips::VImage::new_from_file(picture.c_str());
    int orientation = header.get_typeof("orientation") ? header.get_int("orientation") : 1;
    bool plain = (header.bands() == 1 || header.bands() == 3) && header.format() == VIPS_FORMAT_UCHAR;
    // A size other than the PNG's means the picture was shrunk on reading, so the PNG is used
    // instead. Four-band (CMYK) pictures fail the plain test as well.
    if (orientation != 1 || !plain || header.width() != png.width || header.height() != png.height) return std::nullopt;
  } catch (const vips::VError&) {
    return std::nullopt;
  }
  return read_file(picture);
}

}  // namespace

void add_image(PdfModel& model, int i, Rect rect, const fs::path& picture) {
  PicturePng png = picture_png(picture, kLargestPicture);  // also reads every pixel once
  std::optional<std::string> jpeg = jpeg_as_it_is(picture, png);
  add_image_bytes(model, i, rect, jpeg ? *jpeg : png.png);
}

void add_image_bytes(PdfModel& model, int i, Rect rect, std::string_view picture) {
  PixelSize size = picture_size(picture);
  one_step(model, [&] {
    PagePtr page = model.page(i);
    PageFrame frame = model.frame(i);
    Rect shown = frame.rect_to_shown(rect);
    // The smaller ratio keeps the whole picture inside the box. A 200 x 100 picture in a 100 x 100
    // box gets scale 0.5, so it is drawn 100 x 50 and starts 25 below the top.
    double scale = std::min(shown.width() / size.w, shown.height() / size.h);
    double w = size.w * scale, h = size.h * scale;
    double x = shown.x0 + (shown.width() - w) / 2, y = shown.y0 + (shown.height() - h) / 2;
    PictureObject image = add_picture_object(model.doc(), picture);
    std::string name = put_xobject(page.get(), image.ref.get());
    append_page_content(page.get(), picture_matrix(frame, {x, y, x + w, y + h}) + " /" + name + " Do");
  });
}

// Widths and face heights of zero are replaced so nothing divides by zero. For a box 104 x 20, a
// length of 5 at size 1, ascender 0.8 and descender -0.2, the width allows 20 and the height 18,
// so 18 is answered. The minimum of 4 wins over fitting.
double typed_name_size(double box_w, double box_h, double width_at_1, double ascender, double descender) {
  double w1 = width_at_1 > 0 ? width_at_1 : 1;
  double face = ascender - descender;
  if (face == 0) face = 1.2;
  return std::max(4.0, std::min((box_w - 4) / w1, box_h / face * 0.9));
}

void add_typed_signature(PdfModel& model, int i, Rect rect, const std::string& name,
                         const std::optional<fs::path>& font_file, Rgb colour) {
  if (is_blank_utf8(name)) throw UserError("Type your name first.");
  ResolvedFont font;
  if (font_file) {
    std::string bytes = read_file(*font_file);
    // The font is tried here, before the step, and before its bytes are moved into the resolved
    // font below.
    if (!load_font_bytes(bytes)) throw UserError("That handwriting font can't be read.");
    font = ResolvedFont{"OZSIG" + std::to_string(path_number(font_file->string())), std::move(bytes),
                        font_file->stem().string()};
  } else {
    font = builtin_for_text("tiit", "", name);
  }
  std::u32string letters = utf8_to_u32(name);
  one_step(model, [&] {
    PagePtr page = model.page(i);
    PageFrame frame = model.frame(i);
    PlacedFont placed = use_font(page.get(), font, letters);
    fz_font* face = placed.font.get();
    double ascender = mu_call([&](fz_context* ctx) noexcept { return double(fz_font_ascender(ctx, face)); });
    double descender = mu_call([&](fz_context* ctx) noexcept { return double(fz_font_descender(ctx, face)); });
    double w1 = text_width(placed.measure(), letters, 1);
    if (w1 <= 0) w1 = 1;
    Rect shown = frame.rect_to_shown(rect);
    double size = typed_name_size(shown.width(), shown.height(), w1, ascender, descender);
    double x = shown.x0 + (shown.width() - w1 * size) / 2;
    // The descender is negative, so this centres the span from ascender to descender. With height
    // 20, size 18, ascender 0.8 and descender -0.2 the baseline is 15.4 below the top and leaves 1
    // free above and below.
    double baseline = shown.y0 + (shown.height() + size * (ascender + descender)) / 2;
    // Written along the line the page shows as left to right, so it reads upright there.
    Point origin = frame.to_page({x, baseline});
    // A second point one unit to the right as shown: its difference from the origin cancels the
    // position and leaves just the reading direction in page space.
    Point ahead = frame.to_page({x + 1, baseline});
    int turn = line_turn({ahead.x - origin.x, ahead.y - origin.y});
    write_text_at(page.get(), placed, origin, letters, size, colour, turn);
  });
}

}  // namespace oz
