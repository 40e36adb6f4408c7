// Pull out data's options and final check against pdftotext of the same file, in the same run:
// extract_options on a 500-page LibreOffice statement, first call (nothing cached) and second
// call, with the longest time another call waited for the bridge lock during the first; and
// the final missed-figure check of a 300-page job's answers (the statement's own rows) after
// the options. Not run by CI.
#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

#include "ai/ai_calls.h"
#include "ai/docprep/doc_prep.h"
#include "ai/docprep/page_text.h"
#include "ai/docprep/text_checks.h"
#include "ai/prompts.h"
#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "document/model/pdf_model.h"
#include "extract/found_tables.h"
#include "extract/second_look.h"
#include "extract/templates.h"
#include "app/compose.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/support/fake_ai.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace oz;
using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

// Used to turn pages into rows: 500 pages ask for 26,000 rows.
constexpr size_t kRowsPerPage = 52;

// Makes a four-column sheet with one heading row. Each balance is the one before less the row's
// paid-out amount, so the figures follow from each other as on a real statement.
test::Sheet statement(size_t rows) {
  std::mt19937 random(500);
  test::Sheet sheet;
  sheet.name = "Statement";
  sheet.heading_rows = 1;
  sheet.rows.push_back({{"Date"}, {"Details"}, {"Paid out"}, {"Balance"}});
  double balance = 1e6;
  for (size_t i = 0; i < rows; ++i) {
    // A whole number of hundredths below 90,000, so 12345 becomes 123.45 and the largest amount is
    // 899.99.
    double out = double(random() % 90000) / 100;
    balance -= out;
    // Days run from 1 to 28 and then the month moves on: i 30 gives 3/2, and after 336 rows the
    // dates begin again. The shop number makes each row's text different. The money cells leave
    // the text empty and pass the number itself.
    sheet.rows.push_back({{std::to_string(i % 28 + 1) + "/" + std::to_string(i / 28 % 12 + 1)},
                          {"Shop-" + std::to_string(i + 1)}, {"", out, true}, {"", balance, true}});
  }
  return sheet;
}

// The longest wait for the bridge lock seen by a caller that asks for it again and again.
class LockProbe {
 public:
  // The thread starts here and asks for the lock until stopped. The inner braces release the lock
  // as soon as it is got, so the probe hardly holds up the work it watches, and the short sleep
  // keeps it from taking the lock back to back.
  explicit LockProbe(Bridge& bridge) : thread_([this, &bridge] {
    while (!stop_) {
      auto asked = Clock::now();
      { auto held = bridge.lock(); }
      double waited = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
      if (waited > longest_) longest_ = waited;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }) {}
  // Joins before reading longest_, which is a plain double that the thread writes. Call it exactly
  // once for each probe: a second join throws, and destroying a std::thread that was not joined
  // ends the program.
  double stop() {
    stop_ = true;
    thread_.join();
    return longest_;
  }

 private:
  std::atomic<bool> stop_{false};
  double longest_ = 0;
  // Must stay the last member. Members are set up in the order they are declared, and the thread
  // reads stop_ and longest_ as soon as it starts.
  std::thread thread_;
};

// A last_page of 0 reads the whole file; any other value limits the peer to pages 1 to last_page.
double pdftotext_ms(const fs::path& pdf, const fs::path& out, int last_page = 0) {
  std::vector<std::string> argv = {"pdftotext"};
  if (last_page) argv.insert(argv.end(), {"-f", "1", "-l", std::to_string(last_page)});
  argv.insert(argv.end(), {pdf.string(), out.string()});
  return median_ms(3, [&] { run(argv); });
}

void options_figures(const fs::path& pdf, const fs::path& dir) {
  // ours and the peer in turn, so a busy machine weighs on both alike
  double waited = 0;
  std::vector<double> firsts, seconds, peers;
  for (int k = 0; k < 5; ++k) {
    // Empty caches and a new bridge make the first call of each round a cold one. The second call
    // uses the same bridge, so it finds what the first one left.
    ai::clear_prep_caches();
    auto bridge = make_bridge();
    call(*bridge, "open_file", Record::array({pdf.string()}));
    // Started after the file is open, so the time open_file holds the lock is not counted.
    LockProbe probe(*bridge);
    auto start = Clock::now();
    Record options = call(*bridge, "extract_options", Record::array());
    // Taken before the probe is stopped, so waiting for its thread to end is not part of the
    // figure.
    firsts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // Keeps the worst wait of the five rounds, while the times below are medians. From here on no
    // probe competes for the lock, so the second call is timed alone.
    waited = std::max(waited, probe.stop());
    start = Clock::now();
    call(*bridge, "extract_options", Record::array());
    seconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    peers.push_back(median_ms(1, [&] { run({"pdftotext", pdf.string(), (dir / "all.txt").string()}); }));
    if (k == 0)
      std::printf("  (%d pages, %d tables, %d rows, ai %s)\n", options["page_count"].get<int>(), options["tables"].get<int>(),
                  options["table_rows"].get<int>(), options["ai"].dump().c_str());
  }
  for (auto* v : {&firsts, &seconds, &peers}) std::sort(v->begin(), v->end());
  // Five sorted values, so index 2 is the median.
  double first = firsts[2], second = seconds[2], peer = peers[2];
  std::printf("extract_options, first call:  %8.0f ms   pdftotext %6.0f ms   ratio %5.2f (goal <= 3)\n", first, peer, first / peer);
  std::printf("extract_options, second call: %8.0f ms   pdftotext %6.0f ms   ratio %5.2f (goal <= 1)\n", second, peer, second / peer);
  std::printf("longest wait for the bridge lock during the first call: %.1f ms\n", waited);
  // where the longest hold is: each step of a first call on its own
  ai::clear_prep_caches();
  auto bridge = make_bridge();
  call(*bridge, "open_file", Record::array({pdf.string()}));
  // Each step gets its own probe, so the wait printed belongs to that step alone. The steps share
  // one bridge and its caches, so a later step may profit from an earlier one.
  auto step = [&](const char* what, const std::function<void()>& work) {
    LockProbe probe(*bridge);
    auto start = Clock::now();
    work();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("  %-26s %7.0f ms, longest wait %6.1f ms\n", what, ms, probe.stop());
  };
  // Filled by the first step and read by the second, so those two cannot change places.
  ai::PageTexts texts;
  step("page texts", [&] { texts = ai::document_texts(*bridge); });
  step("picture pages", [&] { ai::picture_pages(*bridge, texts.texts); });
  step("tables of 60 tabular pages", [&] { extract::first_tabular_tables(*bridge, 60); });
  // one hold: a page's text for the AI, or its tables, whichever is longer
  PdfModel model(pdf);
  // Measured on a model opened directly from the file, with no bridge and no other thread, so
  // these are pure working times for each page.
  std::vector<double> holds;
  for (int i = 0; i < model.page_count(); ++i) {
    auto start = Clock::now();
    ai::page_text_for_ai(model.page(i).get());
    double text = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    start = Clock::now();
    extract::page_tables(model.page(i).get());
    holds.push_back(std::max(text, std::chrono::duration<double, std::milli>(Clock::now() - start).count()));
  }
  // Sorted so that places in the list are percentiles: of 500 pages the median is at index 250 and
  // p99 at 495. The file must have at least one page.
  std::sort(holds.begin(), holds.end());
  std::printf("one page under the lock: median %.1f ms, p99 %.1f ms, longest %.1f ms\n", holds[holds.size() / 2],
              holds[holds.size() * 99 / 100], holds.back());
}

// A job's answers that hold what the statement prints: the found tables' rows.
std::vector<extract::ExtractResult> answers_of(const std::vector<extract::FoundTable>& tables) {
  // Puts the rows of all the tables into a single result. Paid in stays empty because the
  // statement has no such column.
  extract::ExtractResult r;
  r.template_ = extract::template_for("bank_statement");
  for (const extract::FoundTable& t : tables)
    for (const extract::FoundRow& row : t.rows) {
      // The code below reads cells 0 to 3, so a shorter row is left out. Cells after the fourth
      // are ignored.
      if (row.cells.size() < 4) continue;
      r.rows.push_back({{"cells", {{"date", row.cells[0]}, {"description", row.cells[1]}, {"money_in", ""},
                                   {"money_out", row.cells[2]}, {"balance", row.cells[3]}}},
                        {"page", row.page}});
    }
  return {r};
}

// Times only final_check. Opening the file, reading its texts and making the answers are done
// again in each of the three rounds, before the clock starts.
void final_check_figures(const fs::path& pdf, const fs::path& dir) {
  constexpr int kPages = 300;
  std::vector<double> times;
  size_t lines = 0, rows = 0;
  for (int k = 0; k < 3; ++k) {
    ai::clear_prep_caches();
    auto bridge = make_bridge();
    call(*bridge, "open_file", Record::array({pdf.string()}));
    call(*bridge, "extract_options", Record::array());  // as the page does before a start
    ai::PageTexts texts = ai::document_texts(*bridge);
    // Page numbers count from 0 here, so the 300 pages are 0 to 299.
    std::vector<int> read;
    for (int p = 0; p < kPages; ++p) read.push_back(p);
    std::vector<extract::ExtractResult> results = answers_of(extract::find_tables(*bridge, bridge->tab().model, read));
    rows = results.front().rows.size();
    extract::MissedCheck check;
    check.texts = texts.texts;
    // Asked for the tables of some pages, it passes on only those whose text looks tabular, which
    // spares the finder the rest. It holds texts and bridge by reference, so both must live until
    // final_check returns.
    check.tables = [&](const std::vector<int>& pages) -> std::optional<std::vector<extract::FoundTable>> {
      std::vector<int> tabular;
      for (int p : pages)
        if (ai::looks_tabular(texts.texts[size_t(p)])) tabular.push_back(p);
      return extract::finder_tables(*bridge, tabular);
    };
    auto start = Clock::now();
    extract::final_check(results, check, read);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // A result may carry no missed list at all, which counts as 0 lines.
    lines = results.front().missed ? results.front().missed->size() : 0;
  }
  std::sort(times.begin(), times.end());
  // The peer reads the same 300 pages, not the whole 500-page file, so that the ratio compares
  // equal work.
  double peer = pdftotext_ms(pdf, dir / "first300.txt", kPages);
  std::printf("final check, %d pages, %zu rows (%zu lines): %6.0f ms   pdftotext -l %d %6.0f ms   ratio %5.2f (goal <= 1)\n",
              kPages, rows, lines, times[1], kPages, peer, times[1] / peer);
}

}  // namespace

// HOME and the secrets folder point into a temporary folder before any setting or key is stored,
// so keep those two lines first. Both measurements then use the same PDF, which is made only once.
int main() {
  test::TempDir home("bench-home"), dir("bench-options");
  setenv("HOME", home.path().c_str(), 1);
  setenv("KAVRIN_SECRETS_DIR", (home.path() / "keys").c_str(), 1);
  ai::set_prompt_folders({test::source_dir() / "ai"});
  test::fake_ai::Server fake("127.0.0.2");
  // The base URL leads to the local fake server, so the provider's calls have somewhere to go
  // without the network.
  ai::ai_settings_set({{"enabled", true},
                       {"provider", "openai"},
                       {"base_urls", {{"openai", fake.url() + "/v1"}}},
                       {"models", {{"openai", "model-a"}}}});
  ai::ai_key_set("openai", "sk-bench-key-1");
  fs::path pdf = test::calc_pdf(statement(500 * kRowsPerPage));
  options_figures(pdf, dir.path());
  final_check_figures(pdf, dir.path());
  return 0;
}
