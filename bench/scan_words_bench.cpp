// Words in scans against OCRmyPDF (the same Tesseract) on one 10-page image-only A4 PDF at
// 200 dpi: wall time of the whole job, the words Poppler finds in each output against the
// words put in, the bridge lock per page and for writing 100 pages, and scan_pages on 500
// pages. Not run by CI; needs ocrmypdf.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "bench/bench_util.h"
#include "document/model/pdf_model.h"
#include "scan/scan_words_part.h"
#include "shell/bridge/bridge.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

using namespace oz;
using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

// Plain lower-case letters throughout: poppler_words lowers and strips what it reads, so a capital
// or hyphen here could not match, and a parenthesis or backslash would need escaping in the
// PostScript strings of image_only.
const char* const kVocabulary[] = {"account", "balance", "invoice", "payment", "customer", "delivery", "order",
                                   "number",  "amount",  "total",   "service", "contract", "letter",   "office",
                                   "monday",  "report",  "summer",  "garden",  "window",   "harbour",  "river",
                                   "morning", "quarter", "station", "market",  "doctor",   "village",  "winter"};

// Page after page of 36 lines of seven words each, 12 pt.
std::vector<std::vector<std::string>> fixture_words(int pages) {
  std::vector<std::vector<std::string>> out(static_cast<size_t>(pages));
  // A fixed seed gives the same words on every run, and a longer fixture begins with the pages of
  // a shorter one: fixture_words(100) starts with the ten pages of fixture_words(10).
  unsigned seed = 7;
  for (auto& page : out)
    for (int k = 0; k < 36 * 7; ++k) {
      // A linear congruential step that relies on unsigned wrap-around. The low bits of such a
      // generator repeat after a short cycle, so the index is taken from the upper 16.
      seed = seed * 1103515245u + 12345u;
      page.push_back(kVocabulary[(seed >> 16) % std::size(kVocabulary)]);
    }
  return out;
}

// Sets the words as text with PostScript, then has Ghostscript draw each page into a 24-bit
// picture, which leaves no text to extract. The PDF is named after the page count alone, so equal
// counts in one folder overwrite each other.
fs::path image_only(const fs::path& dir, const std::vector<std::vector<std::string>>& pages, int dpi) {
  std::ostringstream ps;
  ps << "%!PS\n/Helvetica findfont 12 scalefont setfont\n";
  for (const auto& words : pages) {
    for (size_t line = 0; line * 7 < words.size(); ++line) {
      // Baselines run from 770 down to 770 - 19 * 35 = 105 points for the 36 lines, inside A4's
      // 842.
      ps << "72 " << 770 - 19 * int(line) << " moveto (";
      for (size_t k = line * 7; k < std::min(words.size(), line * 7 + 7); ++k) ps << (k > line * 7 ? " " : "") << words[k];
      ps << ") show\n";
    }
    ps << "showpage\n";
  }
  fs::path in = dir / ("in" + std::to_string(dpi) + ".ps"), out = dir / ("scan" + std::to_string(pages.size()) + ".pdf");
  test::write_bytes(in, ps.str());
  run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfimage24", "-r" + std::to_string(dpi),
       "-sPAPERSIZE=a4", "-dFIXEDMEDIA", "-sOutputFile=" + out.string(), in.string()});
  return out;
}

// Brings Poppler's text to the form of the vocabulary: split at white space, letters and digits
// kept, lower case. "Invoice," becomes "invoice", and a piece with no letter or digit is dropped.
std::vector<std::string> poppler_words(const fs::path& pdf) {
  std::string text = run_program({"/usr/bin/pdftotext", pdf.string(), "-"}, 120).out;
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    std::string clean;
    for (char c : w)
      if (std::isalnum((unsigned char)c)) clean += char(std::tolower((unsigned char)c));
    if (!clean.empty()) words.push_back(clean);
  }
  return words;
}

// Words found at all (as many times as put in), and in order (longest common subsequence).
void compare(const char* who, const std::vector<std::string>& put, const std::vector<std::string>& got) {
  // How often each word may still be matched. With "order" put in twice and read three times, two
  // are found and the third is extra; a word that was not put in starts at 0 and is extra at once.
  std::map<std::string, int> left;
  for (const auto& w : put) ++left[w];
  size_t found = 0;
  std::string extra;
  for (const auto& w : got)
    if (left[w]-- > 0)
      ++found;
    else if (extra.size() < 200)
      extra += " " + w;
  // Two rows are enough, since a cell needs the row above and its left neighbour. The swap leaves
  // the finished row in prev, so prev[got.size()] is the answer. Putting in "order total river"
  // and reading "order river total" gives 2.
  std::vector<int> prev(got.size() + 1), cur(got.size() + 1);
  for (size_t i = 1; i <= put.size(); ++i) {
    for (size_t j = 1; j <= got.size(); ++j)
      cur[j] = put[i - 1] == got[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    std::swap(prev, cur);
  }
  std::printf("%-10s words put in %zu, found %zu, missed %zu, in order %d, extra %zu%s%s\n", who, put.size(), found,
              put.size() - found, prev[got.size()], got.size() - found, extra.empty() ? "" : ":", extra.c_str());
}

double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  test::TempDir dir("scanbench");
  setenv("OMP_THREAD_LIMIT", "1", 1);
  auto words = fixture_words(10);
  fs::path scan = image_only(dir.path(), words, 200);
  std::vector<std::string> put;
  for (const auto& p : words) put.insert(put.end(), p.begin(), p.end());

  // Ours: the whole job through the bridge.
  Bridge bridge;
  add_scan_words_part(bridge);
  std::string tab = bridge.tab_call(nullptr, "open_file", Record::array({scan.string()}))["tab"];
  // The clock starts with the file already open and stops before ours.pdf is saved.
  auto start = Clock::now();
  bridge.tab_call(tab, "scan_words_start", Record::array());
  Record status;
  // Polling every 20 ms can add about that much to our time. The last status is declared outside
  // the loop because its result is printed below.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    status = bridge.tab_call(tab, "scan_words_status", Record::array());
  } while (status["running"] == true);
  double ours = since_ms(start);
  bridge.find_tab(tab)->model->save(dir / "ours.pdf");

  start = Clock::now();
  run({"ocrmypdf", "--output-type", "pdf", "--optimize", "0", "--jobs", "1", scan.string(), (dir / "theirs.pdf").string()});
  double theirs = since_ms(start);
  std::printf("10 pages, whole job: ours %.0f ms (%.0f a page), ocrmypdf %.0f ms (%.0f a page), ratio %.2f\n", ours,
              ours / 10, theirs, theirs / 10, ours / theirs);
  std::printf("  (%s)\n", status["result"].value("status", status["result"].dump()).c_str());
  compare("ours", put, poppler_words(dir / "ours.pdf"));
  compare("ocrmypdf", put, poppler_words(dir / "theirs.pdf"));

  // Under the lock: the page picture, per page.
  PdfModel model(scan);
  double render_ms = median_ms(5, [&] { scanwords::render_for_reading(model.page(0).get()); });
  // picture() draws and encodes, so taking off the drawing time leaves the encoding.
  double png_ms = median_ms(5, [&] { scanwords::picture(model.page(0).get()); }) - render_ms;
  std::printf("lock per page (rendering at 2400 px): %.1f ms; PNG encoding outside the lock: %.1f ms\n", render_ms,
              png_ms);

  // Under the lock: writing 100 pages of read words in one step (lines of the first page).
  auto picture = scanwords::picture(model.page(0).get());
  auto lines = scanwords::make_engine(std::nullopt)->read(picture);
  fs::path hundred = image_only(dir.path(), fixture_words(100), 50);
  PdfModel big(hundred);
  start = Clock::now();
  // All 100 pages go into one step, and the time runs from opening it to its commit.
  auto step = big.begin_step();
  for (int i = 0; i < big.page_count(); ++i) {
    PagePtr page = big.page(i);
    scanwords::write(page.get(), scanwords::lines_to_points(page.get(), lines));
  }
  big.commit_step(std::move(step));
  std::printf("lock for the final write of 100 pages (%zu lines each): %.0f ms\n", lines.size(), since_ms(start));

  // scan_pages on 500 pages: measured once, then from the cache.
  fs::path five_hundred = image_only(dir.path(), fixture_words(500), 30);
  std::string many = bridge.tab_call(nullptr, "open_file", Record::array({five_hundred.string()}))["tab"];
  start = Clock::now();
  Record pages = bridge.tab_call(many, "scan_pages", Record::array());
  // Read before start is set again for the second, cached call.
  double cold = since_ms(start);
  start = Clock::now();
  bridge.tab_call(many, "scan_pages", Record::array());
  std::printf("scan_pages on 500 pages: %.0f ms first, %.1f ms again (%zu scans)\n", cold, since_ms(start),
              pages["pages"].size());
  return 0;
}
