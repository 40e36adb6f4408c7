/*
 * Hands queued jobs to worker threads under one mutex, adding a thread only when the idle ones
 * cannot cover the queue; a job itself runs unlocked.
 */
#include "shell/bridge/growing_pool.h"

namespace oz {

void GrowingPool::enqueue(std::function<void()> job) {
  std::lock_guard lock(mu_);
  if (ending_) return;
  jobs_.push_back(std::move(job));
  // A notified worker counts as idle until it wakes, so idle workers are weighed against queued
  // jobs: one idle worker and two queued jobs start another thread.
  if (idle_ >= jobs_.size() || threads_.size() >= most_threads_) {
    wake_.notify_one();
    return;
  }
  threads_.emplace_back([this] { work(); });
}

void GrowingPool::shutdown() {
  std::vector<std::thread> ending;
  {
    std::lock_guard lock(mu_);
    ending_ = true;
    ending.swap(threads_);
  }
  wake_.notify_all();
  for (auto& thread : ending) thread.join();
}

size_t GrowingPool::started() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

size_t GrowingPool::idle() const {
  std::lock_guard lock(mu_);
  return idle_;
}

void GrowingPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
    --idle_;
    // Tested instead of ending_, so jobs queued before the shutdown still run.
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace oz
