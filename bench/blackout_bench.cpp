// Black out: a word selection on a 20-megapixel scan with an invisible OCR layer, and an area
// on a dense vector map, each opened, blacked out and saved, against MuPDF's own redaction
// (mutool run, applyRedactions) of the same page in the same run. Not run by CI.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <vips/vips8>

#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "document/pictures/image_open.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

// The page is 600 x 800; the area in display points and in PDF user space for the script.
double ours(const fs::path& in, const fs::path& out, oz::Record geom) {
  return median_ms(3, [&] {
    auto bridge = oz::make_bridge();
    call(*bridge, "open_file", oz::Record::array({in.string()}));
    call(*bridge, "annotate", oz::Record::array({0, "redact", geom, oz::Record::object()}));
    call(*bridge, "save_as", oz::Record::array({out.string()}));
  });
}

double theirs(const fs::path& dir, const fs::path& in, const fs::path& out, double x0, double y0, double x1, double y1) {
  fs::path script = dir / "redact.js";
  char body[512];
  std::snprintf(body, sizeof body,
                "var doc = new PDFDocument(scriptArgs[0]); var page = doc.loadPage(0);\n"
                "var a = page.createAnnotation('Redact'); a.setRect([%g, %g, %g, %g]); a.update();\n"
                "page.applyRedactions(); doc.save(scriptArgs[1], 'garbage');\n",
                x0, y0, x1, y1);
  oz::test::write_bytes(script, body);
  return median_ms(3, [&] { run({"mutool", "run", script.string(), in.string(), out.string()}); });
}

void scan(const fs::path& dir) {
  oz::ensure_vips();
  fs::path jpeg = dir / "scan.jpg", page = dir / "scan.txt", in = dir / "scan.pdf";
  vips::VImage noise = vips::VImage::gaussnoise(5000, 4000, vips::VImage::option()->set("sigma", 30)->set("mean", 200)->set("seed", 7));
  noise.cast(VIPS_FORMAT_UCHAR).write_to_file(jpeg.c_str());
  std::string content = "%%MediaBox 0 0 600 800\n%%Font F1 Helvetica\n%%Image Im0 " + jpeg.string() +
                        "\nq 600 0 0 800 0 0 cm /Im0 Do Q\nBT 3 Tr /F1 10 Tf 12 TL 40 760 Td\n";
  for (int line = 0; line < 60; ++line) content += "(Scanned words on line " + std::to_string(line) + " of the page) '\n";
  content += "ET\n";
  oz::test::write_bytes(page, content);
  run({"mutool", "create", "-o", in.string(), page.string()});
  // Line 10's words: baseline at 760 - 12 * 11 in user space, 172 from the top.
  double a = ours(in, dir / "ours_scan.pdf", {{"rects", {{40, 163, 200, 175}}}, {"text", true}});
  double b = theirs(dir, in, dir / "theirs_scan.pdf", 40, 625, 200, 637);
  row("word blackout, 20 MP scan + OCR", a, b, "mutool run applyRedactions");
}

void vector_map(const fs::path& dir) {
  fs::path page = dir / "map.txt", in = dir / "map.pdf";
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(0, 600), y(0, 800), step(-8, 8);
  std::string content = "%%MediaBox 0 0 600 800\n0.2 w\n";
  char line[96];
  for (int k = 0; k < 60000; ++k) {
    double x0 = x(random), y0 = y(random);
    std::snprintf(line, sizeof line, "%.2f %.2f m %.2f %.2f l %.2f %.2f l S\n", x0, y0, x0 + step(random), y0 + step(random),
                  x0 + step(random), y0 + step(random));
    content += line;
  }
  oz::test::write_bytes(page, content);
  run({"mutool", "create", "-o", in.string(), page.string()});
  double a = ours(in, dir / "ours_map.pdf", {{"rect", {200, 300, 400, 500}}});
  double b = theirs(dir, in, dir / "theirs_map.pdf", 200, 300, 400, 500);
  row("area blackout, 60k-path map", a, b, "mutool run applyRedactions (keeps the paths)");
}

}  // namespace

// With "scan" or "map", only that case runs (for a profiler).
int main(int argc, char** argv) {
  std::string only = argc > 1 ? argv[1] : "";
  oz::test::TempDir dir("blackoutbench");
  if (only != "map") scan(dir.path());
  if (only != "scan") vector_map(dir.path());
  std::printf("peak memory: %.0f MB\n", double(peak_rss_kb()) / 1024);
}
