// Saving a large pdfTeX manual after one rotated page: the saved file's size against the
// original's, and the save's time against mutool clean of the same file, in the same run.
// The manual is Debian's source2e.pdf (texlive-latex-base-doc) or the file given first.
// Not run by CI.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

int in_object_streams(const fs::path& file) {
  oz::PdfModel model(file);
  int count = 0;
  oz::mu_try([&](fz_context* ctx) noexcept {
    for (int i = 1, n = pdf_xref_len(ctx, model.doc()); i < n; ++i)
      count += pdf_get_xref_entry(ctx, model.doc(), i)->type == 'o';
  });
  return count;
}

// Open, rotate one page (untimed), then save as the application's Save does (timed).
double timed_save(const fs::path& file, const fs::path& target, int page) {
  oz::PdfModel model(file);
  model.rotate(page, 90);
  auto start = Clock::now();
  model.save_keeping_protection(target);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  fs::path file = argc > 1 ? fs::path(argv[1]) : fs::path("/usr/share/doc/texlive-doc/latex/base/source2e.pdf");
  if (!fs::exists(file)) {
    std::fprintf(stderr, "%s is missing: install texlive-latex-base-doc or name a file\n", file.c_str());
    return 1;
  }
  oz::test::TempDir dir("bench-save-size");
  fs::path saved = dir / "saved.pdf", peer_out = dir / "clean.pdf";
  std::string f = file.string(), out = peer_out.string();
  int pages = oz::PdfModel(file).page_count();
  double original = double(fs::file_size(file));
  std::printf("file: %s, %d pages, %.2f MB, %d objects in object streams\n", f.c_str(), pages, original / 1e6,
              in_object_streams(file));

  const int kRuns = 5;
  // Ours and mutool's runs take turns, so that both see the same load of a shared machine.
  std::vector<double> o, p, c;
  for (int k = 0; k < kRuns; ++k) {
    o.push_back(timed_save(file, saved, pages / 2));
    p.push_back(median_ms(1, [&] { run({"mutool", "clean", f, out}); }));
    c.push_back(median_ms(1, [&] { run({"mutool", "clean", "-gg", f, out}); }));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  double ours = median(o), plain = median(p), collecting = median(c);
  row("save after one rotation", ours, plain, "mutool clean file out.pdf");
  row("save after one rotation", ours, collecting, "mutool clean -gg file out.pdf");

  double size = double(fs::file_size(saved));
  bool checked = std::system(("qpdf --check '" + saved.string() + "' >/dev/null 2>&1").c_str()) == 0;
  std::printf("saved %.2f MB, size ratio to the original %.3f; %d objects in object streams; %d pages; qpdf --check: %s\n",
              size / 1e6, size / original, in_object_streams(saved), oz::PdfModel(saved).page_count(),
              checked ? "clean" : "FAILED");
  std::printf("mutool clean writes %.2f MB (size ratio %.3f)\n", double(fs::file_size(peer_out)) / 1e6,
              double(fs::file_size(peer_out)) / original);

  // A deleted page leaves objects to collect: that save is written whole.
  oz::PdfModel model(file);
  model.delete_page(pages / 2);
  auto start = Clock::now();
  model.save_keeping_protection(saved);
  double whole = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  row("save after deleting a page (whole)", whole, collecting, "mutool clean -gg file out.pdf");
  std::printf("  saved %.2f MB, size ratio %.3f\n", double(fs::file_size(saved)) / 1e6,
              double(fs::file_size(saved)) / original);
  return 0;
}
