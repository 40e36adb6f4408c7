// Filling from my details: fill_plan on a 50-page pdfTeX form of 1,000 boxes against
// pdftotext -bbox reading the same file, and fill_apply of every box against
// qpdf --generate-appearances writing the looks of the same form; and fill_apply of the first
// 100 boxes with a job title in Chinese against the same boxes in ASCII. Not run by CI.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "forms/details.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

int main() {
  oz::test::TempDir dir("fillbench");
  // Set before details_set, so that the sample details are stored under the temporary folder.
  setenv("KAVRIN_SECRETS_DIR", (dir / "secrets").c_str(), 1);
  oz::forms::details_set({{"first_name", "Ann"}, {"last_name", "Lee"}, {"email", "ann@example.com"}, {"town", "Leeds"},
                          {"phone", "0113 496 0000"}, {"date_of_birth", "1980-12-31"}, {"employer", "Acme Ltd"}},
                         oz::Record());
  // The labels are worded as a form would put them, not as the detail keys: "Surname" has to find
  // last_name. No detail is stored for "Notes".
  const char* labels[] = {"Surname", "First name", "Email", "Town", "Phone", "Date of birth", "Employer", "Notes"};
  std::ofstream tex(dir / "form.tex");
  tex << "\\documentclass{article}\\usepackage{hyperref}\\pagestyle{empty}\\begin{document}\\begin{Form}\n";
  for (int page = 0; page < 50; ++page) {
    // Twenty boxes a page take the eight labels in turn, starting again on each page, so the first
    // four come three times and the others twice. Page and box make each name unique, such as
    // f3_17; in a PDF, fields with the same full name count as one field.
    for (int box = 0; box < 20; ++box)
      tex << "\\noindent\\TextField[name=f" << page << "_" << box << ",width=5cm]{" << labels[box % 8] << ":}\\par\n";
    tex << "\\newpage\n";
  }
  tex << "\\end{Form}\\end{document}\n";
  // Closing writes out what is still buffered, so pdflatex reads the whole file.
  tex.close();
  // Run from inside the temporary folder because pdflatex puts form.pdf and its side files in the
  // current one.
  run({"sh", "-c", "cd '" + dir.path().string() + "' && pdflatex -interaction=batchmode form.tex >/dev/null"});
  fs::path pdf = dir / "form.pdf";

  auto bridge = oz::make_bridge();
  call(*bridge, "open_file", oz::Record::array({pdf.string()}));
  oz::Record items;
  // The assignment keeps the last round's items, which all the fills below start from. Planning
  // writes nothing into the boxes, so it can be repeated without an undo.
  double plan = median_ms(5, [&] { items = call(*bridge, "fill_plan", oz::Record::array({false}))["items"]; });
  double words = median_ms(5, [&] { run({"pdftotext", "-bbox", pdf.string(), (dir / "words.html").string()}); });
  std::printf("fill_plan, 50 pages, %zu boxes   %9.1f ms   pdftotext -bbox %9.1f ms   ratio %5.2f\n", items.size(), plan,
              words, plan / words);

  // Boxes the plan left empty get a text too, so that fill_apply has something to write in every
  // box.
  for (auto& item : items)
    if (item["value"] == "") item["value"] = "Sample text";
  // The undo after each round takes the filling back, so the next round starts from the same form.
  // It runs after the time is taken and does not count.
  double apply = median_of(5, [&] {
    auto start = Clock::now();
    call(*bridge, "fill_apply", oz::Record::array({items}));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    call(*bridge, "undo", oz::Record::array());
    return ms;
  });
  // Reads the form from disk, where it is still as pdflatex made it, since the filled document is
  // not saved.
  double looks = median_ms(5, [&] { run({"qpdf", "--generate-appearances", pdf.string(), (dir / "looks.pdf").string()}); });
  std::printf("fill_apply, %zu boxes             %9.1f ms   qpdf --generate-appearances %9.1f ms   ratio %5.2f\n",
              items.size(), apply, looks, apply / looks);

  // Times filling the first 100 items, or fewer if the plan has fewer. Each item is copied before
  // its value is changed, so items stays as it was and both calls differ only in the job text.
  auto fill_100 = [&](const std::string& job) {
    oz::Record hundred = oz::Record::array();
    for (size_t k = 0; k < 100 && k < items.size(); ++k) {
      oz::Record item = items[k];
      if (k % 8 == 6) item["value"] = job;  // the Employer boxes
      hundred.push_back(item);
    }
    return median_of(5, [&] {
      auto start = Clock::now();
      call(*bridge, "fill_apply", oz::Record::array({hundred}));
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      call(*bridge, "undo", oz::Record::array());
      return ms;
    });
  };
  // The ASCII run comes first, on the same bridge, and each run undoes its own filling.
  double ascii = fill_100("Software engineer"), cjk = fill_100("\u8f6f\u4ef6\u5de5\u7a0b\u5e08");
  std::printf("fill_apply, 100 boxes, job in CJK %9.1f ms   the same in ASCII %9.1f ms   ratio %5.2f\n", cjk, ascii,
              cjk / ascii);
}
