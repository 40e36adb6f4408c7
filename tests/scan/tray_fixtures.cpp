/*
 * Makes the inputs for the scan tests. The picture functions start libvips through ensure_vips()
 * before they touch an image, and build their pictures as pipelines that compute pixels only when
 * something asks for them. photographed_page() lets Ghostscript draw a text page in a temporary
 * folder and then dims, blurs and roughens it. SaneTestScanner works through a process-wide
 * environment variable, so its lifetime has to cover the scanner calls that should see it.
 */
#include "tests/scan/tray_fixtures.h"

#include <zlib.h>

#include <cstdlib>

#include "document/pictures/image_open.h"
#include "tools/child_process.h"

namespace oz::test {

namespace fs = std::filesystem;
using vips::VImage;

void write_picture(const fs::path& file, int w, int h, int r, int g, int b) {
  ensure_vips();
  // Adding the vector raises band 0 by r, band 1 by g and band 2 by b. The sum is floating point,
  // so it is cast back to 8 bits and tagged sRGB before saving.
  VImage picture = (VImage::black(w, h, VImage::option()->set("bands", 3)) + std::vector<double>{double(r), double(g), double(b)})
                       .cast(VIPS_FORMAT_UCHAR)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  picture.write_to_file(file.c_str());
}

VImage sheet_on_table(int w, int h, int left, int top, int right, int bottom) {
  ensure_vips();
  // Noise as a camera gives it, so the two surfaces are not two single levels.
  VImage table = VImage::gaussnoise(w, h, VImage::option()->set("mean", 50.0)->set("sigma", 12.0)->set("seed", 1));
  VImage sheet = VImage::gaussnoise(right - left, bottom - top, VImage::option()->set("mean", 215.0)->set("sigma", 8.0)->set("seed", 2));
  // For a sheet 500 high the lines start at y = 40, 84, ... 436, ten in all. A sheet of 88 or less
  // gets none.
  for (int y = 40; y + 8 < bottom - top - 40; y += 44)  // lines of "text"
    sheet = sheet.insert(VImage::black((right - left) * 2 / 3, 6) + 30, 30, y);
  // insert() keeps the table's size, so a box reaching past the edge is cut off there. The cast
  // clips noise outside 0 to 255.
  VImage grey = table.insert(sheet, left, top).cast(VIPS_FORMAT_UCHAR);
  return VImage::bandjoin({grey, grey, grey}).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

PhotographedPage photographed_page(int seed) {
  ensure_vips();
  TempDir dir("photo");
  std::string lines;
  // Baselines run from 760 down to 760 - 39 * 17 = 97, so all 40 lines fit on A4.
  for (int k = 0; k < 40; ++k)
    lines += "72 " + std::to_string(760 - k * 17) + " moveto (Line " + std::to_string(k + 1) +
             ": the tenant pays the rent on the first day of every month.) show\n";
  write_bytes(dir / "page.ps", "%!PS\n/Times-Roman findfont 11 scalefont setfont\n" + lines + "showpage\n");
  fs::path png = dir / "page.png";
  run_program({"/usr/bin/gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pnggray", "-r100", "-sPAPERSIZE=a4",
               "-sOutputFile=" + png.string(), (dir / "page.ps").string()},
              60);
  // copy_memory() pulls the pixels in now, so `ink` doesn't depend on the file in `dir` after the
  // return.
  VImage ink = VImage::new_from_file(png.c_str()).extract_band(0).copy_memory();
  int w = ink.width(), h = ink.height();
  // The lens blurs, the light falls off by a tenth towards the far corner, the sensor adds noise.
  VImage xy = VImage::xyz(w, h);
  // At the far corner both fractions are nearly 1, which leaves 1 - 2 * 0.05 = 0.9 of the light.
  VImage light = 1.0 - (xy[0] / double(w) + xy[1] / double(h)) * 0.05;
  // Paper goes from 255 to 170 + 45 = 215, and letters from 0 to 45, since ink in a photo isn't
  // pure black.
  VImage printed = ink.gaussblur(1.2) * (170.0 / 255) + 45;
  VImage noise = VImage::gaussnoise(w, h, VImage::option()->set("mean", 0.0)->set("sigma", 7.0)->set("seed", seed));
  VImage grey = (printed * light + noise).cast(VIPS_FORMAT_UCHAR);
  VImage photo = VImage::bandjoin({grey, grey, grey}).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  return {photo.copy_memory(), ink};
}

SaneTestScanner::SaneTestScanner(const std::string& status, bool devices) {
  write_bytes(dir_ / "dll.conf", devices ? "test\n" : "");
  write_bytes(dir_ / "test.conf",
              "number_of_devices 1\nmode Color\ndepth 8\nresolution 50\ntest-picture \"Color pattern\"\n"
              "read-status-code \"" + status + "\"\nbr_x 60.0\nbr_y 80.0\n");
  ::setenv("SANE_CONFIG_DIR", dir_.path().c_str(), 1);  // no trailing colon: nothing else is read
}

// Runs before dir_ is destroyed, so the variable doesn't outlast the folder. It is cleared, not
// put back to an earlier value.
SaneTestScanner::~SaneTestScanner() { ::unsetenv("SANE_CONFIG_DIR"); }

}  // namespace oz::test
