// Times opening a 20-page .docx through open_file (LibreOffice with a fresh private profile,
// then the copy opened in a tab) against soffice --convert-to pdf alone, with a fresh profile
// and with a warm one. Not run by CI.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/compose.h"
#include "shell/files/places.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"
#include "tools/finders.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each timing runs its work several times on a steady clock and keeps the median. main points HOME
// at a temporary folder, has LibreOffice make the test .docx there, and then measures four cases
// in turn: open_file with its "opened" folder removed, plain conversion with a new profile, plain
// conversion with a reused profile, and open_file again. The order matters, because the last case
// relies on what the first left in "opened". Failures inside a timed run are printed and don't
// stop the benchmark.
double median_s(int runs, const std::function<void(int)>& work) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    auto start = Clock::now();
    work(k);
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // Three runs give index 1, the middle value. An even count would give the upper of the two
  // middle values, and runs must be at least 1, or this reads an empty vector.
  return times[times.size() / 2];
}

std::vector<std::string> soffice_args(const fs::path& soffice, const fs::path& profile, const fs::path& outdir,
                                      const fs::path& src) {
  return {soffice.string(), "-env:UserInstallation=file://" + profile.string(), "--headless", "--norestore",
          "--convert-to", "pdf", "--outdir", outdir.string(), src.string()};
}

}  // namespace

int main() {
  oz::test::TempDir home("bench");
  // This has to come before the oz calls and the child programs, which inherit the changed
  // environment.
  setenv("HOME", home.path().c_str(), 1);
  auto soffice = oz::find_soffice();
  if (!soffice) {
    std::puts("LibreOffice isn't installed");
    return 1;
  }
  // 20 pages of text, made into a .docx by LibreOffice itself.
  std::string text;
  for (int line = 0; line < 20 * 62; ++line) text += "Line " + std::to_string(line) + " of the long report, with a few more words.\n";
  fs::path txt = home / "report.txt";
  oz::test::write_bytes(txt, text);
  oz::test::TempDir made_profile("lo");
  oz::run_program({soffice->string(), "-env:UserInstallation=file://" + made_profile.path().string(), "--headless",
                   "--norestore", "--convert-to", "docx:MS Word 2007 XML", "--outdir", home.path().string(),
                   txt.string()},
                  300);
  fs::path docx = home / "report.docx";
  // The result is judged by the file alone; LibreOffice names it after the source, so report.txt
  // becomes report.docx.
  if (!fs::exists(docx)) {
    std::puts("could not make the .docx");
    return 1;
  }
  const int runs = 3;

  double open_s = median_s(runs, [&](int) {
    // Deleting the folder inside the timed work, before every run, keeps a later run from reusing
    // the copy an earlier one made.
    fs::remove_all(oz::config_dir() / "opened");
    auto bridge = oz::make_bridge();
    oz::Record answer = bridge->tab_call(nullptr, "open_file", oz::Record::array({docx.string()}));
    if (answer.contains("error")) std::printf("open_file failed: %s\n", answer["error"].get<std::string>().c_str());
    else if (answer["pages"].size() < 20) std::printf("only %zu pages\n", answer["pages"].size());
  });
  double fresh_s = median_s(runs, [&](int) {
    // The "profile" subfolder doesn't exist yet, so soffice has to set one up in every run, and
    // that cost is part of this figure.
    oz::test::TempDir profile("lo"), out("out");
    oz::run_program(soffice_args(*soffice, profile.path() / "profile", out.path(), docx), 300);
  });
  oz::test::TempDir warm("warm");
  oz::run_program(soffice_args(*soffice, warm.path() / "profile", warm.path(), docx), 300);  // first start makes it
  double warm_s = median_s(runs, [&](int) {
    oz::test::TempDir out("out");
    oz::run_program(soffice_args(*soffice, warm.path() / "profile", out.path(), docx), 300);
  });
  // Nothing clears "opened" here, so these runs can find the earlier copy, while the new bridge
  // carries nothing over in memory.
  double hit_s = median_s(runs, [&](int) {
    auto bridge = oz::make_bridge();
    oz::Record answer = bridge->tab_call(nullptr, "open_file", oz::Record::array({docx.string()}));
    if (answer.contains("error")) std::printf("open_file failed: %s\n", answer["error"].get<std::string>().c_str());
  });
  std::printf("20-page .docx, median of %d runs\n", runs);
  std::printf("  open_file (fresh private profile, then the tab): %.2f s\n", open_s);
  std::printf("  soffice --convert-to pdf, fresh profile:         %.2f s  (open_file / this = %.2f)\n", fresh_s,
              open_s / fresh_s);
  std::printf("  soffice --convert-to pdf, warm profile:          %.2f s  (open_file / this = %.2f)\n", warm_s,
              open_s / warm_s);
  std::printf("  open_file again (cache hit):                     %.4f s\n", hit_s);
  return 0;
}
