// Reading a long manual through the page calls as the page makes them, against mutool in the
// same run (alternating pairs): page_layout of 100 pages against mutool draw -F txt, drawing
// 20 pages at 150 dpi against mutool draw -r 150, and a whole-document search against
// mutool draw -F txt of every page. Debian's source2e.pdf (texlive-latex-base-doc), or the
// file given. Not run by CI.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/compose.h"
#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

void line(const char* what, const Paired& p, const char* peer) {
  std::printf("%-30s ours %8.0f ms   %-34s %8.0f ms   ratio %5.2f\n", what, p.ours_ms, peer, p.theirs_ms, p.ratio);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path file = argc > 1 ? fs::path(argv[1]) : fs::path("/usr/share/doc/texlive-doc/latex/base/source2e.pdf");
  if (!fs::exists(file)) {
    std::printf("no %s (texlive-latex-base-doc)\n", file.c_str());
    return 0;
  }
  oz::test::TempDir dir("bench");
  setenv("HOME", dir.path().c_str(), 1);
  const int kRuns = 5;
  std::string f = file.string(), out = (dir / "out").string();

  Paired layout = median_pairs(
      kRuns,
      [&] {
        auto bridge = oz::make_bridge();
        call(*bridge, "open_file", oz::Record::array({f}));
        for (int page = 0; page < 100; ++page) call(*bridge, "page_layout", oz::Record::array({page}));
      },
      [&] { run({"mutool", "draw", "-F", "txt", "-o", out + ".txt", f, "1-100"}); });
  line("page_layout of 100 pages", layout, "mutool draw -F txt file 1-100");

  Paired drawn = median_pairs(
      kRuns,
      [&] {
        auto bridge = oz::make_bridge();
        call(*bridge, "open_file", oz::Record::array({f}));
        for (int page = 100; page < 120; ++page) call(*bridge, "render_page", oz::Record::array({page, 150.0 / 72}));
      },
      [&] { run({"mutool", "draw", "-r", "150", "-o", out + "%d.png", f, "101-120"}); });
  line("draw 20 pages at 150 dpi", drawn, "mutool draw -r 150 file 101-120");

  Paired search = median_pairs(
      3,
      [&] {
        auto bridge = oz::make_bridge();
        call(*bridge, "open_file", oz::Record::array({f}));
        call(*bridge, "search", oz::Record::array({"space"}));  // 1,663 hits, under the cap
      },
      [&] { run({"mutool", "draw", "-F", "txt", "-o", out + ".txt", f}); });
  line("search every page for \"space\"", search, "mutool draw -F txt file");
}
