// Times the document model on a 500-page PDF against mutool doing the same work, and
// reports peak memory after 40 edits. Not run by CI.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "document/pdf_model.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror("posix_spawnp");
    return;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed\n", args[0]);
}

void row(const char* what, double ours, double theirs, const char* their_command) {
  std::printf("%-34s %9.1f ms   mutool %9.1f ms   ratio %5.2f   (%s)\n", what, ours, theirs, ours / theirs,
              their_command);
}

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  oz::test::TempDir dir("bench");
  const int kPages = 500;
  const int kPage = 250;  // 1-based for mutool
  auto file = dir / "big.pdf";
  oz::test::write_bytes(file, oz::test::plain_pdf(kPages));
  std::string f = file.string(), out = (dir / "out.pdf").string(), png = (dir / "out.png").string();
  std::printf("fixture: %d pages, %.1f MB\n", kPages, double(std::filesystem::file_size(file)) / 1e6);

  const int kRuns = 5;
  double open_ours = median_ms(kRuns, [&] { oz::PdfModel model(file); (void)model.page_count(); });
  double open_theirs = median_ms(kRuns, [&] { run({"mutool", "show", f, "trailer"}); });
  row("open (+ page count)", open_ours, open_theirs, "mutool show file trailer");

  oz::PdfModel model(file);
  (void)model.render_png(kPage - 1, 1.5);  // the first render loads the font and fills the store
  double render_warm = median_ms(kRuns, [&] { (void)model.render_png(kPage - 1, 1.5); });
  double render_cold = median_ms(kRuns, [&] {
    oz::PdfModel fresh(file);
    (void)fresh.render_png(kPage - 1, 1.5);
  });
  double render_theirs =
      median_ms(kRuns, [&] { run({"mutool", "draw", "-r", "108", "-o", png, f, std::to_string(kPage)}); });
  row("render PNG zoom 1.5 (warm model)", render_warm, render_theirs, "mutool draw -r 108 -o out.png file 250");
  row("open + render PNG (fresh model)", render_cold, render_theirs, "same, start-up included on its side");
  std::printf("%-34s %9.1f ms   (mutool draw minus mutool show: %.1f ms)\n", "  mutool start-up + open alone",
              open_theirs, render_theirs - open_theirs);

  double edit_ours = median_ms(kRuns, [&] { model.rotate(kPage - 1, 90); });
  double rewrite_theirs = median_ms(kRuns, [&] { run({"mutool", "clean", f, out}); });
  row("rotate with its snapshot", edit_ours, rewrite_theirs, "mutool clean file out.pdf");
  double undo_ours = median_ms(kRuns, [&] { model.undo(); });
  row("undo", undo_ours, rewrite_theirs, "mutool clean file out.pdf");

  auto target = dir / "saved.pdf";
  double save_ours = median_ms(kRuns, [&] { model.save(target); });
  double save_theirs = median_ms(kRuns, [&] { run({"mutool", "clean", "-gggz", f, out}); });
  row("save (garbage 3, deflate)", save_ours, save_theirs, "mutool clean -gggz file out.pdf");

  long before = peak_rss_kb();
  oz::PdfModel edited(file);
  for (int k = 0; k < 40; ++k) edited.rotate(k % kPages, 90);
  size_t held = 0;
  for (const auto& entry : edited.undo_stack()) held += entry.size();
  std::printf("peak RSS after 40 edits: %.1f MB (before: %.1f MB); undo entries %zu holding %.1f MB\n",
              double(peak_rss_kb()) / 1024, double(before) / 1024, edited.undo_stack().size(), double(held) / 1e6);
  return 0;
}
