/*
 * Joins the listener for later copies to the running window: the files handed over go to the page
 * as one script call, and the window comes forward even when the list is empty.
 */
#include "app/single_copy.h"

#include "app/window_bridge.h"
#include "base/log.h"

namespace oz {

std::unique_ptr<Listener> listen_for_other_copies(std::shared_ptr<platform::WebWindow> window) {
  // Runs on a connection's thread: only the window's thread-safe calls, never the bridge.
  auto listener = std::make_unique<Listener>([window](std::vector<std::filesystem::path> files) {
    if (!files.empty()) {
      Record list = Record::array();
      std::string names;
      for (const auto& f : files) {
        list.push_back(f.string());
        names += (names.empty() ? "" : ", ") + f.filename().string();
      }
      log().info("asked to open " + names);
      window->run_script(callback_script("window.onFilesDropped", list));
    }
    window->to_front();
  });
  try {
    listener->start();
  } catch (const std::exception& e) {
    log().error(std::string("couldn't listen for other copies: ") + e.what());
    return nullptr;
  }
  return listener;
}

}  // namespace oz
