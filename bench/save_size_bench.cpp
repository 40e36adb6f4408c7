// Saving a large pdfTeX manual after each kind of change: the saved file's size against the
// original's, and the save's time against mutool clean and qpdf's rewrite with object
// streams of the same file, in the same run. The manual is Debian's source2e.pdf
// (texlive-latex-base-doc) or the file given first.
// Not run by CI.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "document/annots/removal/redaction.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

// A table pairs each kind of change with the way to save it, and main times every kind in five
// rounds, taking turns with three rewrites by mutool and qpdf. Each round opens the original file
// afresh, so changes never pile up, while the other programs always rewrite the unchanged
// original. All kinds save to the same path, so the size, the object count and qpdf's check
// describe the last round and are read before the next kind starts.
int in_object_streams(const fs::path& file, const std::string& password = "") {
  oz::PdfModel model(file);
  if (!password.empty()) model.authenticate(password);
  int count = 0;
  oz::mu_try([&](fz_context* ctx) noexcept {
    // Object 0 is the head of the free list, so counting starts at 1. Type 'o' marks an object
    // kept inside an object stream, and each match adds 1.
    for (int i = 1, n = pdf_xref_len(ctx, model.doc()); i < n; ++i)
      count += pdf_get_xref_entry(ctx, model.doc(), i)->type == 'o';
  });
  return count;
}

struct Kind {
  const char* name;
  std::function<void(oz::PdfModel&)> change;      // untimed
  std::function<void(oz::PdfModel&, const fs::path&)> save;  // timed
  // It has to match what save writes, since the saved file is opened again with it for the object
  // count and for qpdf's check. An empty string means none is needed.
  const char* password;                           // the saved file's
};

void save_kept(oz::PdfModel& model, const fs::path& target) { model.save_keeping_protection(target); }

double timed_save(const fs::path& file, const fs::path& target, const Kind& kind) {
  oz::PdfModel model(file);
  kind.change(model);
  // The clock starts after the file is opened and changed and is read before the model is
  // destroyed, so the figure covers the save alone.
  auto start = Clock::now();
  kind.save(model, target);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The copy is sorted, which leaves the caller's list as it was; main passes the same list of our
// times three times. Five values give index 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void line(const std::string& what, double ours, double theirs, const char* peer) {
  std::printf("%-44s ours %7.0f ms   %-34s %7.0f ms   ratio %5.2f\n", what.c_str(), ours, peer, theirs, ours / theirs);
}

bool qpdf_clean(const fs::path& file, const std::string& password) {
  std::string command = "qpdf --check --password='" + password + "' '" + file.string() + "' >/dev/null 2>&1";
  // qpdf exits with 0 only when it finds neither errors nor warnings, so a file with mere warnings
  // is reported as FAILED too.
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each result appear as soon as it is ready, even when the output goes to a
  // file or a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  fs::path file = argc > 1 ? fs::path(argv[1]) : fs::path("/usr/share/doc/texlive-doc/latex/base/source2e.pdf");
  if (!fs::exists(file)) {
    std::fprintf(stderr, "%s is missing: install texlive-latex-base-doc or name a file\n", file.c_str());
    return 1;
  }
  oz::test::TempDir dir("bench-save-size");
  fs::path saved = dir / "saved.pdf", clean_out = dir / "clean.pdf", qpdf_out = dir / "qpdf.pdf";
  std::string f = file.string();
  // One kind below also rotates middle + 1, so a file given by hand needs a page after its middle
  // one.
  const int pages = oz::PdfModel(file).page_count(), middle = pages / 2;
  const double original = double(fs::file_size(file));
  std::printf("file: %s, %d pages, %.2f MB, %d objects in object streams\n", f.c_str(), pages, original / 1e6,
              in_object_streams(file));

  // The undo kind takes back one rotation and then makes another, so the save runs on a model with
  // an undone change behind it. The lambdas hold middle by reference, which is sound as both live
  // until main ends.
  const Kind kinds[] = {
      {"one rotation", [&](oz::PdfModel& m) { m.rotate(middle, 90); }, save_kept, ""},
      {"a deleted page", [&](oz::PdfModel& m) { m.delete_page(middle); }, save_kept, ""},
      {"a blacked-out area", [&](oz::PdfModel& m) { oz::redact(m, middle, {72, 72, 300, 200}); }, save_kept, ""},
      {"undo past a rotation", [&](oz::PdfModel& m) { m.rotate(middle, 90); m.undo(); m.rotate(middle + 1, 90); },
       save_kept, ""},
      {"one rotation, with a password", [&](oz::PdfModel& m) { m.rotate(middle, 90); },
       [](oz::PdfModel& m, const fs::path& target) { m.save(target, "secret"); }, "secret"},
  };
  const int kRuns = 5;
  for (const Kind& kind : kinds) {
    // Ours and the peers' runs take turns, so that all see the same load of a shared machine.
    std::vector<double> ours, clean, collecting, qpdf;
    for (int k = 0; k < kRuns; ++k) {
      ours.push_back(timed_save(file, saved, kind));
      clean.push_back(median_ms(1, [&] { run({"mutool", "clean", f, clean_out.string()}); }));
      // This has to stay after the plain clean: both write clean_out, and the closing summary
      // takes its size as the result of -gg.
      collecting.push_back(median_ms(1, [&] { run({"mutool", "clean", "-gg", f, clean_out.string()}); }));
      qpdf.push_back(median_ms(1, [&] { run({"qpdf", "--object-streams=generate", f, qpdf_out.string()}); }));
    }
    std::string what = std::string("save after ") + kind.name;
    line(what, median(ours), median(clean), "mutool clean file out.pdf");
    line(what, median(ours), median(collecting), "mutool clean -gg file out.pdf");
    line(what, median(ours), median(qpdf), "qpdf --object-streams=generate");
    // A ratio above 1 means the save made the file grow: 5.5 MB from a 5.0 MB original prints
    // 1.100.
    double size = double(fs::file_size(saved));
    std::printf("  saved %.2f MB, size ratio %.3f; %d objects in object streams; qpdf --check: %s\n", size / 1e6,
                size / original, in_object_streams(saved, kind.password),
                qpdf_clean(saved, kind.password) ? "clean" : "FAILED");
  }
  std::printf("mutool clean -gg writes %.2f MB (size ratio %.3f); qpdf %.2f MB (size ratio %.3f)\n",
              double(fs::file_size(clean_out)) / 1e6, double(fs::file_size(clean_out)) / original,
              double(fs::file_size(qpdf_out)) / 1e6, double(fs::file_size(qpdf_out)) / original);
  return 0;
}
