// Hostile files through the page's calls, each call timed, with the peak memory after the
// many-frame pictures: a flat page tree of 20,000 pages saved (against qpdf writing it), a
// page that draws without end, a GIF of 3,000 frames on a 2000 x 2000 screen, and a TIFF of
// 5,000 pages; e-books, a drawing and a CSV laid out without end (each ends at its limit,
// the copy's peak memory shown), and a search of a damaged copy of a long manual. Not run by CI.
#include <sys/resource.h>
#include <vips/vips8>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/compose.h"
#include "base/child_work.h"
#include "base/files.h"
#include "bench/bench_util.h"
#include "document/pictures/image_open.h"
#include "shell/bridge/bridge.h"
#include "tests/shell/hostile_pdfs.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/endless_files.h"

namespace fs = std::filesystem;
using namespace oz::bench;

namespace {

double ms_of(oz::Bridge& bridge, const char* name, oz::Record args, oz::Record* answer = nullptr) {
  auto start = Clock::now();
  oz::Record got = bridge.tab_call(nullptr, name, args);
  if (answer) *answer = got;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double peak_mb(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_maxrss) / 1024;
}

// A long manual with runs of zero bytes through it, as a damaged download would have.
std::string holed(std::string bytes) {
  for (size_t k = 1; k < 20; ++k)
    for (size_t i = bytes.size() * k / 20, end = i + 50; i < end; ++i) bytes[i] = '\0';
  return bytes;
}

std::string many_frame_gif(int frames) {
  std::string gif = "GIF89a" + std::string("\xd0\x07\xd0\x07\x80\x00\x00\x00\x00\x00\xff\xff\xff", 13);
  for (int i = 0; i < frames; ++i) gif += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
  return gif + '\x3b';
}

void report(const char* what, double ms, const oz::Record& answer) {
  std::string said = answer.is_object() ? answer.value("error", answer.value("status", std::string())) : "";
  std::printf("%-34s %8.0f ms  %s\n", what, ms, said.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  oz::answer_child_job_if_asked(argc, argv);
  oz::test::TempDir dir("hostile-bench");
  setenv("HOME", dir.path().c_str(), 1);
  auto bridge = oz::make_bridge();
  oz::Record answer;

  oz::test::write_bytes(dir / "flat.pdf", oz::test::flat_kids_pdf(20000));
  report("open 20,000 pages in one /Kids", ms_of(*bridge, "open_file", oz::Record::array({(dir / "flat.pdf").string()}), &answer), answer);
  ms_of(*bridge, "page_op", oz::Record::array({"rotate", 0, 90}));
  double ours = ms_of(*bridge, "save_as", oz::Record::array({(dir / "flat copy.pdf").string()}), &answer);
  report("save as, 20,000 pages", ours, answer);
  double theirs = median_ms(1, [&] { run({"qpdf", (dir / "flat.pdf").string(), (dir / "qpdf copy.pdf").string()}); });
  std::printf("qpdf writing it %8.0f ms: x%.2f\n", theirs, ours / std::max(theirs, 1.0));

  oz::test::write_bytes(dir / "frames.gif", many_frame_gif(3000));
  report("open GIF of 3,000 frames", ms_of(*bridge, "open_file", oz::Record::array({(dir / "frames.gif").string()}), &answer), answer);
  std::printf("peak memory so far %.0f MB\n", peak_mb());
  oz::ensure_vips();
  vips::VImage strip = vips::VImage::black(64, 64 * 5000).copy();
  strip.set("page-height", 64);
  strip.tiffsave((dir / "pages.tiff").c_str());
  report("open TIFF of 5,000 pages", ms_of(*bridge, "open_file", oz::Record::array({(dir / "pages.tiff").string()}), &answer), answer);
  std::printf("peak memory so far %.0f MB\n", peak_mb());

  oz::test::write_bytes(dir / "bomb.pdf", oz::test::drawing_bomb_pdf(34));
  ms_of(*bridge, "open_file", oz::Record::array({(dir / "bomb.pdf").string()}));
  report("render a page drawing 2^34 times", ms_of(*bridge, "render_page", oz::Record::array({0, 1.0}), &answer), oz::Record());
  report("search it", ms_of(*bridge, "search", oz::Record::array({"x"}), &answer), oz::Record());
  std::printf("peak memory %.0f MB\n", peak_mb());

  oz::test::write_long_spine_epub(dir / "spine.epub", 100000);
  oz::test::write_deep_void_epub(dir / "wbr.epub", 100000);
  oz::test::write_bytes(dir / "use.svg", oz::test::use_bomb_svg(35));
  // One cell of 1, 5 and 20 MB: the last two are cut at the copy's 400 pages.
  oz::test::write_bytes(dir / "cell1.csv", oz::test::long_cell_csv(1 << 20));
  oz::test::write_bytes(dir / "cell5.csv", oz::test::long_cell_csv(5 << 20));
  oz::test::write_bytes(dir / "cell.csv", oz::test::long_cell_csv(20 << 20));
  for (const char* name : {"spine.epub", "wbr.epub", "use.svg", "cell1.csv", "cell5.csv", "cell.csv"}) {
    double ms = ms_of(*bridge, "open_file", oz::Record::array({(dir / name).string()}), &answer);
    report((std::string("open ") + name).c_str(), ms, answer);
  }
  std::printf("peak memory of a copy laying out %.0f MB, of this process %.0f MB\n", peak_mb(RUSAGE_CHILDREN), peak_mb());

  const fs::path manual = "/usr/share/doc/texlive-doc/latex/koma-script/scrguide-en.pdf";
  std::error_code ec;
  if (fs::is_regular_file(manual, ec)) {
    oz::test::write_bytes(dir / "holed.pdf", holed(oz::read_file(manual)));
    report("open a damaged 566-page manual", ms_of(*bridge, "open_file", oz::Record::array({(dir / "holed.pdf").string()}), &answer), answer);
    report("search it", ms_of(*bridge, "search", oz::Record::array({"KOMA"}), &answer), oz::Record());
  }
}
