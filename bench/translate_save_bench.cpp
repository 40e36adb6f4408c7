// Times Save as PDF from the Translate panel (translate_save_pdf through the bridge) for 100
// translated pages, with a 100-page pdfTeX source open and with a 1-page one, and the part of
// it that goes on the source document: its prepared texts and its pages' pictures. Not run by CI.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/compose.h"
#include "base/files.h"
#include "bench/bench_util.h"
#include "shell/bridge/bridge.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace oz;

// A pdfTeX manual of `pages` pages of running text.
fs::path manual(const fs::path& dir, int pages) {
  // Each part is one section of six sentences closed by \newpage, so it fills a single sheet and
  // the PDF has as many pages as `pages` asks for.
  std::string tex = "\\documentclass{article}\\begin{document}\n";
  for (int p = 1; p <= pages; ++p) {
    tex += "\\section{Part " + std::to_string(p) + "}\n";
    for (int k = 0; k < 6; ++k)
      tex += "The water bill for the house is due at the end of the month, and the landlord asks for it in writing. ";
    tex += "\n\\newpage\n";
  }
  tex += "\\end{document}\n";
  fs::path source = dir / ("manual" + std::to_string(pages) + ".tex");
  write_file(source, tex);
  // pdflatex writes its PDF, log and auxiliary files into the current directory, hence the cd
  // first. Batch mode keeps a TeX error from stopping to wait for typed input.
  std::string command = "cd '" + dir.string() + "' && pdflatex -interaction=batchmode '" + source.string() + "' >/dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "pdflatex failed\n");
  return dir / ("manual" + std::to_string(pages) + ".pdf");
}

// 100 pages from index `first`: past the source's pages, none of them takes pictures.
Record translations(const std::string& paragraph, int first = 0) {
  Record pages = Record::object();
  for (int p = first; p < first + 100; ++p) {
    // The keys are page indexes from zero written as text, while the headings count from one: p =
    // 0 gives key "0" and "# Chapter 1".
    std::string text = "# Chapter " + std::to_string(p + 1) + "\n\n";
    for (int k = 0; k < 5; ++k) text += paragraph + "\n\n";
    pages[std::to_string(p)] = text;
  }
  return pages;
}

}  // namespace

int main() {
  test::TempDir dir("tsavebench");
  // One sample each in accented Latin, Cyrillic and Greek letters, so the saves are timed with
  // different sets of glyphs.
  const std::pair<const char*, std::string> languages[] = {
      {"French", "La facture d'eau de la maison est due \u00e0 la fin du mois, et le propri\u00e9taire la demande par \u00e9crit."},
      {"Ukrainian", "\u0420\u0430\u0445\u0443\u043d\u043e\u043a \u0437\u0430 \u0432\u043e\u0434\u0443 \u0434\u043b\u044f \u0431\u0443\u0434\u0438\u043d\u043a\u0443 \u0441\u043b\u0456\u0434 \u0441\u043f\u043b\u0430\u0442\u0438\u0442\u0438 \u0434\u043e \u043a\u0456\u043d\u0446\u044f \u043c\u0456\u0441\u044f\u0446\u044f."},
      {"Greek", "\u039f \u03bb\u03bf\u03b3\u03b1\u03c1\u03b9\u03b1\u03c3\u03bc\u03cc\u03c2 \u03bd\u03b5\u03c1\u03bf\u03cd \u03b3\u03b9\u03b1 \u03c4\u03bf \u03c3\u03c0\u03af\u03c4\u03b9 \u03bb\u03ae\u03b3\u03b5\u03b9 \u03c3\u03c4\u03bf \u03c4\u03ad\u03bb\u03bf\u03c2 \u03c4\u03bf\u03c5 \u03bc\u03ae\u03bd\u03b1."},
  };
  // Each source gets a bridge of its own, so the 1-page case doesn't run with the 100-page
  // document still open in the same bridge.
  for (int pages : {100, 1}) {
    auto bridge = make_bridge();
    fs::path source = manual(dir.path(), pages);
    bridge->tab_call(nullptr, "open_file", Record::array({source.string()}));
    for (const auto& [language, paragraph] : languages) {
      Record pages_of = translations(paragraph);
      int n = 0;
      double ms = bench::median_ms(5, [&] {
        // The counter runs on from the "out-" files into the "past-" files, so no run of one
        // language overwrites another run of that language. It starts at 0 again for the next
        // language, which reuses the names.
        fs::path out = dir / ("out-" + std::to_string(n++) + ".pdf");
        Record answer = bridge->tab_call(nullptr, "translate_save_pdf", Record::array({pages_of, language, out.string()}));
        // An answer without "saved" is printed but doesn't end the run, so a time printed below
        // such a message isn't the time of a finished save.
        if (!answer.contains("saved")) std::fprintf(stderr, "%s\n", answer.dump().c_str());
      });
      // Keys 1000 to 1099 lie past the end of both sources, so the same amount of text is saved
      // without page pictures. The gap between the two medians is what the pictures cost.
      Record beyond = translations(paragraph, 1000);
      double past = bench::median_ms(5, [&] {
        fs::path out = dir / ("past-" + std::to_string(n++) + ".pdf");
        bridge->tab_call(nullptr, "translate_save_pdf", Record::array({beyond, language, out.string()}));
      });
      std::printf("source of %3d pages, %-9s 100 translated pages: %7.1f ms (%7.1f ms without the source's pictures)\n",
                  pages, language, ms, past);
    }
    // Asking for the proposed file name writes no PDF, so this time shows the work on the source's
    // texts apart from layout and pictures.
    double texts = bench::median_ms(5, [&] { bridge->tab_call(nullptr, "translate_save_name", Record::array({"French", "pdf"})); });
    std::printf("source of %3d pages, the proposed name alone: %7.1f ms\n", pages, texts);
  }
  return 0;
}
