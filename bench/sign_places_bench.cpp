// Where to sign: sign_places on a 500-page contract made by pdfTeX against pdftotext -bbox
// reading the same pages, up to the page of the 40th place. Not run by CI.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

int main() {
  oz::test::TempDir dir("signbench");
  std::ofstream tex(dir / "contract.tex");
  tex << "\\documentclass{article}\\pagestyle{plain}\\begin{document}\n";
  // A page of clauses each; every tenth page ends with a line to sign, so the 40th place is on page 400.
  for (int page = 1; page <= 500; ++page) {
    for (int clause = 1; clause <= 4; ++clause)
      tex << clause << ". The parties agree that the terms of this agreement, page " << page
          << ", bind them and their successors, that notices are given in writing to the addresses above, and that "
             "nothing here may be changed except in writing signed by both of them after due notice.\\par\n";
    if (page % 10 == 0) tex << "\\vspace{12pt}Signature: \\rule{150pt}{0.4pt}\\par\n";
    tex << "\\newpage\n";
  }
  tex << "\\end{document}\n";
  tex.close();
  run({"sh", "-c", "cd '" + dir.path().string() + "' && pdflatex -interaction=batchmode contract.tex >/dev/null"});
  fs::path pdf = dir / "contract.pdf";

  auto bridge = oz::make_bridge();
  call(*bridge, "open_file", oz::Record::array({pdf.string()}));
  oz::Record places;
  double ours = median_ms(3, [&] { places = call(*bridge, "sign_places", oz::Record::array())["places"]; });
  int last = places.size() ? places[places.size() - 1]["page"].get<int>() + 1 : 500;
  double theirs = median_ms(3, [&] {
    run({"pdftotext", "-bbox", "-f", "1", "-l", std::to_string(last), pdf.string(), (dir / "words.html").string()});
  });
  std::printf("sign_places, 500 pages (%zu places, 40th on page %d)  %9.1f ms   pdftotext -bbox %9.1f ms   ratio %5.2f\n",
              places.size(), last, ours, theirs, ours / theirs);
}
