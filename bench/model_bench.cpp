// Times the document model on a 500-page PDF against mutool doing the same work, and
// reports peak memory after 40 edits. Not run by CI.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_util.h"
#include "document/model/pdf_model.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;

int main() {
  oz::test::TempDir dir("bench");
  const int kPages = 500;
  const int kPage = 250;  // 1-based for mutool
  auto file = dir / "big.pdf";
  oz::test::write_bytes(file, oz::test::plain_pdf(kPages));
  std::string f = file.string(), out = (dir / "out.pdf").string(), png = (dir / "out.png").string();
  std::printf("fixture: %d pages, %.1f MB\n", kPages, double(std::filesystem::file_size(file)) / 1e6);

  const int kRuns = 5;
  // The model is also destroyed inside the timed work, so closing the file is part of this figure.
  double open_ours = median_ms(kRuns, [&] { oz::PdfModel model(file); (void)model.page_count(); });
  double open_theirs = median_ms(kRuns, [&] { run({"mutool", "show", f, "trailer"}); });
  row("open (+ page count)", open_ours, open_theirs, "mutool show file trailer");

  // This model is shared by the warm renders, the rotations, the undos and the save, so the order
  // of the blocks below matters.
  oz::PdfModel model(file);
  (void)model.render_png(kPage - 1, 1.5);  // the first render loads the font and fills the store
  double render_warm = median_ms(kRuns, [&] { (void)model.render_png(kPage - 1, 1.5); });
  // Opens the file anew in each run, so nothing cached by an earlier render of the warm model
  // helps.
  double render_cold = median_ms(kRuns, [&] {
    oz::PdfModel fresh(file);
    (void)fresh.render_png(kPage - 1, 1.5);
  });
  // PDF units are 72 to the inch, so zoom 1.5 equals 72 x 1.5 = 108 dpi and both sides draw the
  // same number of pixels. A change of zoom must change -r too.
  double render_theirs =
      median_ms(kRuns, [&] { run({"mutool", "draw", "-r", "108", "-o", png, f, std::to_string(kPage)}); });
  row("render PNG zoom 1.5 (warm model)", render_warm, render_theirs, "mutool draw -r 108 -o out.png file 250");
  row("open + render PNG (fresh model)", render_cold, render_theirs, "same, start-up included on its side");
  // Taking the time of mutool show from that of mutool draw leaves roughly the drawing: 50 ms less
  // 20 ms gives 30 ms.
  std::printf("%-34s %9.1f ms   (mutool draw minus mutool show: %.1f ms)\n", "  mutool start-up + open alone",
              open_theirs, render_theirs - open_theirs);

  double edit_ours = median_ms(kRuns, [&] { model.rotate(kPage - 1, 90); });
  double rewrite_theirs = median_ms(kRuns, [&] { run({"mutool", "clean", f, out}); });
  row("rotate with its snapshot", edit_ours, rewrite_theirs, "mutool clean file out.pdf");
  // Uses the same kRuns as the rotations above, so that each undo has a step to take back.
  double undo_ours = median_ms(kRuns, [&] { model.undo(); });
  row("undo", undo_ours, rewrite_theirs, "mutool clean file out.pdf");

  auto target = dir / "saved.pdf";
  double save_ours = median_ms(kRuns, [&] { model.save(target); });
  double save_theirs = median_ms(kRuns, [&] { run({"mutool", "clean", "-gggz", f, out}); });
  row("save (garbage 3, deflate)", save_ours, save_theirs, "mutool clean -gggz file out.pdf");

  // A peak never falls, so this reading already contains the renders and saves above. Only growth
  // beyond it shows up as the cost of the edits.
  long before = peak_rss_kb();
  oz::PdfModel edited(file);
  // 40 is below kPages, so each edit turns a different page, 0 to 39.
  for (int k = 0; k < 40; ++k) edited.rotate(k % kPages, 90);
  size_t held = edited.undo_stack().memory_bytes();
  std::printf("peak RSS after 40 edits: %.1f MB (before: %.1f MB); undo entries %zu holding %.1f MB\n",
              double(peak_rss_kb()) / 1024, double(before) / 1024, edited.undo_stack().size(), double(held) / 1e6);
  return 0;
}
