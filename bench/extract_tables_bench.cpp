// Pull out data on this computer. Tables as they are, cold, on a 500-page LibreOffice statement
// and a long pdfTeX manual of tables, against pdftotext -bbox-layout of the same files, with
// the longest single hold of the bridge lock; an Excel file of 50,000 rows x 8 against
// soffice --convert-to xlsx of the same rows as CSV; the checks of 10,000 statement rows
// against python3 loading the same JSON and summing it. Not run by CI.
#include <atomic>
#include <cstdio>
#include <thread>
#include <fstream>
#include <random>
#include <string>

#include "base/files.h"
#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "document/model/pdf_model.h"
#include "extract/checks.h"
#include "extract/found_tables.h"
#include "extract/save_xlsx.h"
#include "app/compose.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/support/temp_dir.h"

using namespace oz;
using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

// Rows for a statement with a running balance. The fixed seed gives the same amounts on each run,
// so the PDF's content does not change between measurements.
test::Sheet statement(size_t rows) {
  std::mt19937 random(500);
  test::Sheet sheet;
  sheet.name = "Statement";
  sheet.heading_rows = 1;
  sheet.rows.push_back({{"Date"}, {"Details"}, {"Paid out"}, {"Balance"}});
  double balance = 1e6;
  for (size_t i = 0; i < rows; ++i) {
    double out = double(random() % 90000) / 100;
    balance -= out;
    // The month moves on every 28 rows and wraps after twelve: i 340 gives day 5 and, as 340 / 28
    // is 12, month 1 again.
    sheet.rows.push_back({{std::to_string(i % 28 + 1) + "/" + std::to_string(i / 28 % 12 + 1)},
                          {"Shop-" + std::to_string(i + 1)}, {"", out, true}, {"", balance, true}});
  }
  return sheet;
}

// Makes one LaTeX body for each page, holding a heading and a ruled table of 30 options. Option
// numbers run on through the manual: on the second page the row with r 4 reads opt34, flag, 20.00.
fs::path tex_manual(int pages) {
  std::vector<std::string> bodies;
  for (int p = 0; p < pages; ++p) {
    std::string body = "\\section*{Option table " + std::to_string(p + 1) + "}\n\\begin{tabular}{llr}\n\\toprule\nOption & Kind & Default \\\\\n\\midrule\n";
    for (int r = 0; r < 30; ++r)
      body += "opt" + std::to_string(p * 30 + r) + " & " + (r % 2 ? "number" : "flag") + " & " + std::to_string(r * 5) + ".00 \\\\\n";
    bodies.push_back(body + "\\bottomrule\n\\end{tabular}\n");
  }
  return test::pdflatex_pdf(bodies);
}

// Compares a cold read of all tables with the peer on the same file, then measures the pages one
// by one to show how long a single hold can be.
void tables_against_pdftotext(const char* what, const fs::path& pdf) {
  // The function returns its own milliseconds, because making the bridge and opening the file have
  // to happen in each round but must not count.
  double ours = median_of(3, [&] {
    auto bridge = make_bridge();
    call(*bridge, "open_file", Record::array({pdf.string()}));
    auto start = Clock::now();
    Record answer = call(*bridge, "extract_tables", Record::array());
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Only a warning: the round's time still goes into the median, so a message here means the
    // figures for this file are not worth reading.
    if (!answer.contains("results")) std::fprintf(stderr, "no tables in %s\n", what);
    return ms;
  });
  double peer = median_ms(3, [&] { run({"pdftotext", "-bbox-layout", pdf.string(), "/dev/null"}); });
  // the longest hold: one page's text, finder and words
  PdfModel model(pdf);
  // Runs on a separate model with no other thread, so a value is the work for one page and not
  // time spent waiting.
  double longest = 0;
  for (int i = 0; i < model.page_count(); ++i) {
    auto start = Clock::now();
    extract::page_tables(model.page(i).get());
    longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("extract_tables %s (%d pages): %.0f ms, pdftotext -bbox-layout %.0f ms, ratio %.2f (goal <= 1.5); "
              "longest lock hold %.1f ms\n",
              what, model.page_count(), ours, peer, ours / peer, longest);
}

// Page turns while the tables are read: the longest wait of render_page on the same bridge.
void page_turns_during_read(const fs::path& pdf) {
  // One bridge serves both threads: the reader makes a single long call while this thread keeps
  // asking for pages, so each turn has to get in between the reader's holds.
  auto bridge = make_bridge();
  call(*bridge, "open_file", Record::array({pdf.string()}));
  // Atomic because the reader sets it while the loop below reads it. It turns true only after
  // extract_tables has returned.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    call(*bridge, "extract_tables", Record::array());
    done = true;
  });
  double longest = 0;
  int turns = 0;
  // Goes round the first 20 pages, so the file needs at least that many. A turn begun before the
  // reader ends is still finished and counted.
  for (int page = 0; !done; page = (page + 1) % 20, ++turns) {
    auto start = Clock::now();
    call(*bridge, "render_page", Record::array({page, 1.0}));
    longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // The reader uses the bridge by reference and must be over before the bridge is destroyed at the
  // end of this function.
  reader.join();
  std::printf("page turns during extract_tables: %d, longest wait %.0f ms (goal <= 200)\n", turns, longest);
}

// Builds the same rows twice, as records for write_xlsx and as CSV text for soffice, so both write
// the same data.
void excel_against_soffice(const fs::path& dir) {
  constexpr int kRows = 50000, kColumns = 8;
  Record columns = Record::array(), rows = Record::array();
  // One type for each column, in the order of the cells made below. The list, the CSV heading, the
  // cells and kColumns all have to change together.
  const char* types[] = {"date", "text", "text", "money", "money", "number", "text", "money"};
  for (int j = 0; j < kColumns; ++j) columns.push_back({{"key", "c" + std::to_string(j)}, {"label", "Col " + std::to_string(j)}, {"type", types[j]}});
  std::string csv = "Col 0,Col 1,Col 2,Col 3,Col 4,Col 5,Col 6,Col 7\n";
  std::mt19937 random(8);
  for (int r = 0; r < kRows; ++r) {
    char date[16];
    // Month and day move on together and stay valid dates: r 13 gives 2026-02-14.
    std::snprintf(date, sizeof date, "2026-%02d-%02d", r % 12 + 1, r % 28 + 1);
    Record cells = {date, "Shop " + std::to_string(r), "Ref" + std::to_string(random() % 100000),
                    std::to_string(random() % 9000) + ".25", std::to_string(random() % 9000) + ".50",
                    std::to_string(r), "note", std::to_string(random() % 900) + ".75"};
    // The values are joined without quotes, which works only because none of them holds a comma, a
    // quote or a line end. This has to come before the cells are moved into the row below.
    for (size_t j = 0; j < cells.size(); ++j) csv += (j ? "," : "") + cells[j].get<std::string>();
    csv += "\n";
    // Fifty rows to a page, counted from 1, so row 120 is on page 3.
    rows.push_back({{"cells", std::move(cells)}, {"page", r / 50 + 1}});
  }
  Record sheets = Record::array({{{"kind", "table"}, {"name", "Data"}, {"columns", columns}, {"rows", rows}}});
  double ours = median_ms(3, [&] { extract::write_xlsx(dir / "ours.xlsx", sheets, nullptr, 0); });
  write_file_atomic(dir / "rows.csv", csv);
  // A profile of its own keeps soffice apart from one the user may have open; with a shared
  // profile the new process would hand its work to the running one.
  std::string profile = "-env:UserInstallation=file://" + (dir / "profile").string();
  // An untimed first run, so that setting up the new profile does not count against the peer.
  run({"soffice", profile, "--headless", "--convert-to", "xlsx", "--outdir", dir.string(), (dir / "rows.csv").string()});
  double peer = median_ms(3, [&] {
    run({"soffice", profile, "--headless", "--convert-to", "xlsx", "--outdir", dir.string(), (dir / "rows.csv").string()});
  });
  std::printf("Excel of %d rows x %d: %.0f ms, soffice --convert-to xlsx %.0f ms, ratio %.2f (goal <= 0.3)\n", kRows,
              kColumns, ours, peer, ours / peer);
}

void checks_against_python(const fs::path& dir) {
  constexpr int kRows = 10000;
  Record tmpl = {{"id", "bank_statement"},
                 {"fields", {{{"key", "opening_balance"}, {"label", "Opening balance"}, {"type", "money"}},
                             {{"key", "closing_balance"}, {"label", "Closing balance"}, {"type", "money"}}}},
                 {"rows", {{"columns", {{{"key", "money_in"}, {"type", "money"}}, {{"key", "money_out"}, {"type", "money"}},
                                        {{"key", "balance"}, {"type", "money"}}}}}}};
  Record rows = Record::array();
  // Amounts are whole hundredths, which add and subtract exactly. This start is the 1000000.00
  // given below as the opening balance.
  long long balance = 100000000;
  for (int r = 0; r < kRows; ++r) {
    // Amounts without a random engine: r 100 gives 3700, written as 37.00, and the remainder keeps
    // each one below 900.00.
    long long out = (r * 37) % 90000;
    balance -= out;
    char paid[32], left[32];
    std::snprintf(paid, sizeof paid, "%lld.%02lld", out / 100, out % 100);
    std::snprintf(left, sizeof left, "%lld.%02lld", balance / 100, balance % 100);
    rows.push_back({{"cells", {{"money_out", paid}, {"balance", left}}}, {"page", 1}});
  }
  Record result = {{"fields", {{"opening_balance", {{"value", "1000000.00"}}}}}, {"rows", rows}};
  // Template, fields and rows in one array. Both sides get this same text and rely on its order:
  // args[0] to args[2] here, and t, f, rows in the script.
  std::string json = Record::array({tmpl, result["fields"], rows}).dump();
  write_file_atomic(dir / "check.json", json);
  // Parsing is inside the timed part because the peer has to load the JSON as well.
  double ours = median_ms(5, [&] {
    Record args = Record::parse(json);  // as the page call gets it
    extract::checks(args[0], {{"fields", args[1]}, {"rows", args[2]}});
  });
  // The peer only adds up money_out, with 0 for a row that has none; it makes no checks.
  write_file_atomic(dir / "sum.py", "import json,sys\nt,f,rows=json.load(open(sys.argv[1]))\n"
                                    "print(sum(float(r['cells'].get('money_out','0')) for r in rows))\n");
  // Includes the time python3 needs to start.
  double peer = median_ms(5, [&] { run({"/usr/bin/python3", (dir / "sum.py").string(), (dir / "check.json").string()}); });
  std::printf("extract_check of %d rows: %.1f ms, python3 loading and summing %.1f ms, ratio %.2f (goal <= 1)\n", kRows,
              ours, peer, ours / peer);
}

}  // namespace

// "tables": only the two tables-as-they-are runs.
int main(int argc, char** argv) {
  test::TempDir dir;
  // 500 pages of 52 rows, made once and shared by the two runs that follow.
  fs::path big = test::calc_pdf(statement(500 * 52));
  tables_against_pdftotext("LibreOffice statement", big);
  page_turns_during_read(big);
  tables_against_pdftotext("pdfTeX manual", tex_manual(120));
  // Tested after the manual's run, so "tables" still prints all the lines about reading PDFs and
  // leaves out the Excel file and the checks.
  if (argc > 1 && std::string(argv[1]) == "tables") return 0;
  excel_against_soffice(dir.path());
  checks_against_python(dir.path());
  return 0;
}
