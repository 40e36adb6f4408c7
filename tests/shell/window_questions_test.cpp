// The window's own dialogs under Xvfb: while a question or a file chooser waits for the person,
// the page's busy line steps aside, and it comes back with the answer.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/web_window.h"
#include "app/app_window.h"
#include "app/compose.h"
#include "app/window_bridge.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// The page's status line and its script, with a driver: for each dialog it shows a busy line,
// asks the window for the dialog, reports the line while the dialog is open, then after it.
constexpr const char* PAGE = R"(<!doctype html><html><head><meta charset="utf-8">
<script src="js/status.js"></script></head><body>
<p id="status-text"></p>
<div id="status-progress" hidden><span id="status-progress-text"></span><button id="status-stop" hidden>Stop</button></div>
<div id="toasts"></div>
<script>
const line = () => ({ shown: !document.getElementById('status-progress').hidden,
  text: document.getElementById('status-progress-text').textContent });
// Waits for the line to be hidden: the callback comes from the window, in its own time.
const hidden = () => new Promise((resolve) => {
  const look = () => { if (!line().shown) { watch.disconnect(); resolve(); } };
  const watch = new MutationObserver(look);
  watch.observe(document.getElementById('status-progress'), { attributes: true });
  look();
});
async function run() {
  const seen = [];
  for (const dialog of ['question', 'save', 'open', 'folder']) {
    Status.busy('Saving the copy\u2026');
    const before = line();
    const answered = orlenzo.call('probe_dialog', [dialog]);
    await hidden();
    const during = line();
    await orlenzo.call('probe_answer', []);
    await answered;
    seen.push({ dialog, before, during, after: line() });
  }
  await orlenzo.call('probe_done', [seen]);
  window.close();
}
run();
</script></body></html>)";

// Answers the dialog in front as the person closing it would (No, Cancel).
void dismiss_dialogs() {
  // GTK hands over the list itself but not the windows in it, so the list is freed and the widgets
  // are left alone. Message dialogs take No and file choosers take Cancel, as each kind has its
  // own buttons.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_IS_MESSAGE_DIALOG(w->data) ? GTK_RESPONSE_NO : GTK_RESPONSE_CANCEL);
  g_list_free(windows);
}

// Does its work in the process started by the outer test, which sets the variable read here; in a
// plain run of the binary it is skipped.
TEST(WindowQuestionsInner, BusyLineStepsAside) {
  const char* out_env = std::getenv("ORLENZO_QUESTIONS_OUT");
  if (!out_env) GTEST_SKIP() << "runs inside WindowQuestions.TheBusyLineStepsAsideWhileTheWindowAsks";
  fs::path out(out_env);
  fs::create_directories(out / "home");
  // Set before the bridge is made, so that whatever it looks up under the home folder lands in the
  // test's own.
  setenv("HOME", (out / "home").c_str(), 1);
  fs::path page = out / "page";
  fs::create_directories(page / "js");
  // The page loads the application's own status script, so its real busy line is tested and not a
  // copy of it.
  fs::copy_file(test::source_dir() / "ui" / "js" / "status.js", page / "js" / "status.js");
  std::ofstream(page / "index.html") << PAGE;
  // A hung window would block run_window for good. Exit code 3 skips destructors, which could hang
  // too, and makes the outer test's command fail.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(240));  // only a hang takes this long
    std::fprintf(stderr, "the window did not close in time\n");
    std::_Exit(3);
  }).detach();

  auto bridge = make_bridge();
  Record seen;
  // Each dialog call returns once the dialog is answered, so the page's "answered" promise stays
  // open meanwhile. The page must not await it before sending "probe_answer", or neither would
  // ever finish.
  bridge->calls().add({"probe_dialog", "core", Wrapper::safe, [](Bridge& b, const Args& a) {
                         PageWindow& window = *b.window();
                         std::string dialog = a.text(0);
                         if (dialog == "question") window.ask_yes_no("Save As", "Replace it?");
                         if (dialog == "save") window.save_dialog(fs::temp_directory_path(), "copy.pdf", {});
                         if (dialog == "open") window.open_dialog({}, false);
                         if (dialog == "folder") window.folder_dialog();
                         return Record{{"ok", true}};
                       }});
  bridge->calls().add({"probe_answer", "core", Wrapper::safe, [](Bridge& b, const Args&) {
                         auto* window = dynamic_cast<WindowBridge*>(b.window());
                         // GTK may be touched from the main thread alone, so the answer is posted
                         // to that thread's queue. Nothing waits for it here; the page learns of
                         // it when its "probe_dialog" call returns.
                         window->window().main_queue().post(dismiss_dialogs);
                         return Record{{"ok", true}};
                       }});
  bridge->calls().add({"probe_done", "core", Wrapper::safe, [&](Bridge&, const Args& a) {
                         seen = a.at(0);
                         return Record{{"ok", true}};
                       }});

  // Returns when the page closes its window, which it does after "probe_done", so "seen" is filled
  // by then.
  ASSERT_TRUE(run_window(*bridge, {page, false}));

  ASSERT_TRUE(seen.is_array()) << "the page never reported";
  ASSERT_EQ(seen.size(), 4u);
  const Record busy{{"shown", true}, {"text", "Saving the copy\xE2\x80\xA6"}};
  for (const Record& s : seen) {
    SCOPED_TRACE(s["dialog"].get<std::string>());
    EXPECT_EQ(s["before"], busy);
    // The text is not compared while the dialog is open, as what a hidden line holds does not
    // matter.
    EXPECT_EQ(s["during"]["shown"], false);
    EXPECT_EQ(s["after"], busy);
  }
}

TEST(WindowQuestions, TheBusyLineStepsAsideWhileTheWindowAsks) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is missing";
  test::TempDir out("questions");
  fs::path self = fs::read_symlink("/proc/self/exe");
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The option is added after those already set, because the sanitizer lets a later value win.
  std::string quiet_leaks = std::string(asan ? asan : "") + ":detect_leaks=0";  // GTK's caches
  // Without the portal the file choosers are GTK windows of this process, where dismiss_dialogs
  // can find them. The limit of 300 seconds is longer than the inner 240, so a hang is first
  // reported by the test itself.
  std::string command = "NO_AT_BRIDGE=1 GTK_USE_PORTAL=0 ASAN_OPTIONS='" + quiet_leaks + "' ORLENZO_QUESTIONS_OUT='" +
                        out.path().string() + "' timeout 300 xvfb-run -a -s '-screen 0 1200x900x24' '" + self.string() +
                        "' --gtest_filter=WindowQuestionsInner.BusyLineStepsAside";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace oz
