// Times the document calls (open, render, save) on 200 damaged copies of the TeX Live manuals
// on this machine, against mutool on the worst copies. Not run by CI.
// Arguments: none for the whole set; a copy's number to time that one alone; and a path to
// write that copy to instead.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "bench/bench_util.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/support/damaged_copies.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace oz::bench;
using oz::test::Damage;

namespace {

std::vector<fs::path> manuals(size_t wanted) {
  std::vector<fs::path> all;
  for (const auto& e : fs::recursive_directory_iterator("/usr/share/doc/texlive-doc"))
    if (e.path().extension() == ".pdf" && e.file_size() > 50'000) all.push_back(e.path());
  std::sort(all.begin(), all.end());
  std::vector<fs::path> chosen;
  for (size_t k = 0; k < wanted && !all.empty(); ++k) chosen.push_back(all[k * all.size() / wanted]);
  return chosen;
}

struct Timed {
  double open = 0, render = 0, save = 0;
  std::string refused;
};

// Copy k: the damage and the manual go round in turn, its seed fixed by k.
fs::path write_copy(const fs::path& dir, const std::vector<fs::path>& sources, int k) {
  fs::path copy = dir / ("copy" + std::to_string(k) + ".pdf");
  const fs::path& source = sources[size_t(k / 4) % sources.size()];
  oz::test::write_bytes(copy, oz::test::damaged_copy(oz::read_file(source), Damage(k % 4), 1000 + unsigned(k)));
  return copy;
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The calls as the page makes them: opening, three pages drawn, saving.
Timed time_calls(oz::Bridge& bridge, const fs::path& file) {
  Timed t;
  auto call = [&](const char* name, oz::Record args, double& ms) {
    auto start = Clock::now();
    oz::Record answer = bridge.tab_call(nullptr, name, args);
    ms += ms_since(start);
    if (answer.contains("error") && t.refused.empty()) t.refused = std::string(name) + ": " + answer["error"].get<std::string>();
    return answer;
  };
  oz::Record opened = call("open_file", oz::Record::array({file.string()}), t.open);
  if (!t.refused.empty()) return t;
  int pages = int(opened["pages"].size());
  for (int i : {0, pages / 2, pages - 1})
    if (i >= 0 && i < pages) call("render_page", oz::Record::array({i, 1.0}), t.render);
  call("save", oz::Record::array(), t.save);
  call("close_document", oz::Record::array(), t.save);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  oz::test::TempDir dir("damaged");
  auto sources = manuals(30);
  // Ghostscript's rewrites of a few manuals: another producer's structure.
  for (size_t k = 0; k < sources.size(); k += 5) {
    fs::path rewritten = dir / ("gs-" + sources[k].filename().string());
    run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", rewritten.string(), sources[k].string()});
    if (fs::exists(rewritten)) sources.push_back(rewritten);
  }
  const char* wanted = std::getenv("DAMAGED_COPIES");
  const int kCopies = wanted ? std::atoi(wanted) : 200;
  int only = argc > 1 ? std::atoi(argv[1]) : -1;
  if (argc > 2) {  // the copy alone, kept where asked
    fs::copy_file(write_copy(dir.path(), sources, only), argv[2], fs::copy_options::overwrite_existing);
    return 0;
  }
  struct Worst {
    double ms = 0;
    int copy = -1;
  } worst_open, worst_render, worst_save;
  int refused = 0;
  std::vector<std::pair<double, int>> saves;  // ms, copy
  setenv("HOME", dir.path().c_str(), 1);
  auto bridge = oz::make_bridge();
  for (int k = 0; k < kCopies; ++k) {
    if (only >= 0 && k != only) continue;
    Damage damage = Damage(k % 4);
    const fs::path& source = sources[size_t(k / 4) % sources.size()];
    fs::path copy = write_copy(dir.path(), sources, k);
    Timed t = time_calls(*bridge, copy);
    fs::remove(copy);
    fs::remove(dir / ("copy" + std::to_string(k) + "_edited.pdf"));
    refused += !t.refused.empty();
    if (t.refused.empty()) saves.emplace_back(t.save, k);
    for (auto [worst, ms] : {std::pair{&worst_open, t.open}, {&worst_render, t.render}, {&worst_save, t.save}})
      if (ms > worst->ms) *worst = {ms, k};
    std::printf("%3d %-16s %-40s open %8.0f render %8.0f save %8.0f ms %s\n", k, oz::test::damage_name(damage),
                source.filename().c_str(), t.open, t.render, t.save, t.refused.c_str());
    std::fflush(stdout);
  }
  std::printf("refused %d of %d\n", refused, only >= 0 ? 1 : kCopies);
  for (auto [what, worst] : {std::pair{"open", worst_open}, {"render 3 pages", worst_render}, {"save", worst_save}})
    std::printf("slowest %-15s %9.0f ms  (copy %d)\n", what, worst.ms, worst.copy);
  // The peer on the slowest saves (mutool gives up on some copies, which makes it quick there).
  std::sort(saves.rbegin(), saves.rend());
  for (size_t k = 0; k < saves.size() && k < 3; ++k) {
    fs::path copy = write_copy(dir.path(), sources, saves[k].second);
    double theirs = median_ms(1, [&] { run({"mutool", "clean", "-gggz", copy.string(), (dir / "theirs.pdf").string()}); });
    std::string what = "save of copy " + std::to_string(saves[k].second);
    row(what.c_str(), saves[k].first, theirs, "mutool clean -gggz copy.pdf out.pdf");
  }
  return 0;
}
