#include "platform/worker_pool.h"

#include <chrono>
#include <thread>

namespace oz::platform {

WorkerPool::WorkerPool(int threads) : state_(std::make_shared<State>()) {
  state_->running = threads;
  for (int i = 0; i < threads; ++i) std::thread(work, state_).detach();
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(state_->mu);
  state_->stopping = true;
  state_->wake.notify_all();
  // Jobs may wait on long work (a network request): don't hold the caller for them.
  state_->idle.wait_for(lock, std::chrono::seconds(2), [&] { return state_->running == 0; });
}

void WorkerPool::submit(std::function<void()> job) {
  std::lock_guard lock(state_->mu);
  if (state_->stopping) return;
  state_->jobs.push_back(std::move(job));
  state_->wake.notify_one();
}

void WorkerPool::work(std::shared_ptr<State> state) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(state->mu);
      state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
      if (state->jobs.empty()) {
        if (--state->running == 0) state->idle.notify_all();
        return;
      }
      job = std::move(state->jobs.front());
      state->jobs.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job reports its own failures; one that escapes must not end the process.
    }
  }
}

}  // namespace oz::platform
