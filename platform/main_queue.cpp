/*
 * Hands functions from other threads to the GTK main loop as idle sources. The closed flag is
 * checked when a function is posted and again just before it runs, so work queued before close()
 * is dropped. Tasks share ownership of the flag's state and can still read it after the queue
 * object has gone.
 */
#include "platform/main_queue.h"

#include <glib.h>

namespace oz::platform {

namespace {

struct Task {
  std::function<bool()> is_closed;
  std::function<void()> fn;
};

gboolean run_task(gpointer data) {
  auto* task = static_cast<Task*>(data);
  // The lock is released before the function starts, so posted work may call post() or close()
  // itself.
  if (!task->is_closed()) task->fn();
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

MainQueue::MainQueue() : state_(std::make_shared<State>()), main_id_(std::this_thread::get_id()) {}

bool MainQueue::post(std::function<void()> fn) {
  if (closed()) return false;
  auto state = state_;
  auto* task = new Task{[state] {
                          std::lock_guard lock(state->mu);
                          return state->closed;
                        },
                        std::move(fn)};
  // Always queued, never run in place: GTK is only ever touched from its own thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, task, drop_task);
  return true;
}

void MainQueue::close() {
  std::lock_guard lock(state_->mu);
  state_->closed = true;
}

bool MainQueue::closed() const {
  std::lock_guard lock(state_->mu);
  return state_->closed;
}

}  // namespace oz::platform
