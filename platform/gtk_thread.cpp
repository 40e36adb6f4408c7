/*
 * Keeps one lock-guarded record of which thread's queue GTK work goes to. A queue given by the
 * window wins, even over a thread started here earlier.
 */
#include "platform/gtk_thread.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace oz::platform {

namespace {

struct GtkThread {
  std::mutex mu;
  std::optional<MainQueue> window;
  bool own_tried = false;
  std::optional<MainQueue> own;
};

GtkThread& gtk_thread() {
  static GtkThread state;
  return state;
}

// GTK set up on a thread of its own, whose loop then runs for the life of the process.
std::optional<MainQueue> start_own_thread() {
  auto started = std::make_shared<std::promise<std::optional<MainQueue>>>();
  auto ready = started->get_future();
  std::thread([started] {
    if (!gtk_init_check(nullptr, nullptr)) {
      started->set_value(std::nullopt);
      return;
    }
    MainQueue queue;
    // Set before gtk_main, which doesn't return while the loop runs; the starter is blocked until
    // this value comes.
    started->set_value(queue);
    gtk_main();
  }).detach();
  return ready.get();
}

}  // namespace

void use_window_queue(const MainQueue& queue) {
  GtkThread& state = gtk_thread();
  std::lock_guard lock(state.mu);
  state.window = queue;
}

std::optional<MainQueue> gtk_queue() {
  GtkThread& state = gtk_thread();
  std::lock_guard lock(state.mu);
  if (state.window) return state.window;
  if (!state.own_tried) {
    // Marked before the attempt, so a failed one isn't repeated. The lock is held throughout, so
    // callers arriving meanwhile wait for the same result.
    state.own_tried = true;
    state.own = start_own_thread();
  }
  return state.own;
}

}  // namespace oz::platform
