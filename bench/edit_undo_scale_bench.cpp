// An edit and an undo through the page calls as the page makes them, on Debian's TeX Live
// manuals (source3.pdf 1,611 pages, source2e.pdf 1,221 pages) against their first 12 pages as
// a file of their own, in the same run: the time of each, what the first edit adds to the
// process's memory, and what 40 edits keep for undo (in memory and in files) against the file.
// Goals: within 0.1 s of the 12-page file, at most 4x the file + 32 MB for the first edit,
// undo files of 40 edits within 4x the file. Not run by CI.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/compose.h"
#include "bench/bench_calls.h"
#include "bench/bench_util.h"
#include "document/model/pdf_model.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

double rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

struct Figures {
  double edit_ms, undo_ms, first_edit_mib, undo_kept_mib, file_mib;
};

Figures measure(const fs::path& file) {
  auto bridge = oz::make_bridge();
  call(*bridge, "open_file", oz::Record::array({file.string()}));
  call(*bridge, "render_page", oz::Record::array({0, 1.0}));
  double opened = rss_mib();
  call(*bridge, "page_op", oz::Record::array({"rotate", 0, 90}));
  double first = rss_mib() - opened;
  const int kRuns = 9;
  int page = 0;
  double edit = median_ms(kRuns, [&] { call(*bridge, "page_op", oz::Record::array({"rotate", ++page % 12, 90})); });
  double undo = median_ms(kRuns, [&] { call(*bridge, "undo", oz::Record::array()); });
  for (int k = 0; k < 40; ++k) call(*bridge, "page_op", oz::Record::array({"rotate", k % 12, 90}));
  const oz::PdfModel& model = bridge->need_doc();
  double kept = double(model.undo_stack().memory_bytes() + model.undo_stack().file_bytes()) / (1 << 20);
  call(*bridge, "close_document", oz::Record::array());
  return {edit, undo, first, kept, double(fs::file_size(file)) / (1 << 20)};
}

}  // namespace

int main() {
  oz::test::TempDir dir("bench");
  setenv("HOME", dir.path().c_str(), 1);  // settings, kept changes and undo files stay in here
  for (const char* name : {"l3kernel/source3.pdf", "base/source2e.pdf"}) {
    fs::path manual = fs::path("/usr/share/doc/texlive-doc/latex") / name;
    if (!fs::exists(manual)) {
      std::printf("no %s (texlive-latex-base-doc and the l3kernel documentation)\n", manual.c_str());
      continue;
    }
    fs::path first12 = dir / (manual.stem().string() + "-12.pdf");
    {
      oz::PdfModel whole(manual);
      std::vector<int> pages;
      for (int i = 0; i < 12; ++i) pages.push_back(i);
      whole.extract_pages(pages, first12);
    }
    Figures big = measure(manual), small = measure(first12);
    std::printf("%s (%.1f MiB) against its first 12 pages:\n", manual.filename().c_str(), big.file_mib);
    std::printf("  edit  %7.1f ms  12 pages %7.1f ms  difference %+6.1f ms (goal within 100 ms)\n", big.edit_ms,
                small.edit_ms, big.edit_ms - small.edit_ms);
    std::printf("  undo  %7.1f ms  12 pages %7.1f ms  difference %+6.1f ms (goal within 100 ms)\n", big.undo_ms,
                small.undo_ms, big.undo_ms - small.undo_ms);
    std::printf("  first edit adds %.1f MiB (goal at most %.1f MiB); 40 edits keep %.2f MiB for undo (goal within "
                "%.1f MiB)\n",
                big.first_edit_mib, 4 * big.file_mib + 32, big.undo_kept_mib, 4 * big.file_mib);
  }
}
