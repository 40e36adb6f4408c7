// "Make smaller", combine and split against the programs people use for the same jobs, in
// the same run on the same files: 100-page scans made with Ghostscript (one-bit pages stored
// with Flate, which nothing can shrink, against qpdf's rewrite; grey JPEG pages against
// Ghostscript's /ebook), a pdfTeX manual without pictures (against qpdf's rewrite), 100 of
// Debian's TeX Live manuals joined (qpdf --pages, pdfunite), and two manuals split into pages
// (qpdf --split-pages). Each ratio is the median of paired runs.
// Not run by CI.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "base/files.h"
#include "tests/support/fixture_cache.h"
#include "tests/support/temp_dir.h"
#include "tools/pdf/pdf_compress.h"
#include "tools/pdf/pdf_merge.h"
#include "tools/pdf/pdf_split.h"

namespace {

namespace fs = std::filesystem;
using oz::Paths;

void quiet(const std::string&) {}

// Decimal megabytes. file_size throws on a missing file, so sizes are asked for after the runs
// that write the files.
double mb(const fs::path& file) { return double(fs::file_size(file)) / 1e6; }

void line(const std::string& what, const oz::bench::Paired& p, const char* peer) {
  std::printf("%-36s ours %8.0f ms   %-34s %8.0f ms   ratio %5.2f\n", what.c_str(), p.ours_ms, peer, p.theirs_ms,
              p.ratio);
}

// A 64-bit xorshift generator giving the upper half of its state. The state must not start at 0,
// which the shifts and XORs would leave at 0 for ever; a fixed start gives the same pixels each
// time.
struct Noise {
  std::uint64_t state;
  unsigned next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return unsigned(state >> 32);
  }
};

// Size in pixels and bits per pixel of one page. The code knows two depths: 1, packed eight pixels
// to a byte, and otherwise one byte per pixel.
struct ScanKind {
  const char* name;
  int w, h, bits;
  const char* params;  // pdfwrite's settings for the pictures
};

// Lines of dark marks like text on paper, with the scanner's noise; 100 pages read as windows
// a few rows apart of one taller picture, so no two pages share their bytes.
std::string scan_pixels(const ScanKind& kind) {
  // Page i starts 4 * i rows down, so the last of the 100 begins at row 396 and ends 4 rows short
  // of the picture's end.
  int rows = kind.h + 400;
  // One-bit rows are padded to whole bytes, as PostScript's image expects: 1654 pixels take 207
  // bytes. scan_program works out the same stride for its file offsets, so the two must change
  // together.
  size_t stride = kind.bits == 1 ? size_t(kind.w + 7) / 8 : size_t(kind.w);
  std::string pixels(stride * rows, '\0');
  Noise noise{0x9E3779B97F4A7C15ull};
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < kind.w; ++x) {
      int line = kind.bits == 1 ? 40 : 50, letter = kind.bits == 1 ? 23 : 28;
      // Marks fill 16 of 40 rows and 15 of 23 columns in one-bit scans, 20 of 50 and 18 of 28 in
      // grey ones. The sum modulo 7 leaves every seventh cell blank, shifted by one on each line,
      // like gaps between words.
      bool mark = (y % line) < line * 2 / 5 && (x % letter) < letter * 2 / 3 && ((x / letter + y / line) % 7) != 0;
      if (kind.bits == 1) {
        // Comparing with != flips about one pixel in 97: a speck on the paper or a hole in a mark.
        bool black = mark != (noise.next() % 97 == 0);
        if (black) pixels[y * stride + x / 8] |= char(0x80 >> (x % 8));  // 1 is white in DeviceGray
      } else {
        int v = (mark ? 40 : 236) + int(noise.next() % 9) - 4;
        pixels[y * stride + x] = char(std::clamp(v, 0, 255));
      }
    }
  }
  // Black was set as 1 above; turning every byte over at the end makes it 0 and sets the padding
  // bits, which no pixel uses.
  if (kind.bits == 1)
    for (char& c : pixels) c = char(~c);
  return pixels;
}

// The pixel file is opened once, and each page seeks to i * 4 * stride, 828 bytes further per page
// for the one-bit scan, and reads h rows from there. The matrix with -h puts the first row at the
// top. The path stands in a PostScript string, so it must hold no backslash or unbalanced
// parenthesis.
std::string scan_program(const ScanKind& kind, const fs::path& raw) {
  std::string w = std::to_string(kind.w), h = std::to_string(kind.h), stride =
      std::to_string(kind.bits == 1 ? (kind.w + 7) / 8 : kind.w);
  return "%!PS\n<< /PageSize [595.28 841.89] >> setpagedevice\n/f (" + raw.string() + ") (r) file def\n"
         "0 1 99 { /i exch def f i 4 mul " + stride + " mul setfileposition gsave 595.28 841.89 scale " + w + " " + h +
         " " + std::to_string(kind.bits) + " [" + w + " 0 0 " + h + " neg 0 " + h +
         "] f image grestore showpage } for\n";
}

fs::path gs_scan(const ScanKind& kind) {
  // Names everything that shapes the scan except the code itself, so "v2" has to change when
  // scan_pixels or scan_program does; otherwise a fixture kept from before would still match.
  std::string source = std::string("scan v2 ") + kind.name + " " + std::to_string(kind.w) + "x" +
                       std::to_string(kind.h) + "x" + std::to_string(kind.bits) + " " + kind.params;
  return oz::test::cached_fixture("gs", source, ".pdf", [&](const fs::path& work) -> fs::path {
    fs::path raw = work / "pixels.raw", ps = work / "scan.ps", pdf = work / "scan.pdf";
    oz::test::write_bytes(raw, scan_pixels(kind));
    oz::test::write_bytes(ps, scan_program(kind, raw));
    // With -dSAFER the page program may not open pixels.raw by itself, so its folder is permitted;
    // the closing slash covers the files in it. The -c settings run before the page program.
    oz::bench::run({"gs", "-q", "-dSAFER", "--permit-file-read=" + work.string() + "/", "-dBATCH", "-dNOPAUSE",
                    "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf.string(), "-c", kind.params, "-f", ps.string()});
    return fs::exists(pdf) ? pdf : fs::path();
  });
}

void smaller_scans(const fs::path& dir, int runs) {
  // A4 at 200 dpi: 595.28 / 72 * 200 is about 1654 pixels. Downsampling is off so that the pixels
  // are stored as made.
  const ScanKind mono{"mono", 1654, 2339, 1,
                      "<< /DownsampleMonoImages false /EncodeMonoImages true /MonoImageFilter /FlateEncode >> "
                      "setdistillerparams"};
  // A4 at 300 dpi. Automatic filter choice is off, or pdfwrite could pick another filter than the
  // JPEG one given here.
  const ScanKind grey{"grey", 2480, 3508, 8,
                      "<< /DownsampleGrayImages false /AutoFilterGrayImages false /GrayImageFilter /DCTEncode "
                      "/GrayImageDict << /QFactor 0.9 /Blend 1 /HSamples [1 1 1 1] /VSamples [1 1 1 1] >> >> "
                      "setdistillerparams"};
  for (const ScanKind* kind : {&mono, &grey}) {
    fs::path scan = gs_scan(*kind);
    if (scan.empty()) {
      std::printf("Ghostscript made no %s scan\n", kind->name);
      continue;
    }
    fs::path out = dir / "small", ours_pdf = out / (scan.stem().string() + "_small.pdf");
    fs::path qpdf_pdf = dir / "qpdf.pdf", gs_pdf = dir / "gs.pdf";
    auto ours = [&] {
      // Emptied before each run, so that no run meets an earlier output.
      fs::remove_all(out);
      oz::pdf_compress({scan}, {{"outdir", out.string()}}, quiet);
    };
    auto qpdf = [&] {
      oz::bench::run({"qpdf", "--object-streams=generate", "--compress-streams=y", scan.string(), qpdf_pdf.string()});
    };
    auto gs = [&] {
      oz::bench::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook",
                      "-sOutputFile=" + gs_pdf.string(), scan.string()});
    };
    std::string what = std::string("smaller, 100-page ") + kind->name + " scan";
    line(what, oz::bench::median_pairs(runs, ours, qpdf), "qpdf --object-streams=generate");
    line(what, oz::bench::median_pairs(runs, ours, gs), "gs pdfwrite /ebook");
    std::printf("  sizes: source %.2f MB, ours %.2f MB, qpdf %.2f MB, gs %.2f MB\n", mb(scan), mb(ours_pdf),
                mb(qpdf_pdf), mb(gs_pdf));
  }
}

// A text manual has no picture that can shrink: all that is left to do is qpdf's rewrite.
void smaller_manual(const fs::path& dir, int runs) {
  fs::path manual = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf";
  if (!fs::exists(manual)) {
    std::puts("needs Debian's source2e.pdf (texlive-latex-base-doc)");
    return;
  }
  fs::path out = dir / "small", ours_pdf = out / "source2e_small.pdf", qpdf_pdf = dir / "qpdf.pdf";
  auto ours = [&] {
    fs::remove_all(out);
    oz::pdf_compress({manual}, {{"outdir", out.string()}}, quiet);
  };
  auto qpdf = [&] {
    oz::bench::run({"qpdf", "--object-streams=generate", "--compress-streams=y", manual.string(), qpdf_pdf.string()});
  };
  line("smaller, source2e.pdf", oz::bench::median_pairs(runs, ours, qpdf), "qpdf --object-streams=generate");
  std::printf("  sizes: source %.2f MB, ours %.2f MB, qpdf %.2f MB\n", mb(manual), mb(ours_pdf), mb(qpdf_pdf));
}

Paths texlive_manuals(size_t count) {
  Paths found;
  std::error_code ec;
  // With an error code, a missing folder gives an empty list in place of an exception, and combine
  // then prints what it needs.
  for (auto it = fs::recursive_directory_iterator("/usr/share/doc/texlive-doc", ec);
       it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".pdf") found.push_back(it->path());
  // Directory order is unspecified; sorting before the cut picks the same files on each run over
  // the same installation.
  std::sort(found.begin(), found.end());
  if (found.size() > count) found.resize(count);
  return found;
}

void combine(const fs::path& dir, int runs) {
  Paths manuals = texlive_manuals(100);
  if (manuals.size() < 100) {
    std::puts("needs 100 of Debian's TeX Live manuals (texlive-doc packages)");
    return;
  }
  fs::path out = dir / "joined", qpdf_pdf = dir / "qpdf_joined.pdf", unite_pdf = dir / "unite.pdf";
  auto ours = [&] {
    fs::remove_all(out);
    oz::pdf_merge(manuals, {{"outdir", out.string()}, {"name", "all"}}, quiet);
  };
  // Built once, outside the timed calls. pdfunite takes its output as the last argument; qpdf
  // needs -- to end the page list.
  std::vector<std::string> qpdf_args = {"qpdf", "--empty", "--pages"}, unite_args = {"pdfunite"};
  for (const auto& m : manuals) {
    qpdf_args.push_back(m.string());
    unite_args.push_back(m.string());
  }
  qpdf_args.insert(qpdf_args.end(), {"--", qpdf_pdf.string()});
  unite_args.push_back(unite_pdf.string());
  line("combine 100 manuals", oz::bench::median_pairs(runs, ours, [&] { oz::bench::run(qpdf_args); }),
       "qpdf --empty --pages");
  line("combine 100 manuals", oz::bench::median_pairs(runs, ours, [&] { oz::bench::run(unite_args); }), "pdfunite");
  std::printf("  sizes: ours %.2f MB, qpdf %.2f MB, pdfunite %.2f MB\n", mb(out / "all.pdf"), mb(qpdf_pdf),
              mb(unite_pdf));
}

double folder_mb(const fs::path& folder) {
  double total = 0;
  for (const auto& entry : fs::directory_iterator(folder)) total += mb(entry.path());
  return total;
}

// The 46-page TeX Live guide, and LaTeX's 1,221-page source listing whose pages share fonts.
void split_manuals(const fs::path& dir, int runs) {
  for (const char* name : {"texlive/texlive-en/texlive-en.pdf", "latex/base/source2e.pdf"}) {
    fs::path manual = fs::path("/usr/share/doc/texlive-doc") / name;
    if (!fs::exists(manual)) {
      std::printf("no %s (texlive-doc packages)\n", manual.c_str());
      continue;
    }
    fs::path pages = dir / "pages", qpdf_pages = dir / "qpdf_pages";
    auto split = [&] {
      fs::remove_all(pages);
      oz::pdf_split({manual}, {{"mode", "Every page to its own file"}, {"outdir", pages.string()}}, quiet);
    };
    // qpdf does not make the folder, so it is made again after clearing. It puts the page number
    // into the given name, as in page-0001.pdf.
    auto qpdf_split = [&] {
      fs::remove_all(qpdf_pages);
      fs::create_directories(qpdf_pages);
      oz::bench::run({"qpdf", "--split-pages", manual.string(), (qpdf_pages / "page.pdf").string()});
    };
    line("split " + manual.filename().string(), oz::bench::median_pairs(runs, split, qpdf_split),
         "qpdf --split-pages");
    std::printf("  sizes: ours %.2f MB, qpdf %.2f MB\n", folder_mb(pages), folder_mb(qpdf_pages));
  }
}

}  // namespace

// Optional argument: "smaller", "combine" or "split" for that part alone.
int main(int argc, char** argv) {
  // Line by line even into a pipe or file, where stdout would otherwise hold results back until
  // its buffer fills.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Any other word matches no part, and the program ends with 0 having run nothing.
  std::string only = argc > 1 ? argv[1] : "";
  oz::test::TempDir dir("bench");
  const int runs = 5;
  if (only.empty() || only == "smaller") {
    smaller_scans(dir.path(), runs);
    smaller_manual(dir.path(), runs);
  }
  if (only.empty() || only == "combine") combine(dir.path(), runs);
  if (only.empty() || only == "split") split_manuals(dir.path(), runs);
  return 0;
}
