// Stamps: a mark copied to every page of a 500-page PDF against qpdf's overlay of a one-page
// stamp, and a picture stamp from a 24-megapixel JPEG against vipsthumbnail, in the same run.
// Not run by CI.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "document/pictures/image_open.h"
#include "document/pictures/picture_png.h"
#include "editing/stamps/mark_png.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

// Decimal megabytes, so 2,500,000 bytes give 2.5. The growth figures subtract after this
// conversion to double, so a file that came out smaller gives a negative number instead of
// wrapping round.
double mb(uintmax_t bytes) { return double(bytes) / 1e6; }

// One mark is put on the first page, the file is saved, the mark is copied to the other pages and
// the file is saved again. The difference between the two saves is our growth.
void every_page(oz::test::TempDir& dir) {
  const int kPages = 500;
  fs::path in = dir / "in.pdf";
  oz::test::write_bytes(in, oz::test::plain_pdf(kPages));
  auto bridge = oz::make_bridge();
  call(*bridge, "open_file", oz::Record::array({in.string()}));
  oz::Record mark = call(*bridge, "annotate", oz::Record::array({0, "mark", {{"mark", "tick"}, {"rect", {460, 700, 540, 780}}}, oz::Record::object()}));
  fs::path base = dir / "base.pdf", stamped = dir / "stamped.pdf";
  // Must be saved before place_on_every_page: the base already holds the first mark, so the growth
  // counts just what the copies add.
  call(*bridge, "save_as", oz::Record::array({base.string()}));
  // A single run, because the call changes the open document and a second run would start from
  // pages that are already stamped. Saving falls outside this timer, while qpdf's time covers its
  // start, reading and writing.
  double ours = median_ms(1, [&] { call(*bridge, "place_on_every_page", oz::Record::array({0, mark["xref"]})); });
  call(*bridge, "save_as", oz::Record::array({stamped.string()}));

  // The same tick as page content of a one-page stamp for qpdf.
  fs::path tick = dir / "tick.png", stamp_page = dir / "stamp.txt", stamp = dir / "stamp.pdf", out = dir / "qpdf.pdf";
  oz::test::write_bytes(tick, oz::mark_png("tick", oz::DEFAULT_MARK_COLOUR));
  // The image is scaled to 80 x 80 points with its lower left corner at (460, 62). That is the
  // mark's rect above, counted from the foot of the page: 842 - 780 = 62.
  oz::test::write_bytes(stamp_page, "%%MediaBox 0 0 595 842\n%%Image Im0 " + tick.string() +
                                        "\nq 80 0 0 80 460 62 cm /Im0 Do Q\n");
  run({"mutool", "create", "-o", stamp.string(), stamp_page.string()});
  // --repeat=1 makes qpdf use the stamp's one page again for the later pages; without it just the
  // first page would get the overlay.
  double theirs = median_ms(1, [&] { run({"qpdf", in.string(), "--overlay", stamp.string(), "--repeat=1", "--", out.string()}); });
  std::printf("place_on_every_page, %d pages      %9.1f ms   qpdf --overlay %9.1f ms   ratio %5.2f\n", kPages, ours,
              theirs, ours / theirs);
  std::printf("  file growth: ours %.3f MB (%s -> %s), qpdf %.3f MB\n",
              mb(fs::file_size(stamped)) - mb(fs::file_size(base)), base.filename().c_str(),
              stamped.filename().c_str(), mb(fs::file_size(out)) - mb(fs::file_size(in)));
  std::printf("  one tick picture as PNG: %.3f MB\n", mb(fs::file_size(tick)));
}

void big_photo(oz::test::TempDir& dir) {
  oz::ensure_vips();
  fs::path jpeg = dir / "photo.jpg", thumb = dir / "thumb.png";
  // 6000 x 4000: noise over a gradient, so the JPEG is as busy as a real photo.
  vips::VImage noise = vips::VImage::gaussnoise(6000, 4000, vips::VImage::option()->set("sigma", 40)->set("mean", 128)->set("seed", 8));
  vips::VImage photo = (noise.bandjoin(noise.rot90()).bandjoin(noise.flip(VIPS_DIRECTION_HORIZONTAL))).cast(VIPS_FORMAT_UCHAR);
  photo.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)).write_to_file(jpeg.c_str());
  std::printf("photo: 6000 x 4000 JPEG, %.1f MB\n", mb(fs::file_size(jpeg)));

  double read_ours = median_ms(3, [&] { (void)oz::picture_png(jpeg, 2400); });
  double read_theirs = median_ms(3, [&] { run({"vipsthumbnail", "-s", "2400", "-o", thumb.string(), jpeg.string()}); });
  std::printf("picture_png 2400 of 24 MP JPEG     %9.1f ms   vipsthumbnail -s 2400 %9.1f ms   ratio %5.2f\n", read_ours,
              read_theirs, read_ours / read_theirs);

  auto bridge = oz::make_bridge();
  fs::path doc = dir / "one.pdf";
  oz::test::write_bytes(doc, oz::test::plain_pdf(1));
  call(*bridge, "open_file", oz::Record::array({doc.string()}));
  double stamp_ours = median_ms(3, [&] {
    // Runs add to the same open document, so the second and third place their picture on a page
    // that already holds the earlier ones.
    call(*bridge, "annotate", oz::Record::array({0, "image", {{"path", jpeg.string()}, {"pt", {300, 400}}}, oz::Record::object()}));
  });
  // The ratio reuses the vipsthumbnail time from above, so it sets a whole edit against shrinking
  // the picture alone.
  std::printf("\"image\" stamp of it (whole call)  %9.1f ms   ratio to vipsthumbnail %5.2f\n", stamp_ours,
              stamp_ours / read_theirs);
  std::printf("peak memory: %.0f MB\n", double(peak_rss_kb()) / 1024);
}

}  // namespace

int main() {
  oz::test::TempDir dir("stampbench");
  every_page(dir);
  big_photo(dir);
}
