// Pictures on a page: picture_get of a 50-megapixel JPEG page against pdfimages -j, and
// picture_replace with a 50-megapixel photo against vipsthumbnail to the same size, in the
// same run. Not run by CI.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "document/pictures/image_open.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

// 8660 x 5774: noise over three bands, as busy as a real photo.
void photo(const fs::path& file, int seed) {
  vips::VImage noise = vips::VImage::gaussnoise(8660, 5774, vips::VImage::option()->set("sigma", 40)->set("mean", 128 + seed)->set("seed", seed));
  vips::VImage bands = noise.bandjoin(noise.flip(VIPS_DIRECTION_VERTICAL)).bandjoin(noise.flip(VIPS_DIRECTION_HORIZONTAL));
  bands.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .write_to_file(file.c_str(), vips::VImage::option()->set("Q", 85));
}

}  // namespace

int main() {
  oz::ensure_vips();
  oz::test::TempDir dir("picturebench");
  fs::path jpeg = dir / "scan.jpg", other = dir / "other.jpg", pdf = dir / "scan.pdf";
  photo(jpeg, 0);
  photo(other, 10);
  // img2pdf puts the JPEG in the PDF unchanged, on an A4 page.
  run({"img2pdf", "--pagesize", "A4", "-o", pdf.string(), jpeg.string()});
  std::printf("50 MP JPEG: %.1f MB\n", double(fs::file_size(jpeg)) / 1e6);

  auto bridge = oz::make_bridge();
  call(*bridge, "open_file", oz::Record::array({pdf.string()}));
  oz::Record picture = call(*bridge, "page_layout", oz::Record::array({0}))["images"][0];
  double get_ours = median_ms(3, [&] { call(*bridge, "picture_get", oz::Record::array({0, picture["k"], picture["xref"]})); });
  double get_theirs = median_ms(3, [&] { run({"pdfimages", "-j", "-f", "1", "-l", "1", pdf.string(), (dir / "out").string()}); });
  std::printf("picture_get, 50 MP JPEG       %9.1f ms   pdfimages -j %9.1f ms   ratio %5.2f\n", get_ours, get_theirs,
              get_ours / get_theirs);

  // A4 at 300 dpi: 2480 x 3508; the photo is fitted inside that.
  double swap_ours = median_ms(3, [&] {
    call(*bridge, "picture_replace", oz::Record::array({0, picture["k"], other.string(), nullptr}));
  });
  double swap_theirs = median_ms(3, [&] {
    run({"vipsthumbnail", "--size", "2480x3508", "-o", (dir / "thumb.jpg[Q=90]").string(), other.string()});
  });
  std::printf("picture_replace, 50 MP photo  %9.1f ms   vipsthumbnail %9.1f ms   ratio %5.2f\n", swap_ours, swap_theirs,
              swap_ours / swap_theirs);
  std::printf("peak memory: %.0f MB\n", double(peak_rss_kb()) / 1024);
}
