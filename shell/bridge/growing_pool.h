// Worker threads that start only when work comes and none is free, up to a limit:
// a program that never serves a request starts none.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace oz {

class GrowingPool {
 public:
  explicit GrowingPool(size_t most_threads) : most_threads_(most_threads ? most_threads : 1) {}
  ~GrowingPool() { shutdown(); }
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;

  void enqueue(std::function<void()> job);
  // Runs what is queued, then ends every thread.
  void shutdown();
  size_t started() const;
  size_t idle() const;

 private:
  void work();

  const size_t most_threads_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool ending_ = false;
};

}  // namespace oz
