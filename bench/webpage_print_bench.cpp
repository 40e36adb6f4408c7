// Times printing a long webpage (about 200 A4 pages, served on loopback) with the app's
// hidden WebKitGTK view against Chromium's own headless --print-to-pdf, each run from a fresh
// browser. Not run by CI.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/bench_util.h"
#include "platform/webpage_printer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"
#include "tools/child_process.h"

namespace {

namespace fs = std::filesystem;

// With three runs the median is the middle one, so a single slow start doesn't decide the result.
constexpr int RUNS = 3;
constexpr int SECTIONS = 800;  // four sections make about one printed page

// The page size and margins are set in the page's own CSS, so both printers get the same paper to
// fill. 800 sections of three paragraphs make 2400 paragraphs.
std::string long_page() {
  std::string html =
      "<!doctype html><html><head><meta charset='utf-8'><title>Long page</title>"
      "<style>@page { size: A4; margin: 36pt; } body { font: 11pt serif; }</style></head><body>";
  for (int s = 1; s <= SECTIONS; ++s) {
    html += "<h2>Section " + std::to_string(s) + "</h2>";
    for (int p = 0; p < 3; ++p)
      html +=
          "<p>Harbour records list every ship that came in, what it carried, where it was bound and how long it "
          "stayed at the quay, so that the port could plan its berths, its cranes and its crews for the week ahead "
          "and charge each owner what was due.</p>";
  }
  return html + "</body></html>";
}

// Reads the number after the "Pages:" label in pdfinfo's output; stoi skips the padding and stops
// at the line's end. Without that label, as when the PDF is missing, the answer is 0.
int pages_of(const fs::path& pdf) {
  std::string info = oz::run_program({"/usr/bin/pdfinfo", pdf.string()}, 60).out;
  size_t at = info.find("Pages:");
  return at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
}

}  // namespace

int main() {
  // The hidden view needs a display, so this comes before any printing. A machine without Xvfb
  // skips the bench with exit code 0.
  if (oz::test::private_display().empty()) {
    std::puts("Xvfb is not installed");
    return 0;
  }
  httplib::Server server;
  std::string page = long_page();
  // The handler holds `page` by reference, so the string has to live until the server thread has
  // ended.
  server.Get("/long", [&](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
  int port = server.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until the server stops, so it gets its own thread. The port is bound
  // before that, and the loop below waits until requests can be answered.
  std::thread listening([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/long";
  oz::test::TempDir dir("webpage-bench");

  fs::path ours = dir / "ours.pdf";
  double ours_ms = oz::bench::median_ms(RUNS, [&] {
    // The last run's file goes first, so a failed print can't be counted with an older run's
    // pages.
    fs::remove(ours);
    oz::print_webpage({url, ours, std::chrono::minutes(10), {}, {}});
  });

  fs::path theirs = dir / "chromium.pdf";
  double chromium_ms = oz::bench::median_ms(RUNS, [&] {
    fs::remove(theirs);
    // A new profile for each run keeps Chromium from reusing a cache; setting it up falls inside
    // the timed part.
    oz::test::TempDir profile("chromium-profile");
    oz::bench::run({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--no-pdf-header-footer", "--user-data-dir=" + profile.path().string(),
                    "--print-to-pdf=" + theirs.string(), url});
  });

  std::printf("webpage of %zu KiB: ours %d pages in %.0f ms, chromium --headless %d pages in %.0f ms, ratio %.2f\n",
              page.size() / 1024, pages_of(ours), ours_ms, pages_of(theirs), chromium_ms, ours_ms / chromium_ms);
  // The stop has to come before the join, which would otherwise wait forever for the listening
  // thread.
  server.stop();
  listening.join();
  return 0;
}
