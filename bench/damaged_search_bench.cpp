// Times a search for "the", the last page drawn and a save on copies of TeX Live manuals
// with 30 flipped bytes, against Poppler's pdftotext on the same copy. Not run by CI.
// Argument: how many copies (default 12).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "bench/bench_util.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace oz::bench;

namespace {

// The largest manuals first: damage costs most where there is most to read.
std::vector<fs::path> largest_manuals(size_t wanted) {
  std::vector<std::pair<uintmax_t, fs::path>> all;
  for (const auto& e : fs::recursive_directory_iterator("/usr/share/doc/texlive-doc"))
    if (e.path().extension() == ".pdf") all.emplace_back(e.file_size(), e.path());
  // Reverse iterators make the ascending pair sort run largest first; files of equal size fall
  // back to comparing their paths.
  std::sort(all.rbegin(), all.rend());
  std::vector<fs::path> chosen;
  for (size_t k = 0; k < wanted && k < all.size(); ++k) chosen.push_back(all[k].second);
  return chosen;
}

// Takes its own copy of the bytes, so the source stays intact, and a given seed yields the same
// damage on every run. Bytes must not be empty, because the position is a remainder by their
// count.
std::string flipped(std::string bytes, unsigned seed) {
  std::mt19937 random(seed);
  // Each round toggles one bit: a shift of 3 gives the mask 8. Positions may repeat, and the same
  // bit picked twice is restored, so 30 is an upper limit on changed bytes.
  for (int k = 0; k < 30; ++k) bytes[random() % bytes.size()] ^= char(1 << (random() % 8));
  return bytes;
}

// The clock stops after the answer is copied out, so a call that asks for its answer is also timed
// for that copy.
double ms_of(oz::Bridge& bridge, const char* name, oz::Record args, oz::Record* answer = nullptr) {
  auto start = Clock::now();
  oz::Record got = bridge.tab_call(nullptr, name, args);
  if (answer) *answer = got;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  oz::test::TempDir dir("damaged-search");
  // Set before the bridge is made, so that anything it looks up under HOME lands in the temporary
  // folder.
  setenv("HOME", dir.path().c_str(), 1);
  int copies = argc > 1 ? std::atoi(argv[1]) : 12;
  auto manuals = largest_manuals(4);
  auto bridge = oz::make_bridge();
  double worst_ratio = 0, worst_call = 0;
  for (int k = 0; k < copies && !manuals.empty(); ++k) {
    // Copies cycle through the manuals: with four of them, copy 5 uses index 1 again, but seed
    // 7005 damages it differently from copy 1.
    const fs::path& source = manuals[size_t(k) % manuals.size()];
    fs::path copy = dir / ("copy" + std::to_string(k) + ".pdf");
    oz::test::write_bytes(copy, flipped(oz::read_file(source), 7000 + unsigned(k)));
    oz::Record opened;
    double open = ms_of(*bridge, "open_file", oz::Record::array({copy.string()}), &opened);
    // A refused copy is reported and left out of both worst figures, its opening time included.
    if (!opened.contains("pages")) {
      std::printf("%2d %-28s refused: %s\n", k, source.filename().c_str(), opened.value("error", "").c_str());
      continue;
    }
    int pages = int(opened["pages"].size());
    double search = ms_of(*bridge, "search", oz::Record::array({"the"}));
    double last = ms_of(*bridge, "render_page", oz::Record::array({pages - 1, 1.0}));
    double save = ms_of(*bridge, "save_as", oz::Record::array({(dir / "saved.pdf").string()}));
    ms_of(*bridge, "close_document", oz::Record::array());
    double theirs = median_ms(1, [&] { run({"pdftotext", copy.string(), (dir / "theirs.txt").string()}); });
    // The floor of 1 ms keeps a very short peer run from inflating the ratio: 50 ms against 0.4 ms
    // counts as x50, not x125.
    double ratio = search / std::max(theirs, 1.0);
    worst_ratio = std::max(worst_ratio, ratio);
    worst_call = std::max({worst_call, open, search, last, save});
    std::printf("%2d %-28s %4d pages  open %7.0f  search %7.0f (pdftotext %6.0f, x%.2f)  last page %6.0f  save %6.0f ms\n",
                k, source.filename().c_str(), pages, open, search, theirs, ratio, last, save);
    // Flushed per copy, so finished rows are visible even if a later copy ends the process.
    std::fflush(stdout);
  }
  std::printf("slowest call %.0f ms; search at most x%.2f pdftotext's time\n", worst_call, worst_ratio);
}
