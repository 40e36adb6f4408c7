// The notes export of a 1,000-page document with 2,000 noted highlights, against reading the
// same pages' characters with mutool draw -F stext; and two 200-page PDFs inserted after page
// 1 and saved, against qpdf --empty --pages. Fixtures are made by mutool. Not run by CI.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

// A page of twelve lines of Helvetica, made `pages` times over by mutool create.
fs::path text_pdf(const fs::path& dir, const std::string& name, int pages) {
  fs::path page = dir / (name + ".txt"), out = dir / (name + ".pdf");
  // The %% lines give mutool create the page size and the font. The ' operator moves down by the
  // 14 pt leading before it shows its text, so the baselines run from 756 down to 770 - 12 x 14 =
  // 602.
  std::string content = "%%MediaBox 0 0 595 842\n%%Font F1 Helvetica\nBT /F1 11 Tf 14 TL 72 770 Td\n";
  for (int line = 0; line < 12; ++line)
    content += "(Line " + std::to_string(line) + " of a page of words that a reader marks and notes) '\n";
  content += "ET\n";
  oz::test::write_bytes(page, content);
  // The same page file is named once per page wanted, and mutool create makes one page for each
  // name.
  std::vector<std::string> argv = {"mutool", "create", "-o", out.string()};
  for (int k = 0; k < pages; ++k) argv.push_back(page.string());
  run(argv);
  return out;
}

// Two noted highlights on every page, added by MuPDF's own script runner.
fs::path highlighted(const fs::path& dir, const fs::path& in) {
  fs::path script = dir / "highlight.js", out = dir / "noted.pdf";
  // scriptArgs[0] is the file to read and scriptArgs[1] the one to write, in the order they follow
  // the script's name in the run call below. The two marks on a page start at 86 and 86 + 14 x 3 =
  // 128, each 12 high, so they do not overlap.
  oz::test::write_bytes(script,
                        "var doc = new PDFDocument(scriptArgs[0]);\n"
                        "for (var i = 0; i < doc.countPages(); ++i) {\n"
                        "  var page = doc.loadPage(i);\n"
                        "  for (var k = 0; k < 2; ++k) {\n"
                        "    var top = 86 + 14 * (3 * k), a = page.createAnnotation('Highlight');\n"
                        "    a.setQuadPoints([[72, top, 300, top, 72, top + 12, 300, top + 12]]);\n"
                        "    a.setContents('Note ' + k + ' on page ' + (i + 1)); a.update();\n"
                        "  }\n"
                        "}\n"
                        "doc.save(scriptArgs[1]);\n");
  run({"mutool", "run", script.string(), in.string(), out.string()});
  return out;
}

void notes_export(const fs::path& dir) {
  fs::path noted = highlighted(dir, text_pdf(dir, "book", 1000));
  auto bridge = oz::make_bridge();
  // Opened once and outside the timing, so ours measures the export alone, while mutool's time
  // includes its start and opening the file.
  call(*bridge, "open_file", oz::Record::array({noted.string()}));
  fs::path out = dir / "notes.md";
  oz::Record answer;
  // Each run overwrites answer, so the status printed at the end is that of the last export.
  double ours = median_ms(3, [&] { answer = call(*bridge, "export_notes", oz::Record::array({"md", out.string()})); });
  double theirs = median_ms(3, [&] { run({"mutool", "draw", "-F", "stext", "-o", (dir / "t.xml").string(), noted.string()}); });
  row("export_notes, 1,000 pages, 2,000", ours, theirs, "mutool draw -F stext of the 1,000 marked pages");
  std::printf("  %s\n", answer["status"].dump().c_str());
}

void insert_pages(const fs::path& dir) {
  fs::path a = text_pdf(dir, "a", 3), b = text_pdf(dir, "b", 200), c = text_pdf(dir, "c", 200);
  // A new bridge for each run, as the insert changes the open document; every run then starts from
  // the 3 pages of a.pdf. Opening and saving are timed too, to match qpdf, which reads and writes
  // whole files.
  double ours = median_ms(3, [&] {
    auto bridge = oz::make_bridge();
    call(*bridge, "open_file", oz::Record::array({a.string()}));
    oz::Record added =
        call(*bridge, "insert_from_files", oz::Record::array({0, oz::Record::array({b.string(), c.string()})}));
    // 3 + 200 + 200 = 403. Another count is only reported on stderr; the run goes on and its time
    // still enters the median.
    if (added["pages"].size() != 403) std::fprintf(stderr, "%zu pages after the insert\n", added["pages"].size());
    call(*bridge, "save_as", oz::Record::array({(dir / "ours.pdf").string()}));
  });
  double theirs = median_ms(3, [&] {
    // Joins the files end to end instead of inserting after page 1, so the page order differs from
    // ours but the number of pages is the same.
    run({"qpdf", "--empty", "--pages", a.string(), b.string(), c.string(), "--", (dir / "theirs.pdf").string()});
  });
  std::printf("%-34s %9.1f ms   qpdf   %9.1f ms   ratio %5.2f   (%s)\n", "insert 2 x 200 pages, open + save",
              ours, theirs, ours / theirs, "qpdf --empty --pages a.pdf b.pdf c.pdf -- out.pdf");
}

}  // namespace

int main() {
  oz::test::TempDir dir("notespagesbench");
  notes_export(dir.path());
  insert_pages(dir.path());
  // Read after both benches, so it shows the higher of their peaks and not one for each.
  std::printf("peak memory: %.0f MB\n", double(peak_rss_kb()) / 1024);
}
