// The application's window under Xvfb: a small page calls the bridge through the window's
// script channel, a screenshot is written, and the window closes by itself.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/web_window.h"
#include "app/app_window.h"
#include "app/compose.h"
#include "app/window_bridge.h"
#include "base/files.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

bool screenshot(const fs::path& file) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!shot) return false;
  bool saved = gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return saved;
}

// Run twice by the test below, each time in a fresh process under Xvfb; skipped otherwise.
TEST(StartupWindowInner, PageRoundTrip) {
  const char* out_env = std::getenv("ORLENZO_SMOKE_OUT");
  if (!out_env) GTEST_SKIP() << "runs inside StartupWindow.ThePageCallsTheBridgeAndTheWindowCloses";
  fs::path out(out_env);
  int run = std::atoi(std::getenv("ORLENZO_SMOKE_RUN"));
  // Both runs share one data folder, as two starts of the application do.
  fs::create_directories(out / "home");
  setenv("HOME", (out / "home").c_str(), 1);
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(240));  // only a hang takes this long
    std::fprintf(stderr, "the window did not close in time\n");
    std::_Exit(3);
  }).detach();

  auto bridge = make_bridge({out / "start.pdf"});
  Record report, opened;
  bridge->calls().add({"smoke_report", "core", Wrapper::safe, [&](Bridge& b, const Args& a) {
                         report = a.at(0);
                         open_from_os(b, {(out / "handed.pdf").string()});
                         return Record{{"ok", true}};
                       }});
  bridge->calls().add({"smoke_done", "core", Wrapper::safe, [&](Bridge& b, const Args& a) {
                         opened = a.at(0);
                         auto* window = dynamic_cast<WindowBridge*>(b.window());
                         fs::path shot = out / ("window-" + std::to_string(run) + ".png");
                         bool taken = window->window().main_queue().call<bool>([shot] { return screenshot(shot); })
                                          .value_or(false);
                         return Record{{"ok", taken}};
                       }});

  ASSERT_TRUE(run_window(*bridge, {test::source_dir() / "tests" / "shell" / "startup_page", false}));

  ASSERT_TRUE(report.is_object()) << "the page never reported";
  const Record& r = report["record"];
  EXPECT_EQ(r["name"], "Orlenzo");
  EXPECT_EQ(r["dev"], false);
  EXPECT_EQ(r["start_files"], Record::array({(out / "start.pdf").string()}));
  auto openable = r["openable"].get<std::vector<std::string>>();
  EXPECT_TRUE(std::is_sorted(openable.begin(), openable.end()));
  EXPECT_NE(std::find(openable.begin(), openable.end(), ".pdf"), openable.end());
  EXPECT_EQ(report["tabs"], (Record{{"tabs", Record::array()}, {"active", nullptr}}));
  EXPECT_EQ(report["unknown"], (Record{{"error", "Unknown action."}}));
  EXPECT_EQ(opened, Record::array({(out / "handed.pdf").string()}));
  // The page's local storage lasts from one run to the next.
  if (run == 1) {
    EXPECT_TRUE(report["runs_before"].is_null());
  } else {
    EXPECT_EQ(report["runs_before"], "1");
  }
}

TEST(StartupWindow, ThePageCallsTheBridgeAndTheWindowCloses) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is missing";
  test::TempDir out("window");
  fs::path self = fs::read_symlink("/proc/self/exe");
  // GTK, fontconfig and WebKit keep caches until the process ends, which LeakSanitizer
  // would count as leaks of the window process; memory errors are still caught there.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string quiet_leaks = std::string(asan ? asan : "") + ":detect_leaks=0";
  for (int run = 1; run <= 2; ++run) {
    std::string command = "NO_AT_BRIDGE=1 ASAN_OPTIONS='" + quiet_leaks + "' ORLENZO_SMOKE_OUT='" +
                          out.path().string() + "' ORLENZO_SMOKE_RUN=" +
                          std::to_string(run) + " timeout 300 xvfb-run -a -s '-screen 0 1400x1000x24' '" +
                          self.string() + "' --gtest_filter=StartupWindowInner.PageRoundTrip";
    ASSERT_EQ(std::system(command.c_str()), 0) << "run " << run;
    std::string png = read_file(out / ("window-" + std::to_string(run) + ".png"));
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
  if (const char* keep = std::getenv("ORLENZO_SCREENSHOT_DIR"))
    fs::copy_file(out / "window-2.png", fs::path(keep) / "window.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace oz
