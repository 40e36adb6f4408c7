// Times fixing a word (the whole edit: reading the line, choosing the page's own font,
// snapshot, erasing, writing) on page 500 of a 1,000-page pdfTeX document, against mutool
// extracting the text of that page and rewriting the document. Not run by CI.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_util.h"
#include "document/text/text_edit.h"
#include "document/text/unicode_text.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

// A thousand pages of Computer Modern text; MuPDF's own pages when pdfTeX is missing.
fs::path thousand_pages(const fs::path& dir) {
  if (fs::exists("/usr/bin/pdflatex")) {
    std::string source = "\\documentclass{article}\n\\begin{document}\n";
    for (int page = 1; page <= 1000; ++page) {
      source += "\\noindent The quick brown fox jumps over the lazy dog on page " + std::to_string(page) + ".\n\n";
      for (int k = 0; k < 6; ++k)
        source += "Every paragraph of this kind is set in justified lines, so that both of its edges stand "
                  "straight, and the gaps between the words stretch a little on every line.\n\n";
      source += "\\clearpage\n";
    }
    source += "\\end{document}\n";
    oz::test::write_bytes(dir / "doc.tex", source);
    std::string cmd = "cd '" + dir.string() + "' && pdflatex -interaction=batchmode doc.tex >/dev/null";
    if (std::system(cmd.c_str()) == 0 && fs::exists(dir / "doc.pdf")) return dir / "doc.pdf";
  }
  oz::test::write_bytes(dir / "plain.pdf", oz::test::plain_pdf(1000));
  return dir / "plain.pdf";
}

}  // namespace

int main() {
  oz::test::TempDir dir("bench");
  fs::path file = thousand_pages(dir.path());
  const int kPage = 500;
  std::string f = file.string(), out = (dir / "out.pdf").string();
  std::printf("fixture: %s, %.1f MB\n", file.filename().c_str(), double(fs::file_size(file)) / 1e6);

  oz::PdfModel model(file);
  auto fix_once = [&] {
    oz::PagePtr page = model.page(kPage - 1);
    std::optional<oz::Word> word;
    for (const oz::Word& w : oz::page_words(oz::read_page_text(page.get())))
      if (w.text == "brown") word = w;
    if (!word) {
      std::fprintf(stderr, "no word to fix on page %d of %d\n", kPage, model.page_count());
      std::exit(1);
    }
    auto hit = oz::span_at(page.get(), {(word->rect.x0 + word->rect.x1) / 2, (word->rect.y0 + word->rect.y1) / 2});
    std::string text = hit->span.text;
    text.replace(text.find("brown"), 5, "nworb");
    oz::whiteout_retype(model, kPage - 1, *hit, text, hit->span.size, {0, 0, 0});
  };
  fix_once();  // the first edit builds the installed-font index when it is needed
  model.undo();

  const int kRuns = 7;
  std::vector<double> fixes, undos;
  for (int k = 0; k < kRuns; ++k) {
    fixes.push_back(median_ms(1, fix_once));
    undos.push_back(median_ms(1, [&] { model.undo(); }));
  }
  std::sort(fixes.begin(), fixes.end());
  std::sort(undos.begin(), undos.end());
  double fix_ours = fixes[kRuns / 2], undo_ours = undos[kRuns / 2];
  double page_theirs =
      median_ms(kRuns, [&] { run({"mutool", "draw", "-F", "txt", "-o", out + ".txt", f, std::to_string(kPage)}); });
  double clean_theirs = median_ms(kRuns, [&] { run({"mutool", "clean", f, out}); });
  row("fix a word", fix_ours, page_theirs, "mutool draw -F txt file 500");
  row("fix a word", fix_ours, clean_theirs, "mutool clean file out.pdf");
  row("undo the fix", undo_ours, clean_theirs, "mutool clean file out.pdf");
  return 0;
}
