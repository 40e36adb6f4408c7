// Text PDFs full of small objects (Debian's TeX Live manuals): "Make smaller" against
// qpdf --compress-streams=y --object-streams=generate, and joining them against qpdf --pages
// and Ghostscript's pdfwrite, with the bookmarks each result keeps. Not run by CI.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "base/files.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/support/temp_dir.h"
#include "tools/pdf/pdf_compress.h"
#include "tools/pdf/pdf_merge.h"

namespace {

namespace fs = std::filesystem;
using oz::Paths;

// Each manual found is made smaller by our tool and by qpdf, and then all of them are joined by
// our tool, qpdf and Ghostscript. Every result goes to a temporary folder, and its size and
// bookmarks are read only after the timing, from what the last run left. The bookmark counts come
// from walking the outline that MuPDF loads, so the sources and all three joined files are
// measured the same way.
void quiet(const std::string&) {}

double mb(const fs::path& file) { return double(fs::file_size(file)) / 1e6; }

// Siblings are walked by the loop and children by recursion. Two chapters, the first with three
// sections, give (1 + 3) + 1 = 5, and a null item gives 0, which covers a PDF without an outline.
int outline_entries(fz_context* ctx, fz_outline* item) {
  int count = 0;
  for (; item; item = item->next) count += 1 + outline_entries(ctx, item->down);
  return count;
}

int bookmarks(const fs::path& pdf) {
  oz::DocPtr doc = oz::open_pdf_bytes(oz::read_file(pdf));
  // MuPDF reports errors with longjmp, so the lambda keeps only plain pointers and an int, nothing
  // whose destructor a jump could skip. doc is declared outside and outlives the outline.
  return oz::mu_call([&](fz_context* ctx) noexcept {
    fz_outline* outline = fz_load_outline(ctx, &doc->super);
    int count = outline_entries(ctx, outline);
    fz_drop_outline(ctx, outline);
    return count;
  });
}

void line(const std::string& what, double ours, double theirs, const char* peer) {
  std::printf("%-34s ours %8.0f ms   %-30s %8.0f ms   ratio %5.2f\n", what.c_str(), ours, peer, theirs, ours / theirs);
}

}  // namespace

int main() {
  const std::string docs = "/usr/share/doc/texlive-doc/";
  Paths manuals;
  for (const char* name : {"latex/koma-script/scrguide-en.pdf", "luatex/base/luatex.pdf",
                           "texlive/texlive-en/texlive-en.pdf", "latex/koma-script/scrguide-de.pdf"})
    if (fs::exists(docs + name)) manuals.push_back(docs + name);
  // Joining needs at least two files. The exit code is 0, so a machine without the manuals doesn't
  // count as a failure.
  if (manuals.size() < 2) {
    std::puts("needs Debian's TeX Live manuals (texlive-doc packages)");
    return 0;
  }
  oz::test::TempDir dir("bench");
  const int runs = 3;

  for (const fs::path& manual : manuals) {
    // Both paths are reused for every manual, so the sizes must be printed before the next pass
    // replaces the files.
    fs::path ours_out = dir / "ours", qpdf_out = dir / "qpdf.pdf";
    double ours = oz::bench::median_ms(runs, [&] {
      fs::remove_all(ours_out);
      oz::pdf_compress({manual}, {{"outdir", ours_out.string()}}, quiet);
    });
    double qpdf = oz::bench::median_ms(runs, [&] {
      oz::bench::run({"qpdf", "--compress-streams=y", "--object-streams=generate", manual.string(), qpdf_out.string()});
    });
    line("smaller " + manual.filename().string(), ours, qpdf, "qpdf object streams");
    // This rebuilds the name our tool gives its result: scrguide-en.pdf becomes
    // scrguide-en_small.pdf. If the two disagreed, mb would throw.
    fs::path ours_pdf = ours_out / (manual.stem().string() + "_small.pdf");
    std::printf("  sizes: source %.2f MB, ours %.2f MB, qpdf %.2f MB, ratio to qpdf %.3f\n", mb(manual), mb(ours_pdf),
                mb(qpdf_out), mb(ours_pdf) / mb(qpdf_out));
  }

  fs::path ours_out = dir / "merged", qpdf_out = dir / "qpdf_merged.pdf", gs_out = dir / "gs_merged.pdf";
  double ours = oz::bench::median_ms(runs, [&] {
    fs::remove_all(ours_out);
    oz::pdf_merge(manuals, {{"outdir", ours_out.string()}, {"name", "all"}}, quiet);
  });
  std::vector<std::string> qpdf_args = {"qpdf", "--empty", "--pages"};
  std::vector<std::string> gs_args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                      "-sOutputFile=" + gs_out.string()};
  // Both command lines take the manuals in the order pdf_merge gets them, so all three join the
  // same sequence.
  for (const auto& m : manuals) {
    qpdf_args.push_back(m.string());
    gs_args.push_back(m.string());
  }
  qpdf_args.insert(qpdf_args.end(), {"--", qpdf_out.string()});
  double qpdf = oz::bench::median_ms(runs, [&] { oz::bench::run(qpdf_args); });
  // Ghostscript runs once, so its figure is a single reading and not a median of three like the
  // others.
  double gs = oz::bench::median_ms(1, [&] { oz::bench::run(gs_args); });
  line("combine " + std::to_string(manuals.size()) + " manuals", ours, qpdf, "qpdf --empty --pages");
  line("combine " + std::to_string(manuals.size()) + " manuals", ours, gs, "gs pdfwrite");
  int source_marks = 0;
  for (const auto& m : manuals) source_marks += bookmarks(m);
  std::printf("  bookmarks: sources %d, ours %d (with one per file), qpdf %d, gs %d\n", source_marks,
              bookmarks(ours_out / "all.pdf"), bookmarks(qpdf_out), bookmarks(gs_out));
  std::printf("  sizes: ours %.2f MB, qpdf %.2f MB, gs %.2f MB\n", mb(ours_out / "all.pdf"), mb(qpdf_out), mb(gs_out));
  return 0;
}
