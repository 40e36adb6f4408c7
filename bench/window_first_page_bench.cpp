// From starting the program with a file to the first page's words on the screen, in the real
// window under a private X server, read from the screen's own pixels: when the window shows,
// when the page's white sheet shows and when its words do. The peer is `mutool draw` of page 1
// at the sheet's width on the screen, run in the same go. Goal for the words: at most
// 1.5 s + 1.5 x mutool. Not run by CI:
//   bench_window_first_page_bench [file.pdf...]
#include <gdk/gdk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int RUNS = 5;
constexpr const char* DOCS = "/usr/share/doc/texlive-doc/latex";
constexpr double LIMIT_S = 120;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// What the screen shows: nothing yet, the window, the page's white sheet, the sheet with words.
struct Look {
  bool window = false;
  int sheet_width = 0;  // 0 while no sheet shows
  bool words = false;
};

// The sheet is the widest run of columns that are white down most of the screen below the
// bars (the thumbnails are white too, but narrow); its words are the dark pixels inside it.
Look look_at_screen() {
  Look look;
  GdkWindow* root = gdk_get_default_root_window();
  int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
  if (!shot) return look;
  const guchar* px = gdk_pixbuf_read_pixels(shot);
  int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  auto at = [&](int x, int y) { return px + size_t(y) * stride + size_t(x) * channels; };
  const int top = h / 5;
  std::vector<int> white(w, 0);
  for (int y = top; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const guchar* p = at(x, y);
      if (p[0] || p[1] || p[2]) look.window = true;
      if (p[0] >= 250 && p[1] >= 250 && p[2] >= 250) ++white[x];
    }
  int best_from = 0, best_len = 0;
  for (int x = 0; x < w;) {
    if (white[x] < (h - top) / 2) {
      ++x;
      continue;
    }
    int from = x;
    while (x < w && white[x] >= (h - top) / 2) ++x;
    if (x - from > best_len) best_from = from, best_len = x - from;
  }
  if (best_len >= 300) {
    look.sheet_width = best_len;
    // Only the rows of the sheet: its left margin is white (below the window the screen is black).
    int dark = 0;
    for (int y = top; y < h; ++y) {
      const guchar* edge = at(best_from + 2, y);
      if (edge[0] < 250 || edge[1] < 250 || edge[2] < 250) continue;
      for (int x = best_from; x < best_from + best_len; ++x) {
        const guchar* p = at(x, y);
        if (p[0] + p[1] + p[2] < 3 * 100) ++dark;
      }
    }
    look.words = dark > 300;
  }
  g_object_unref(shot);
  return look;
}

pid_t start_program(const fs::path& home, const std::string& pdf) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("HOME=", 0) != 0) env_text.emplace_back(*e);
  env_text.push_back("HOME=" + home.string());
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string binary = (oz::test::binary_dir() / "orlenzo").string();
  std::vector<std::string> args = {binary, pdf};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, binary.c_str(), &quiet, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&quiet);
  return rc == 0 ? pid : -1;
}

void stop_program(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int k = 0; k < 300 && waitpid(pid, nullptr, WNOHANG) != pid; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, WNOHANG);
}

struct Times {
  double window = 0, sheet = 0, words = 0;
  int sheet_width = 0;
};

std::optional<Times> launch_to_words(const std::string& pdf) {
  oz::test::TempDir home("window-bench");
  Times t;
  auto t0 = Clock::now();
  pid_t pid = start_program(home.path(), pdf);
  if (pid <= 0) return std::nullopt;
  bool seen_window = false, seen_sheet = false;
  while (seconds_since(t0) < LIMIT_S) {
    Look look = look_at_screen();
    double now = seconds_since(t0);
    if (look.window && !seen_window) seen_window = true, t.window = now;
    if (look.sheet_width && !seen_sheet) seen_sheet = true, t.sheet = now, t.sheet_width = look.sheet_width;
    if (look.words) {
      t.words = now;
      t.sheet_width = look.sheet_width;
      stop_program(pid);
      return t;
    }    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // leave the program the cores
  }
  stop_program(pid);
  return std::nullopt;
}

double mutool_draw(const std::string& pdf, int width, const fs::path& out) {
  auto t0 = Clock::now();
  oz::bench::run({"mutool", "draw", "-q", "-w", std::to_string(width), "-o", out.string(), pdf, "1"});
  return seconds_since(t0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (oz::test::private_display().empty()) {
    std::puts("Xvfb is not installed");
    return 0;
  }
  gdk_init(&argc, &argv);
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
  if (files.empty()) files = {std::string(DOCS) + "/amsmath/amsmath.pdf", std::string(DOCS) + "/base/source2e.pdf"};
  oz::test::TempDir scratch("window-bench-peer");
  for (const auto& pdf : files) {
    std::vector<double> window, sheet, words, peer;
    for (int run = 0; run < RUNS; ++run) {
      std::optional<Times> t = launch_to_words(pdf);
      if (!t) {
        std::printf("%s: the page's words never showed\n", pdf.c_str());
        break;
      }
      window.push_back(t->window);
      sheet.push_back(t->sheet);
      words.push_back(t->words);
      peer.push_back(mutool_draw(pdf, t->sheet_width, scratch / "peer.png"));
    }
    if (words.empty()) continue;
    double goal = 1.5 + 1.5 * median(peer);
    std::printf("%s: window %.2f s   white sheet %.2f s   words %.2f s   mutool draw %.2f s   goal <= %.2f s: %s\n",
                fs::path(pdf).filename().c_str(), median(window), median(sheet), median(words), median(peer), goal,
                median(words) <= goal ? "met" : "missed");
  }
  return 0;
}
