// Page calls over developer HTTP on a 500-page PDF: render_page and thumbnail against
// mutool draw on the same pages, and the cost of one call's round trip. Not run by CI.
#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "tests/support/app_process.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
using oz::Record;

int main() {
  oz::test::TempDir home("bench-home"), dir("bench");
  const int kPages = 500;
  auto file = dir / "big.pdf";
  oz::test::write_bytes(file, oz::test::plain_pdf(kPages));
  std::string f = file.string(), png = (dir / "out.png").string(), thumb = (dir / "thumb.png").string();

  oz::test::AppProcess app(home.path());
  auto tab_call = [&](const std::string& name, Record args) {
    return app.call("tab_call", Record::array({nullptr, name, args}));
  };
  tab_call("open_file", {f});
  const int kRuns = 9;
  int page = 0;
  // Different pages each run, so no call is answered from a warm picture.
  double render_ours = median_ms(kRuns, [&] { tab_call("render_page", {(page++ * 37) % kPages, 1.5}); });
  page = 0;
  double render_theirs = median_ms(kRuns, [&] {
    run({"mutool", "draw", "-r", "108", "-o", png, f, std::to_string((page++ * 37) % kPages + 1)});
  });
  row("render_page zoom 1.5 over HTTP", render_ours, render_theirs, "mutool draw -r 108 -o out.png file N");

  page = 0;
  double thumb_ours = median_ms(kRuns, [&] { tab_call("thumbnail", {(page++ * 41) % kPages, 120}); });
  page = 0;
  double thumb_theirs = median_ms(kRuns, [&] {
    run({"mutool", "draw", "-w", "120", "-o", thumb, f, std::to_string((page++ * 41) % kPages + 1)});
  });
  row("thumbnail width 120 over HTTP", thumb_ours, thumb_theirs, "mutool draw -w 120 -o thumb.png file N");

  double info = median_ms(51, [&] { tab_call("document_info", Record::array()); });
  double tabs = median_ms(51, [&] { app.call("tabs", Record::array()); });
  std::printf("%-34s %9.2f ms (500 pages in the record)\n", "document_info round trip", info);
  std::printf("%-34s %9.2f ms\n", "tabs round trip", tabs);
  return 0;
}
