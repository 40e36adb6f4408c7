// Sharing: pii_scan and share_check on KOMA-Script's English guide (566 pages, from
// texlive-latex-recommended's documentation, or the file given as the first argument) against
// pdftotext reading it, with how long a render_page waits while pii_scan runs; final_copy of
// a filled pdfTeX form of 1,000 boxes against qpdf --generate-appearances
// --flatten-annotations=all; protect_copy of the guide against qpdf --encrypt. Peers run in
// the same go. Not run by CI.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "forms/details.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;

void line(const char* what, double ours, const char* peer, double theirs, double goal) {
  std::printf("%-36s %9.1f ms   %s %9.1f ms   ratio %5.2f (goal <= %.1f)\n", what, ours, peer, theirs, ours / theirs, goal);
}

// A form of 50 pages with 20 boxes each, every box filled.
fs::path filled_form(const fs::path& dir) {
  std::ofstream tex(dir / "form.tex");
  tex << "\\documentclass{article}\\usepackage{hyperref}\\pagestyle{empty}\\begin{document}\\begin{Form}\n";
  for (int page = 0; page < 50; ++page) {
    for (int box = 0; box < 20; ++box)
      tex << "\\noindent\\TextField[name=f" << page << "_" << box << ",width=5cm]{Box " << box << ":}\\par\n";
    tex << "\\newpage\n";
  }
  tex << "\\end{Form}\\end{document}\n";
  tex.close();
  run({"sh", "-c", "cd '" + dir.string() + "' && pdflatex -interaction=batchmode form.tex >/dev/null"});
  return dir / "form.pdf";
}

void guide(const fs::path& pdf, const fs::path& dir) {
  auto bridge = oz::make_bridge();
  oz::Record opened = call(*bridge, "open_file", oz::Record::array({pdf.string()}));
  std::printf("%s: %zu pages\n", pdf.filename().c_str(), opened["pages"].size());
  double text = median_ms(kRuns, [&] { run({"pdftotext", pdf.string(), (dir / "guide.txt").string()}); });
  size_t found = 0;
  double scan = median_ms(kRuns, [&] { found = call(*bridge, "pii_scan", oz::Record::array({false}))["items"].size(); });
  line(("pii_scan (" + std::to_string(found) + " finds)").c_str(), scan, "pdftotext", text, 1.5);

  double alone = median_ms(kRuns, [&] { call(*bridge, "render_page", oz::Record::array({3, 1.5})); });
  auto scanning = std::async(std::launch::async, [&] { call(*bridge, "pii_scan", oz::Record::array({false})); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the scan has the document by now
  double waited = median_ms(1, [&] { call(*bridge, "render_page", oz::Record::array({3, 1.5})); });
  scanning.get();
  std::printf("render_page alone %.1f ms, started 0.2 s into a pii_scan %.1f ms\n", alone, waited);

  double check = median_ms(kRuns, [&] { call(*bridge, "share_check", oz::Record::array({pdf.string()})); });
  line("share_check", check, "pdftotext", text, 2.0);

  double ours = median_ms(kRuns, [&] { fs::remove(call(*bridge, "protect_copy", oz::Record::array({"tulip-42"}))["saved"].get<std::string>()); });
  double qpdf = median_ms(kRuns, [&] {
    run({"qpdf", "--encrypt", "tulip-42", "owner-pw-1", "256", "--", pdf.string(), (dir / "qpdf_locked.pdf").string()});
  });
  line("protect_copy", ours, "qpdf --encrypt", qpdf, 2.0);
}

void form(const fs::path& dir) {
  fs::path pdf = filled_form(dir);
  auto bridge = oz::make_bridge();
  call(*bridge, "open_file", oz::Record::array({pdf.string()}));
  oz::Record items = call(*bridge, "fill_plan", oz::Record::array({false}))["items"];
  for (auto& item : items) item["value"] = "Sample text";
  call(*bridge, "fill_apply", oz::Record::array({items}));
  fs::path filled = dir / "filled.pdf";
  call(*bridge, "save_as", oz::Record::array({filled.string()}));
  double ours = median_ms(kRuns, [&] { fs::remove(call(*bridge, "final_copy", oz::Record::array())["saved"].get<std::string>()); });
  double qpdf = median_ms(kRuns, [&] {
    // hyperref asks viewers to draw the boxes' looks: without new looks qpdf leaves the fields alone.
    run({"qpdf", "--generate-appearances", "--flatten-annotations=all", filled.string(), (dir / "qpdf_flat.pdf").string()});
  });
  line(("final_copy, " + std::to_string(items.size()) + " boxes").c_str(), ours,
       "qpdf --generate-appearances --flatten-annotations=all", qpdf, 2.0);
}

}  // namespace

int main(int argc, char** argv) {
  oz::test::TempDir dir("sharebench");
  setenv("KAVRIN_SECRETS_DIR", (dir / "secrets").c_str(), 1);
  oz::forms::details_set({{"first_name", "Markus"}, {"last_name", "Kohm"}}, oz::Record());
  fs::path pdf = argc > 1 ? fs::path(argv[1]) : fs::path("/usr/share/doc/texlive-doc/latex/koma-script/scrguide-en.pdf");
  // A copy in the bench's folder: the copies are written beside the document.
  if (fs::exists(pdf)) fs::copy_file(pdf, dir / pdf.filename());
  if (fs::exists(pdf)) guide(dir / pdf.filename(), dir.path());
  else std::fprintf(stderr, "%s is missing: install texlive-latex-recommended's documentation\n", pdf.c_str());
  form(dir.path());
}
