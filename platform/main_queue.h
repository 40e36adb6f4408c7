// Work handed to the GTK thread from any thread, ending when the window has gone.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace oz::platform {

class MainQueue {
 public:
  MainQueue();  // on the GTK thread

  bool on_main_thread() const { return std::this_thread::get_id() == main_id_; }

  // Runs the function on the GTK thread soon; false once the queue is closed.
  bool post(std::function<void()> fn);

  // Runs the function on the GTK thread and waits for its result (directly when already
  // there); none when the queue closed before it ran.
  template <class T>
  std::optional<T> call(std::function<T()> fn) {
    if (on_main_thread()) return fn();
    auto result = std::make_shared<std::promise<std::optional<T>>>();
    auto answer = result->get_future();
    bool posted = post([fn = std::move(fn), result] {
      try {
        result->set_value(fn());
      } catch (...) {
        result->set_value(std::nullopt);
      }
    });
    if (!posted) return std::nullopt;
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      if (closed()) return std::nullopt;
    return answer.get();
  }

  // No more work runs; waiting callers give up. GTK thread, when the window has gone.
  void close();
  bool closed() const;

 private:
  struct State {
    mutable std::mutex mu;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
  std::thread::id main_id_;
};

}  // namespace oz::platform
