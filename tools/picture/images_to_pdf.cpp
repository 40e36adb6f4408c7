/*
 * Builds one PDF from the selected pictures, a page each in the order given. Each picture is
 * opened for its size, its JPEG bytes come either straight from the file or from a fresh encoding,
 * and the page is added to a document held in memory. The PDF is written once, after the last
 * picture.
 */
#include "tools/picture/images_to_pdf.h"

#include "base/errors.h"
#include "base/files.h"
#include "document/mupdf/mu_pdf.h"
#include "document/pictures/image_open.h"
#include "tools/extensions.h"
#include "tools/out_path.h"
#include "tools/picture/picture_save.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr int kJpegQuality = 90;

// A camera JPEG that needs no turning and no colour change goes in as it is: no second
// loss of quality, and no time spent encoding.
bool stored_as_is(const fs::path& file) {
  std::string ext = lower_extension(file);
  if (ext != ".jpg" && ext != ".jpeg") return false;
  try {
    // Opening reads just the header; libvips decodes pixels only when they are asked for.
    vips::VImage header = vips::VImage::new_from_file(file.c_str(), vips::VImage::option()->set("access", "sequential"));
    // The extension alone proves nothing: a PNG named .jpg reports another loader and is encoded
    // afresh. The field is tested for first because reading a missing one throws.
    if (header.get_typeof("vips-loader") == 0 || std::string(header.get_string("vips-loader")) != "jpegload")
      return false;
    // A missing orientation counts as 1, upright. Values from 2 up ask for a turn or a mirroring
    // that the stored bytes don't have yet.
    int orientation = header.get_typeof("orientation") ? header.get_int("orientation") : 1;
    VipsInterpretation kind = header.interpretation();
    bool plain = (header.bands() == 3 && kind == VIPS_INTERPRETATION_sRGB) ||
                 (header.bands() == 1 && kind == VIPS_INTERPRETATION_B_W);
    return orientation <= 1 && plain;
  } catch (const vips::VError&) {
    // A header that can't be read only rules out the shortcut; the picture then takes the encoding
    // path.
    return false;
  }
}

std::string page_jpeg(const fs::path& file, const vips::VImage& picture) {
  if (stored_as_is(file)) return read_file(file);
  return jpeg_in_one_pass(picture, kJpegQuality);
}

// One page of the picture's size at kPictureDensity, the picture filling it.
void add_picture_page(pdf_document* doc, const std::string& jpeg, int width_px, int height_px) {
  // PDF lengths are in points, 72 to the inch: 1500 pixels at 150 per inch are 10 inches, so 720
  // points.
  double w = width_px * 72.0 / kPictureDensity, h = height_px * 72.0 / kPictureDensity;
  insert_picture_page(doc, -1, jpeg, PagePlace{w, h, 0, 0, w, h});
}

}  // namespace

Paths images_to_pdf(const Paths& files, const Record& options, const Progress& progress) {
  // Filtering comes first so that an empty selection stops before a document is made, and
  // pictures.front() below is sure to exist.
  Paths pictures;
  for (const auto& file : files)
    if (IMAGE_EXTS.count(lower_extension(file))) pictures.push_back(file);
  if (pictures.empty()) throw ToolError("Select some images.");
  DocPtr doc(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  int number = 0;
  for (const fs::path& file : pictures) {
    vips::VImage picture = open_first_frame(file, 0);
    add_picture_page(doc.get(), page_jpeg(file, picture), picture.width(), picture.height());
    progress("page " + std::to_string(++number) + ": " + file.filename().string());
  }
  std::string stem = safe_stem(text_option(options, "name"), "images");
  fs::path target = out_path(pictures.front(), options, "", ".pdf", stem);
  write_pdf_file(doc.get(), target, save_options("", ""));
  progress("-> " + target.string());
  return {target};
}

}  // namespace oz
