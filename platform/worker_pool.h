// A few worker threads that run queued jobs, so the GTK thread never waits on the work.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace oz::platform {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  // Takes no new jobs; waits a short while for running ones, then lets them finish alone.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);

 private:
  struct State {
    std::mutex mu;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    int running = 0;  // threads still alive
    bool stopping = false;
  };
  static void work(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace oz::platform
