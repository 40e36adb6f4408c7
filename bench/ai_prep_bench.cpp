// Preparing a document for the AI against the programs people use on the same file, in the same
// run: page texts of a 1,000-page PDF cold and warm against pdftotext, a page picture against
// pdftoppm, a page read with Tesseract through us against Tesseract alone, and Ask's time to
// the first piece with ai_status polled while the fake stalls. Not run by CI.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ai/ai_calls.h"
#include "ai/docprep/doc_prep.h"
#include "ai/prompts.h"
#include "base/files.h"
#include "bench/bench_util.h"
#include "document/model/pdf_model.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/support/fake_ai.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

using namespace oz;
using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

// A ratio above 1 means that ours took longer than the peer.
void line(const char* what, double ours, double theirs, const char* peer) {
  std::printf("%-36s %9.1f ms   peer %9.1f ms   ratio %5.2f   (%s)\n", what, ours, theirs, ours / theirs, peer);
}

// Opens the file in the bridge and leaves it open, which ask_figures relies on for its questions.
void prep_figures(Bridge& bridge, const fs::path& pdf, const fs::path& dir) {
  Record opened = bridge.tab_call(nullptr, "open_file", Record::array({pdf.string()}));
  // Without an open document the figures would mean nothing, so a failure ends the benchmark here.
  if (opened.contains("error")) throw std::runtime_error(opened.dump());
  double cold = median_ms(3, [&] {
    // Cleared inside the timed work, so that every one of the three runs starts cold.
    ai::clear_prep_caches();
    ai::document_texts(bridge);
  });
  // Relies on the last cold run, which has left the texts prepared; swapping the two measurements
  // would make the first warm run a cold one.
  double warm = median_ms(3, [&] { ai::document_texts(bridge); });
  double poppler = median_ms(3, [&] { run({"pdftotext", pdf.string(), (dir / "out.txt").string()}); });
  line("_texts, 1,000 pages, cold", cold, poppler, "pdftotext");
  line("_texts, 1,000 pages, warm", warm, poppler, "pdftotext");
  double jpeg = median_ms(9, [&] { ai::page_jpeg(bridge, 0, 1568); });
  double ppm = median_ms(9, [&] {
    run({"pdftoppm", "-jpeg", "-scale-to", "1568", "-f", "1", "-l", "1", pdf.string(), (dir / "p").string()});
  });
  line("_page_jpeg at 1568 px", jpeg, ppm, "pdftoppm -jpeg -scale-to 1568");
  PdfModel model(pdf);
  double side = 842;
  // Scales the longer side to 2400 pixels but by no more than 4 times: 2400 / 842 is about 2.85,
  // so the cap doesn't apply here. The picture is made outside the timing, so Tesseract's figure
  // leaves drawing out.
  test::write_bytes(dir / "page.png", model.render_png(0, std::min(2400 / side, 4.0)));
  double ours = median_ms(3, [&] {
    // The turn is inside the timed work, so our figure includes it as well as drawing and reading
    // the page.
    bridge.tab_call(nullptr, "page_op", Record::array({"rotate", 1, 90}));  // a new state: no cache hit
    ai::ocr_page(bridge, 0);
  });
  // Set after our own runs, so this setting can't change their figure; run hands the environment
  // on to the program it starts.
  setenv("OMP_THREAD_LIMIT", "1", 1);
  double alone = median_ms(3, [&] { run({"tesseract", (dir / "page.png").string(), "stdout", "-l", "eng"}); });
  line("_ocr_page", ours, alone, "tesseract alone, same PNG, OMP_THREAD_LIMIT=1");
}

// Needs the document that prep_figures left open in the same bridge. Each round queues a stalling
// reply, asks, polls until text appears, times polls during the stall and then cancels.
void ask_figures(Bridge& bridge) {
  test::fake_ai::Server fake("127.0.0.2");
  ai::ai_settings_set({{"enabled", true},
                       {"provider", "openai"},
                       {"base_urls", {{"openai", fake.url() + "/v1"}}},
                       {"models", {{"openai", "model-a"}}}});
  ai::ai_key_set("openai", "sk-bench-key-1");
  std::vector<double> firsts, polls;
  for (int k = 0; k < 5; ++k) {
    test::fake_ai::Reply stall;
    stall.content_type = "text/event-stream";
    stall.events = test::fake_ai::openai_events({"first ", "never"});
    // The reply stops after its first event, so "never" doesn't arrive and the job is still under
    // way while the polls below are timed.
    stall.stall_after = 1;
    // The reply must be queued before ai_ask, which may send its request at once.
    fake.push(test::fake_ai::Route::chat, stall);
    auto start = Clock::now();
    Record job = bridge.tab_call(nullptr, "ai_ask", Record::array({"ask", "How much?"}));
    std::string id = job["job"];
    // Polls without a pause, so that the first piece is noticed as soon as a status call can show
    // it. The loop ends only when text arrives.
    for (;;) {
      auto before = Clock::now();
      Record s = bridge.tab_call(nullptr, "ai_status", Record::array({id}));
      polls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      if (!s["text"].get<std::string>().empty()) break;
    }
    firsts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // While the fake stalls, polls must not wait for the request.
    for (int p = 0; p < 200; ++p) {
      auto before = Clock::now();
      bridge.tab_call(nullptr, "ai_status", Record::array({id}));
      polls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    // The stalled answer wouldn't finish by itself, so the job is stopped before the next round
    // starts another.
    bridge.tab_call(nullptr, "ai_cancel", Record::array({id}));
  }
  std::sort(firsts.begin(), firsts.end());
  std::sort(polls.begin(), polls.end());
  std::printf("Ask to the first piece (1,000-page document, warm): median %.1f ms\n", firsts[firsts.size() / 2]);
  std::printf("ai_status while the fake stalls: median %.3f ms, p99 %.3f ms, max %.3f ms over %zu polls\n",
              polls[polls.size() / 2], polls[polls.size() * 99 / 100], polls.back(), polls.size());
}

}  // namespace

int main() {
  test::TempDir home("bench-home"), dir("bench-prep");
  // Both variables are set before the bridge is made or a key is stored, so that what the run
  // saves goes to the temporary folder rather than the user's own.
  setenv("HOME", home.path().c_str(), 1);
  setenv("KAVRIN_SECRETS_DIR", (home.path() / "keys").c_str(), 1);
  ai::set_prompt_folders({test::source_dir() / "ai"});
  fs::path pdf = dir.path() / "thousand.pdf";
  test::write_bytes(pdf, test::plain_pdf(1000));
  auto bridge = make_bridge();
  prep_figures(*bridge, pdf, dir.path());
  ask_figures(*bridge);
  // Gives the last cancelled job a moment to wind down. On return the bridge is destroyed first
  // and the temporary folders after it, in reverse order of their making.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return 0;
}
