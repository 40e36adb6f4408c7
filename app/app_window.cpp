#include "app/app_window.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/dark_mode.h"
#include "platform/worker_pool.h"
#include "app/single_copy.h"
#include "app/window_bridge.h"
#include "shell/startup/brand.h"
#include "shell/bridge/bridge.h"
#include "shell/startup/closing.h"
#include "shell/startup/looks.h"
#include "shell/files/places.h"
#include "shell/startup/settings.h"
#include "base/log.h"

namespace oz {

namespace {

constexpr int WORKERS = 8;

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

platform::WindowOptions window_options(const AppWindowOptions& app) {
  Record settings = load_settings();
  std::string theme = theme_of(settings);
  bool dark = theme == "dark" || (theme == "system" && platform::system_prefers_dark());
  platform::WindowOptions options;
  options.title = brand().name;
  options.background = look_background(look_of(settings), dark);
  options.page_dir = app.page_dir;
  options.storage_dir = config_dir() / "webview";
  options.page_script = page_api_script(options.channel);
  options.debug = app.debug;
  return options;
}

}  // namespace

bool display_available() { return set("DISPLAY") || set("WAYLAND_DISPLAY"); }

bool run_window(Bridge& bridge, const AppWindowOptions& app) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  platform::WorkerPool workers(WORKERS);
  std::shared_ptr<platform::WebWindow> window;

  platform::WindowHandlers handlers;
  // Page calls are answered on workers: the GTK thread never waits on the bridge.
  handlers.message = [&bridge, &workers](const std::string& message, platform::Reply reply) {
    workers.submit([&bridge, message, reply = std::move(reply)] { reply(answer_page_message(bridge, message)); });
  };
  // The question about unsaved changes takes the bridge lock and asks through a dialog,
  // so it runs on a thread of its own (never queued behind slow page calls) while the
  // GTK thread goes on serving the window.
  auto closing = std::make_shared<std::atomic<bool>>(false);
  handlers.close_request = [&bridge, &window, closing] {
    if (closing->exchange(true)) return;
    std::thread([&bridge, window, closing] {
      bool close = false;
      try {
        close = confirm_close(bridge);
      } catch (const std::exception& e) {
        log().error(std::string("closing: ") + e.what());
        close = true;
      }
      if (close)
        window->close();
      else
        *closing = false;
    }).detach();
  };
  handlers.drop = [&bridge](std::vector<std::string> paths) { files_dropped(bridge, paths); };

  window = std::make_shared<platform::WebWindow>(window_options(app), std::move(handlers));
  bridge.set_window(std::make_shared<WindowBridge>(window));
  bridge.hooks.quit = [window] { window->close(); };
  std::unique_ptr<Listener> other_copies = single_copy_mode() ? listen_for_other_copies(window) : nullptr;
  window->run();
  other_copies.reset();
  bridge.set_window(nullptr);
  bridge.hooks.quit = [] {};
  return true;
}

}  // namespace oz
