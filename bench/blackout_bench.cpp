// Black out: a word selection on a 20-megapixel scan with an invisible OCR layer, an area on a
// dense vector map, and every "the" of a 99-page pdfTeX manual (TeX Live's amsmath.pdf), each
// opened, blacked out and saved, against MuPDF's own redaction (mutool run, applyRedactions) of
// the same pages in the same run. Not run by CI.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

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
  // The bridge is made inside the timed work, so a run starts with no open document and its time
  // covers opening, blacking out and saving together. The 0 is the page index: both pictures have
  // a single page.
  return median_ms(3, [&] {
    auto bridge = oz::make_bridge();
    call(*bridge, "open_file", oz::Record::array({in.string()}));
    call(*bridge, "annotate", oz::Record::array({0, "redact", geom, oz::Record::object()}));
    call(*bridge, "save_as", oz::Record::array({out.string()}));
  });
}

// Takes corners in PDF user space, with y running up from the bottom, unlike the display
// rectangles given to our own call. The script is written once, before timing starts, and touches
// page 0 alone.
double theirs(const fs::path& dir, const fs::path& in, const fs::path& out, double x0, double y0, double x1, double y1) {
  fs::path script = dir / "redact.js";
  char body[512];
  std::snprintf(body, sizeof body,
                "var doc = new PDFDocument(scriptArgs[0]); var page = doc.loadPage(0);\n"
                "var a = page.createAnnotation('Redact'); a.setRect([%g, %g, %g, %g]); a.update();\n"
                "page.applyRedactions(); doc.save(scriptArgs[1], 'garbage');\n",
                x0, y0, x1, y1);
  oz::test::write_bytes(script, body);
  // The time includes starting the mutool process, while our calls run inside this one.
  return median_ms(3, [&] { run({"mutool", "run", script.string(), in.string(), out.string()}); });
}

void scan(const fs::path& dir) {
  oz::ensure_vips();
  fs::path jpeg = dir / "scan.jpg", page = dir / "scan.txt", in = dir / "scan.pdf";
  // 5000 x 4000 gives the 20 megapixels, and the fixed seed keeps the picture the same from run to
  // run. The cast below clips noise outside 0 to 255.
  vips::VImage noise = vips::VImage::gaussnoise(5000, 4000, vips::VImage::option()->set("sigma", 30)->set("mean", 200)->set("seed", 7));
  noise.cast(VIPS_FORMAT_UCHAR).write_to_file(jpeg.c_str());
  // The lines starting with %% are resource directives for mutool create. The image is stretched
  // over the whole page, and 3 Tr makes the text drawn after it invisible, as an OCR layer is.
  std::string content = "%%MediaBox 0 0 600 800\n%%Font F1 Helvetica\n%%Image Im0 " + jpeg.string() +
                        "\nq 600 0 0 800 0 0 cm /Im0 Do Q\nBT 3 Tr /F1 10 Tf 12 TL 40 760 Td\n";
  for (int line = 0; line < 60; ++line) content += "(Scanned words on line " + std::to_string(line) + " of the page) '\n";
  content += "ET\n";
  oz::test::write_bytes(page, content);
  run({"mutool", "create", "-o", in.string(), page.string()});
  // Line 10's words: baseline at 760 - 12 * 11 in user space, 172 from the top.
  double a = ours(in, dir / "ours_scan.pdf", {{"rects", {{40, 163, 200, 175}}}, {"text", true}});
  // The same area with y flipped on the 800-point page: display 163 to 175 becomes 800 - 175 = 625
  // to 800 - 163 = 637.
  double b = theirs(dir, in, dir / "theirs_scan.pdf", 40, 625, 200, 637);
  row("word blackout, 20 MP scan + OCR", a, b, "mutool run applyRedactions");
}

void vector_map(const fs::path& dir) {
  fs::path page = dir / "map.txt", in = dir / "map.pdf";
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(0, 600), y(0, 800), step(-8, 8);
  std::string content = "%%MediaBox 0 0 600 800\n0.2 w\n";
  char line[96];
  // Each pass strokes a path of its own, so the page holds 60,000 separate paths rather than one
  // long one. Both later points are offsets of up to 8 from the first, not from each other.
  for (int k = 0; k < 60000; ++k) {
    double x0 = x(random), y0 = y(random);
    std::snprintf(line, sizeof line, "%.2f %.2f m %.2f %.2f l %.2f %.2f l S\n", x0, y0, x0 + step(random), y0 + step(random),
                  x0 + step(random), y0 + step(random));
    content += line;
  }
  oz::test::write_bytes(page, content);
  run({"mutool", "create", "-o", in.string(), page.string()});
  // One "rect" and no "text" flag: this is the area form of the blackout, where the scan case
  // sends a word selection.
  double a = ours(in, dir / "ours_map.pdf", {{"rect", {200, 300, 400, 500}}});
  // Flipping y leaves these numbers unchanged, since 800 - 500 = 300 and 800 - 300 = 500.
  double b = theirs(dir, in, dir / "theirs_map.pdf", 200, 300, 400, 500);
  row("area blackout, 60k-path map", a, b, "mutool run applyRedactions (keeps the paths)");
}

// Where Debian's texlive-latex-base-doc puts it, plain or gzipped.
std::optional<fs::path> manual_pdf(const fs::path& dir) {
  fs::path plain = "/usr/share/doc/texlive-doc/latex/amsmath/amsmath.pdf";
  if (fs::exists(plain)) return plain;
  fs::path packed = plain.string() + ".gz", copy = dir / "amsmath.pdf";
  if (!fs::exists(packed)) return std::nullopt;
  // The shell is there for the redirection; the unpacked copy goes to the temporary directory,
  // beside the results.
  run({"sh", "-c", "gzip -dc '" + packed.string() + "' > '" + copy.string() + "'"});
  return copy;
}

// Both in milliseconds. Each is a median of its own, so the two may come from different runs.
struct Took {
  double wall, cpu;
};

// User plus system time used so far, so a caller needs the difference of two readings.
// RUSAGE_CHILDREN counts only children that have ended and been waited for.
double cpu_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto ms = [](timeval t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Medians of wall time and of processor time (this process's, or its children's: mutool's),
// the second steadier on a busy machine.
Took medians(int runs, int who, const std::function<void()>& work) {
  std::vector<double> cpu;
  double wall = median_ms(runs, [&] {
    double start = cpu_ms(who);
    work();
    cpu.push_back(cpu_ms(who) - start);
  });
  std::sort(cpu.begin(), cpu.end());
  // The middle of the sorted list: with 5 runs, index 2, the third smallest. An even count would
  // give the upper of the two middle values, and an empty list has no valid index.
  return {wall, cpu[cpu.size() / 2]};
}

// The page's search: every hit, then one blackout a page over that page's hits.
Took ours_everywhere(const fs::path& in, const fs::path& out, const std::string& word, size_t& hits) {
  return medians(5, RUSAGE_SELF, [&] {
    auto bridge = oz::make_bridge();
    call(*bridge, "open_file", oz::Record::array({in.string()}));
    oz::Record found = call(*bridge, "search", oz::Record::array({word}))["hits"];
    std::map<int, oz::Record> by_page;
    for (const oz::Record& hit : found) {
      // The empty array is inserted only at a page's first hit; later hits get the existing entry.
      // Two hits on one page with one and two rectangles thus end as three rectangles in a single
      // annotate call.
      auto [at, fresh] = by_page.try_emplace(hit["page"].get<int>(), oz::Record::array());
      for (const oz::Record& r : hit["rects"]) at->second.push_back(r);
    }
    for (auto& [page, rects] : by_page)
      call(*bridge, "annotate", oz::Record::array({page, "redact", {{"rects", rects}, {"text", true}}, oz::Record::object()}));
    call(*bridge, "save_as", oz::Record::array({out.string()}));
    // Overwritten by each run, so the caller sees the last run's count.
    hits = found.size();
  });
}

// Marks all hits of a page before applying them once, to match our single blackout a page. The
// word travels as a script argument, so the script text needs no quoting of it.
Took theirs_everywhere(const fs::path& dir, const fs::path& in, const fs::path& out, const std::string& word) {
  fs::path script = dir / "redact_all.js";
  oz::test::write_bytes(script,
                        "var doc = new PDFDocument(scriptArgs[0]); var n = doc.countPages();\n"
                        "for (var i = 0; i < n; ++i) {\n"
                        "  var page = doc.loadPage(i); var hits = page.search(scriptArgs[2]);\n"
                        "  for (var k = 0; k < hits.length; ++k) {\n"
                        "    var a = page.createAnnotation('Redact'); a.setQuadPoints(hits[k]); a.update();\n"
                        "  }\n"
                        "  page.applyRedactions();\n"
                        "}\n"
                        "doc.save(scriptArgs[1], 'garbage');\n");
  // The work happens in mutool, so processor time is read from the children; this process's own
  // would show almost none of it.
  return medians(5, RUSAGE_CHILDREN, [&] { run({"mutool", "run", script.string(), in.string(), out.string(), word}); });
}

// Gives an empty string if the pipe can't be opened. The command's exit status is dropped, so
// callers judge by the text alone.
std::string output_of(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    pclose(pipe);
  }
  return text;
}

// What pdftotext still finds of the word and how many words it reads, and qpdf's verdict.
std::string reading(const fs::path& file, const std::string& word) {
  std::string text = "pdftotext '" + file.string() + "' - | ";
  // grep -o prints each match on its own line, so wc -l counts matches, not lines of text. Case is
  // ignored and longer words count too: "other" adds one to the count for "the".
  std::string left = output_of(text + "grep -oi '" + word + "' | wc -l"), words = output_of(text + "wc -w");
  // qpdf exits with a nonzero status for warnings as well as errors, so either one reads as
  // faulty.
  std::string check = output_of("qpdf --check '" + file.string() + "' >/dev/null 2>&1 && echo clean || echo faulty");
  auto line = [](std::string s) { return s.substr(0, s.find('\n')); };
  return line(left) + " \"" + word + "\" left, " + line(words) + " words, qpdf " + line(check);
}

void manual(const fs::path& dir) {
  std::optional<fs::path> in = manual_pdf(dir);
  if (!in) {
    std::printf("every \"the\", 99-page manual: skipped (install texlive-latex-base-doc for amsmath.pdf)\n");
    return;
  }
  size_t hits = 0;
  fs::path mine = dir / "ours_manual.pdf", peer = dir / "theirs_manual.pdf";
  Took a = ours_everywhere(*in, mine, "the", hits);
  Took b = theirs_everywhere(dir, *in, peer, "the");
  row("every \"the\", 99-page manual", a.wall, b.wall, "mutool run search + Redact + applyRedactions");
  // Below 1 means ours used less processor time.
  std::printf("  processor time: ours %.1f ms, mutool %.1f ms, ratio %.2f\n", a.cpu, b.cpu, a.cpu / b.cpu);
  std::printf("  %zu hits; saved %.0f KB, mutool's %.0f KB\n", hits, double(fs::file_size(mine)) / 1024,
              double(fs::file_size(peer)) / 1024);
  // The readings run after the timing, so they don't weigh on it. The one of the untouched manual
  // gives the scale for the other two: how many matches and words there were to begin with.
  std::printf("  ours: %s; mutool's: %s; before: %s\n", reading(mine, "the").c_str(), reading(peer, "the").c_str(),
              reading(*in, "the").c_str());
}

}  // namespace

// With "scan", "map" or "manual", only that case runs (for a profiler).
int main(int argc, char** argv) {
  std::string only = argc > 1 ? argv[1] : "";
  oz::test::TempDir dir("blackoutbench");
  if (only.empty() || only == "scan") scan(dir.path());
  if (only.empty() || only == "map") vector_map(dir.path());
  if (only.empty() || only == "manual") manual(dir.path());
  // One peak for the whole process, so after a full run it belongs to the hungriest case; name a
  // case to see its own.
  std::printf("peak memory: %.0f MB\n", double(peak_rss_kb()) / 1024);
}
