// Times the PDF and picture tools against the programs people use for the same jobs, in
// the same run on the same files: pdf_compress against Ghostscript's /ebook, pdf_merge
// against qpdf --pages, images_to_pdf against img2pdf, image_convert to 1600 px against
// vipsthumbnail. Not run by CI.
#include <vips/vips8>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "tests/support/temp_dir.h"
#include "document/pictures/image_open.h"
#include "tools/pdf/pdf_compress.h"
#include "tools/pdf/pdf_merge.h"
#include "tools/picture/image_convert.h"
#include "tools/picture/images_to_pdf.h"

namespace {

namespace fs = std::filesystem;
using oz::Paths;

// Three sets of made-up inputs (scans, photos and PDFs) are written to one temporary folder, and
// four jobs are then timed on them, each as a library call in this process and as another
// program's command line. The scan PDF that is compressed first is itself the output of
// images_to_pdf, so that tool has to work before any timing starts. ensure_vips runs ahead of the
// generators because they draw with libvips. The sizes printed after a job are read from the files
// its last run left. The empty function below is the message callback handed to our tools.
void quiet(const std::string&) {}

// Distinct photos: windows of one large noisy picture, so no two files share their bytes.
Paths make_photos(const fs::path& folder, int count, int w, int h) {
  fs::create_directories(folder);
  // The picture is count * 8 pixels wider than one photo, leaving room for every window. With 100
  // photos of 4032 pixels it is 4832 wide, and the last window runs from 792 to 4824.
  vips::VImage zone = vips::VImage::zone(w + count * 8, h) * 90 + 128;
  vips::VImage noise = vips::VImage::gaussnoise(w + count * 8, h, vips::VImage::option()->set("sigma", 14.0)->set("seed", 4));
  vips::VImage wide = vips::VImage::bandjoin({zone + noise, zone - noise * 0.5, noise + 110}).cast(VIPS_FORMAT_UCHAR);
  // libvips evaluates lazily, so copy_memory computes the pixels once here; without it each crop
  // below would work out the noise again.
  wide = wide.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)).copy_memory();
  Paths photos;
  for (int i = 0; i < count; ++i) {
    fs::path file = folder / ("IMG_" + std::to_string(1000 + i) + ".jpg");
    wide.crop(i * 8, 0, w, h).jpegsave(file.c_str(), vips::VImage::option()->set("Q", 88));
    photos.push_back(file);
  }
  return photos;
}

// A scanned page: grey paper, lines of dark marks like text, the scanner's noise.
Paths make_scans(const fs::path& folder, int count) {
  fs::create_directories(folder);
  const int w = 1654, h = 2339;  // A4 at 200 dpi
  vips::VImage noise = vips::VImage::gaussnoise(w, h + count * 4, vips::VImage::option()->set("sigma", 8.0)->set("seed", 5));
  // Band 1 of xyz is the row and band 0 the column. Rows 0 to 13 of every 40 and columns 0 to 14
  // of every 23 are marked, and their overlap gives blocks 15 wide and 14 high, like words on
  // lines.
  vips::VImage rows = (vips::VImage::xyz(w, h + count * 4)[1] % 40) < 14;
  vips::VImage marks = rows & ((vips::VImage::xyz(w, h + count * 4)[0] % 23) < 15);
  vips::VImage page = (marks.ifthenelse(40, 236) + noise).cast(VIPS_FORMAT_UCHAR).copy_memory();
  Paths scans;
  for (int i = 0; i < count; ++i) {
    fs::path file = folder / ("scan" + std::to_string(i) + ".jpg");
    // Each scan starts 4 rows below the one before. For 100 scans the tall page has 2739 rows, and
    // the last crop takes rows 396 to 2734.
    page.crop(0, i * 4, w, h).jpegsave(file.c_str(), vips::VImage::option()->set("Q", 85));
    scans.push_back(file);
  }
  return scans;
}

// Ten pages from Ghostscript per PDF, each file its own words.
Paths make_pdfs(const fs::path& folder, int count) {
  fs::create_directories(folder);
  Paths pdfs;
  for (int i = 0; i < count; ++i) {
    std::string ps = "%!PS\n/Helvetica findfont 11 scalefont setfont\n";
    for (int page = 1; page <= 10; ++page) {
      // Baselines go down by 13 points from 760, so the fiftieth line sits at 760 - 49 * 13 = 123,
      // still on the page. The font set once at the top stays in force, as showpage doesn't reset
      // it.
      for (int line = 0; line < 50; ++line)
        ps += "72 " + std::to_string(760 - line * 13) + " moveto (Report " + std::to_string(i) + ", page " +
              std::to_string(page) + ", line " + std::to_string(line) + ": figures and words.) show\n";
      ps += "showpage\n";
    }
    fs::path source = folder / ("r" + std::to_string(i) + ".ps"), pdf = folder / ("r" + std::to_string(i) + ".pdf");
    oz::test::write_bytes(source, ps);
    oz::bench::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf.string(),
                    source.string()});
    pdfs.push_back(pdf);
  }
  return pdfs;
}

// A ratio below 1 means ours was faster: 500 ms against 1000 ms prints 0.50.
void line(const char* what, double ours, double theirs, const char* peer) {
  std::printf("%-38s ours %8.0f ms   %-36s %8.0f ms   ratio %5.2f\n", what, ours, peer, theirs, ours / theirs);
}

// The files follow the given options in their own order. Taking argv by value lets callers pass a
// literal list and add closing arguments to the result.
std::vector<std::string> with(std::vector<std::string> argv, const Paths& files) {
  for (const auto& f : files) argv.push_back(f.string());
  return argv;
}

// Megabytes here are 10^6 bytes. file_size throws when the file is missing, so a tool that wrote
// no output ends the program here instead of printing a false size.
double mb(const fs::path& file) { return double(fs::file_size(file)) / 1e6; }

}  // namespace

int main() {
  oz::ensure_vips();
  oz::test::TempDir dir("bench");
  std::puts("making the files ...");
  Paths scans = make_scans(dir / "scans", 100);
  Paths photos = make_photos(dir / "photos", 100, 4032, 3024);
  Paths pdfs = make_pdfs(dir / "pdfs", 100);
  fs::path scan_pdf = oz::images_to_pdf(scans, {{"name", "scan"}, {"outdir", dir.path().string()}}, quiet).at(0);
  const int runs = 3;

  double ours = oz::bench::median_ms(runs, [&] {
    // Each run starts without the previous output. The deletion falls inside the timing and so
    // counts towards our figure.
    fs::remove_all(dir / "c");
    oz::pdf_compress({scan_pdf}, {{"outdir", (dir / "c").string()}}, quiet);
  });
  double gs = oz::bench::median_ms(runs, [&] {
    oz::bench::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook",
                    "-sOutputFile=" + (dir / "gs.pdf").string(), scan_pdf.string()});
  });
  line("pdf_compress, 100-page scan", ours, gs, "gs pdfwrite /ebook");
  std::printf("  sizes: source %.1f MB, ours %.1f MB, gs %.1f MB\n", mb(scan_pdf), mb(dir / "c" / "scan_small.pdf"),
              mb(dir / "gs.pdf"));

  ours = oz::bench::median_ms(runs, [&] {
    fs::remove_all(dir / "m");
    oz::pdf_merge(pdfs, {{"outdir", (dir / "m").string()}}, quiet);
  });
  double qpdf = oz::bench::median_ms(runs, [&] {
    std::vector<std::string> argv = with({"qpdf", "--empty", "--pages"}, pdfs);
    // The "--" closes qpdf's list of inputs; without it the output name would be read as one more
    // file to merge.
    argv.push_back("--");
    argv.push_back((dir / "qpdf.pdf").string());
    oz::bench::run(argv);
  });
  line("pdf_merge, 100 PDFs of 10 pages", ours, qpdf, "qpdf --empty --pages");
  std::printf("  sizes: ours %.1f MB, qpdf %.1f MB\n", mb(dir / "m" / "merged.pdf"), mb(dir / "qpdf.pdf"));

  ours = oz::bench::median_ms(runs, [&] {
    fs::remove_all(dir / "p");
    oz::images_to_pdf(photos, {{"outdir", (dir / "p").string()}}, quiet);
  });
  double img2pdf = oz::bench::median_ms(runs, [&] {
    oz::bench::run(with({"img2pdf", "-o", (dir / "img2pdf.pdf").string()}, photos));
  });
  line("images_to_pdf, 100 photos of 12 MP", ours, img2pdf, "img2pdf");

  // Naming the 100 photos twice gives 200 conversions without making more files.
  Paths twice = photos;
  twice.insert(twice.end(), photos.begin(), photos.end());
  ours = oz::bench::median_ms(runs, [&] {
    fs::remove_all(dir / "t");
    oz::image_convert(twice, {{"format", "JPG"}, {"max_px", 1600}, {"outdir", (dir / "t").string()}}, quiet);
  });
  double vips = oz::bench::median_ms(runs, [&] {
    fs::remove_all(dir / "v");
    // vipsthumbnail doesn't create its output folder, so it has to be made again after the
    // deletion.
    fs::create_directories(dir / "v");
    // The size is a bounding box, so a 4032 x 3024 photo becomes 1600 x 1200; %s stands for the
    // source's name without its extension.
    oz::bench::run(with({"vipsthumbnail", "-s", "1600", "-o", (dir / "v").string() + "/%s.jpg[Q=85,optimize_coding]"},
                        twice));
  });
  line("image_convert, 200 photos to 1600 px", ours, vips, "vipsthumbnail -s 1600");
  return 0;
}
