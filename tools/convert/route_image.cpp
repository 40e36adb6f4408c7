/*
 * Turns a picture file into a PDF with one page per frame. via_image receives the frames one at a
 * time from each_image_frame, flattens each to eight-bit grey or RGB, encodes it as PNG or JPEG
 * and appends a page of matching shape to a PDF held in memory. The work file is written once,
 * after the last frame, and the returned string is empty unless some declared frames were left
 * out.
 */
#include <algorithm>

#include "document/mupdf/mu_pdf.h"
#include "base/files.h"
#include "tools/convert/convert_routes.h"
#include "tools/extensions.h"
#include "document/pictures/image_open.h"

namespace oz::routes {

namespace fs = std::filesystem;

namespace {

// In points of 1/72 inch: 842 / 72 * 300 is about 3508, the pixel limit below.
constexpr double LONG_SIDE = 842;
// The page's long side at 300 dots an inch: more pixels would never be seen or printed.
constexpr int DRAWN_PX = 3508;

bool is_grey_frame(const vips::VImage& frame) {
  auto kind = frame.interpretation();
  return (kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16) && frame.bands() == 1;
}

// RGB or grey, eight bits, laid over white where it was see-through.
vips::VImage plain_frame(vips::VImage frame) {
  if (frame.has_alpha()) {
    // Grey with alpha is widened to RGB first, so such a frame leaves here with three bands and
    // not as grey.
    if (frame.bands() <= 2) frame = frame.colourspace(VIPS_INTERPRETATION_sRGB);
    frame = frame.colourspace(VIPS_INTERPRETATION_sRGB).flatten(vips::VImage::option()->set("background", 255.0));
  }
  // The colour space conversion scales 16-bit grey down to the eight-bit range; a cast alone would
  // clip every value over 255 to white.
  if (is_grey_frame(frame)) return frame.colourspace(VIPS_INTERPRETATION_B_W).cast(VIPS_FORMAT_UCHAR);
  if (frame.interpretation() != VIPS_INTERPRETATION_sRGB || frame.bands() != 3)
    frame = frame.colourspace(VIPS_INTERPRETATION_sRGB);
  if (frame.bands() > 3) frame = frame.extract_band(0, vips::VImage::option()->set("n", 3));
  return frame.cast(VIPS_FORMAT_UCHAR);
}

std::string encode_frame(const vips::VImage& frame, bool png) {
  void* data = nullptr;
  size_t size = 0;
  if (png)
    frame.write_to_buffer(".png", &data, &size, vips::VImage::option()->set("compression", 9));
  else
    frame.write_to_buffer(".jpg", &data, &size, vips::VImage::option()->set("Q", 90));
  // libvips allocates the buffer and leaves it to the caller, so it is copied and then released
  // with GLib's own free.
  std::string bytes(static_cast<char*>(data), size);
  g_free(data);
  return bytes;
}

void add_frame_page(pdf_document* doc, const std::string& encoded, double w, double h) {
  BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size());
  }));
  ImagePtr image(mu_call([&](fz_context* ctx) noexcept { return fz_new_image_from_buffer(ctx, buffer.get()); }));
  ObjPtr ref(mu_call([&](fz_context* ctx) noexcept { return pdf_add_image(ctx, doc, image.get()); }));
  ObjPtr resources(mu_call([&](fz_context* ctx) noexcept { return pdf_new_dict(ctx, doc, 1); }));
  char content[128];
  // PDF draws an image into a unit square, so the matrix stretches it to the page's width and
  // height. The name Im0 must match the key put into the resources below.
  std::snprintf(content, sizeof content, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q", w, h);
  BufferPtr contents(mu_call([&](fz_context* ctx) noexcept { return fz_new_buffer_from_copied_data(ctx, (const unsigned char*)content, std::strlen(content)); }));
  ObjPtr page;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources.get(), PDF_NAME(XObject), 1);
    pdf_dict_puts(ctx, xobjects, "Im0", ref.get());
    page.reset(pdf_add_page(ctx, doc, fz_make_rect(0, 0, float(w), float(h)), 0, resources.get(), contents.get()));
    // pdf_add_page only makes the page object; this call puts it into the page tree, where -1
    // means after the last page.
    pdf_insert_page(ctx, doc, -1, page.get());
  });
}

}  // namespace

std::string via_image(const fs::path& src, const fs::path& work) {
  bool png_source = lower_extension(src) == ".png";
  DocPtr doc(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  FramesTaken frames = each_image_frame(src, DRAWN_PX, [&](const vips::VImage& raw) {
    vips::VImage frame = plain_frame(raw);
    // A frame of 1684 by 1000 pixels gets scale 0.5 and a page of 842 by 500 points; one of 421 by
    // 200 is enlarged twice.
    double scale = LONG_SIDE / std::max(frame.width(), frame.height());
    // PNG keeps sources that were lossless and grey frames exact; other frames go as JPEG, which
    // is far smaller for photographs.
    bool png = png_source || frame.bands() == 1;
    add_frame_page(doc.get(), encode_frame(frame, png), frame.width() * scale, frame.height() * scale);
  });
  write_file_atomic(work, write_pdf_bytes(doc.get(), save_options("", "")));
  if (frames.taken >= frames.declared) return "";
  if (frames.taken == 1) return "Only the first picture was taken.";
  return "Only the first " + std::to_string(frames.taken) + " pictures were taken.";
}

}  // namespace oz::routes
