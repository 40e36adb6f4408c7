// The tools against their peers in one go: a 10-page scan made searchable (ocrmypdf), 20
// .docx files to PDF (one soffice --convert-to pdf for all), and a 200,000-row CSV to a
// workbook and back (soffice --convert-to xlsx, xlsx2csv). Not run by CI.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/child_work.h"
#include "bench/bench_util.h"
#include "tests/support/temp_dir.h"
#include "tools/finders.h"
#include "tools/ocr/ocr_tools.h"
#include "tools/office/office_tools.h"
#include "tools/sheets/sheet_tools.h"

namespace {

namespace fs = std::filesystem;
using oz::bench::run;

// The temporary stream is closed at the end of the statement, so the bytes are on file before
// another program is started to read them.
void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// The ratio is ours over theirs: 500 ms against 1000 ms prints 0.50, and a value above 1 means the
// peer was faster.
void report(const char* what, double ours, double theirs, const char* peer) {
  std::printf("%-36s ours %9.0f ms   %-26s %9.0f ms   ratio %5.2f\n", what, ours, peer, theirs, ours / theirs);
}

// A single run, as these jobs are long, so a busy machine shows directly in the figure.
double once_ms(const std::function<void()>& work) { return oz::bench::median_ms(1, work); }

// Takes the messages the tools send while they work and drops them, so that only the result lines
// are printed.
const auto quiet = [](const std::string&) {};

// Types ten pages, turns them into pictures and wraps those in a PDF. The scan then has no text of
// its own, and both sides must recognise every word. None of this preparation is timed.
void scan_bench(const fs::path& dir, const fs::path& tesseract) {
  std::string page;
  for (int p = 1; p <= 10; ++p) {
    write(dir / ("p" + std::to_string(p) + ".txt"), "");
    std::string content = "%%MediaBox 0 0 595 842\n%%Font F1 Times-Roman\n";
    // The 30 baselines run from 780 down to 780 - 29 x 24 = 84, so all of them stay on a page 842
    // high.
    for (int line = 0; line < 30; ++line)
      content += "BT /F1 14 Tf 60 " + std::to_string(780 - line * 24) + " Td (Page " + std::to_string(p) +
                 ", line " + std::to_string(line + 1) + ": the harbour lanterns were polished again) Tj ET\n";
    write(dir / ("p" + std::to_string(p) + ".txt"), content);
  }
  std::vector<std::string> create = {"mutool", "create", "-o", (dir / "typed.pdf").string()};
  for (int p = 1; p <= 10; ++p) create.push_back((dir / ("p" + std::to_string(p) + ".txt")).string());
  run(create);
  // %02d numbers the pictures scan-01.png to scan-10.png; the list for img2pdf below rebuilds
  // these names.
  run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r300",
       "-o", (dir / "scan-%02d.png").string(), (dir / "typed.pdf").string()});
  std::vector<std::string> wrap = {"img2pdf", "--pagesize", "A4", "-o", (dir / "scan.pdf").string()};
  // Puts back the leading zero: 9 gives scan-09.png and 10 gives scan-10.png. The last name is a
  // fixed string, so more than ten pages would need another rule.
  for (int p = 1; p <= 10; ++p) wrap.push_back((dir / (p < 10 ? "scan-0" + std::to_string(p) : "scan-10")).string() + ".png");
  run(wrap);
  fs::create_directories(dir / "ours");
  double ours = once_ms([&] {
    oz::ocr_pdf(dir / "scan.pdf", tesseract, "eng", true, oz::Record{{"outdir", (dir / "ours").string()}}, quiet);
  });
  double theirs = once_ms([&] { run({"ocrmypdf", "-q", (dir / "scan.pdf").string(), (dir / "theirs.pdf").string()}); });
  report("10-page scan made searchable", ours, theirs, "ocrmypdf");
  // file_size throws if a file is missing, so a run that left no output ends the program here. The
  // name scan_searchable.pdf has to match what ocr_pdf writes.
  std::printf("%-36s ours %9.0f KB   %-26s %9.0f KB   (the scan %.0f KB)\n", "  its size", fs::file_size(dir / "ours" / "scan_searchable.pdf") / 1024.0,
              "ocrmypdf", fs::file_size(dir / "theirs.pdf") / 1024.0, fs::file_size(dir / "scan.pdf") / 1024.0);
}

void docx_bench(const fs::path& dir, const fs::path& soffice) {
  fs::create_directories(dir / "docx");
  // Each direct soffice call gets a profile folder of its own (p0, p1, p2), so that it does not
  // meet the lock of another instance or reuse a profile that an earlier step has warmed up.
  std::vector<std::string> make = {soffice.string(), "-env:UserInstallation=file://" + (dir / "p0").string(),
                                   "--headless", "--convert-to", "docx:MS Word 2007 XML", "--outdir",
                                   (dir / "docx").string()};
  for (int k = 1; k <= 20; ++k) {
    std::string text;
    for (int para = 0; para < 40; ++para) text += "Letter " + std::to_string(k) + ", paragraph " + std::to_string(para) + ": the harbour lanterns were polished in March by the keepers of the light.\n\n";
    fs::path txt = dir / ("letter" + std::to_string(k) + ".txt");
    write(txt, text);
    make.push_back(txt.string());
  }
  run(make);
  // soffice keeps the stem of a converted file, so letter7.txt is found again as
  // docx/letter7.docx.
  oz::Paths docs;
  for (int k = 1; k <= 20; ++k) docs.push_back(dir / "docx" / ("letter" + std::to_string(k) + ".docx"));
  double ours = once_ms([&] { oz::office_to_pdf(docs, oz::Record{{"outdir", (dir / "ours-pdf").string()}}, quiet); });
  // The profile p1 is new, so the peer's time includes setting it up. All 20 files go to one
  // process, which pays for its start only once.
  std::vector<std::string> peer = {soffice.string(), "-env:UserInstallation=file://" + (dir / "p1").string(),
                                   "--headless", "--norestore", "--convert-to", "pdf", "--outdir", (dir / "their-pdf").string()};
  for (const auto& d : docs) peer.push_back(d.string());
  double theirs = once_ms([&] { run(peer); });
  report("20 .docx to PDF", ours, theirs, "soffice --convert-to pdf");
}

void sheet_bench(const fs::path& dir, const fs::path& soffice) {
  std::string csv = "id,name,amount,code\n";
  // Row 12345 reads "12345,item 621,345.45,C86415". The columns mix whole numbers, decimals and
  // text, and the names repeat after 977 rows.
  for (int r = 0; r < 200000; ++r)
    csv += std::to_string(r) + ",item " + std::to_string(r % 977) + "," + std::to_string(r % 1000) + "." +
           std::to_string(r % 100) + ",C" + std::to_string(r * 7 % 100000) + "\n";
  write(dir / "rows.csv", csv);
  oz::Record out{{"outdir", (dir / "ours-x").string()}};
  double ours = once_ms([&] { oz::csv_to_excel({dir / "rows.csv"}, out, quiet); });
  double theirs = once_ms([&] {
    run({soffice.string(), "-env:UserInstallation=file://" + (dir / "p2").string(), "--headless", "--norestore",
         "--convert-to", "xlsx", "--outdir", (dir / "their-x").string(), (dir / "rows.csv").string()});
  });
  report("200,000-row CSV to xlsx", ours, theirs, "soffice --convert-to xlsx");
  // The workbook made by our own conversion above is the input of both sides below, so the second
  // half cannot run without the first.
  fs::path book = dir / "ours-x" / "rows.xlsx";
  ours = once_ms([&] { oz::excel_to_csv({book}, oz::Record{{"outdir", (dir / "ours-c").string()}}, quiet); });
  theirs = once_ms([&] { run({"xlsx2csv", book.string(), (dir / "their.csv").string()}); });
  report("200,000-row xlsx to CSV", ours, theirs, "xlsx2csv");
}

}  // namespace

int main(int argc, char** argv) {
  oz::answer_child_job_if_asked(argc, argv);
  oz::test::TempDir dir("toolbench");
  // Programs started from here inherit this HOME, so settings they keep under it go to the
  // temporary folder and not to the user's own.
  setenv("HOME", dir.path().c_str(), 1);
  auto soffice = oz::find_soffice();
  auto tesseract = oz::find_tesseract();
  // Both programs are required even if the argument picks a single bench, so "sheets" also stops
  // here without Tesseract.
  if (!soffice || !tesseract) {
    std::puts("needs LibreOffice and Tesseract");
    return 1;
  }
  // The optional argument is scan, docx or sheets; without it all three run in that order. Any
  // other word matches nothing, and the program ends without a result line.
  std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "scan") scan_bench(dir.path(), *tesseract);
  if (only.empty() || only == "docx") docx_bench(dir.path(), *soffice);
  if (only.empty() || only == "sheets") sheet_bench(dir.path(), *soffice);
}
