/*
 * Makes test inputs in two ways: PDFs from PostScript text run through Ghostscript, and pictures
 * computed by libvips. A function that may be the first to use libvips calls ensure_vips itself;
 * photo_of_ink gets this through plain_picture.
 */
#include "tests/editing/stamp_fixtures.h"

#include "base/files.h"
#include "document/pictures/image_open.h"
#include "tests/editing/edit_fixture.h"
#include "tests/support/temp_dir.h"

namespace oz::test {

// PostScript measures from the bottom left, so the text's baseline starts 72 points from the left
// and from the top, at y 770 on an 842-point page.
std::string ghostscript_pdf(const std::vector<std::pair<int, int>>& sizes) {
  TempDir dir("gs");
  std::string ps = "%!PS\n/Helvetica findfont 14 scalefont setfont\n";
  int n = 0;
  for (auto [w, h] : sizes)
    ps += "<< /PageSize [" + std::to_string(w) + " " + std::to_string(h) + "] >> setpagedevice\n72 " +
          std::to_string(h - 72) + " moveto (Page " + std::to_string(++n) + ") show showpage\n";
  write_bytes(dir / "in.ps", ps);
  checker_output({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                  "-sOutputFile=" + (dir / "out.pdf").string(), (dir / "in.ps").string()});
  return read_file(dir / "out.pdf");
}

// The number of colour values sets the number of bands. Adding them to black yields floating
// point, hence the cast back to 8 bits.
vips::VImage plain_picture(int w, int h, std::vector<double> colour) {
  ensure_vips();
  return (vips::VImage::black(w, h, vips::VImage::option()->set("bands", int(colour.size()))) + colour)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// For 1200 x 600 both strokes are 720 x 50 and start at x 240, one at y 200 and one at y 300.
vips::VImage photo_of_ink(int w, int h, int paper, int ink) {
  vips::VImage photo = plain_picture(w, h, {double(paper), double(paper), double(paper)});
  vips::VImage stroke = plain_picture(w * 6 / 10, h / 12, {double(ink), double(ink), double(ink)});
  return photo.insert(stroke, w / 5, h / 3).insert(stroke, w / 5, h / 2);
}

void write_picture(const vips::VImage& picture, const std::filesystem::path& file) {
  picture.write_to_file(file.c_str());
}

std::vector<double> pixel(const std::filesystem::path& picture, int x, int y) {
  ensure_vips();
  // From the bytes: libvips would answer a file name it opened before from its cache.
  std::string bytes = read_file(picture);
  // The buffer isn't copied by libvips, so the bytes must stay alive until getpoint has answered.
  return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "").getpoint(x, y);
}

}  // namespace oz::test
