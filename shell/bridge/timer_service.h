// One thread that runs callbacks at their deadlines; each deadline can be cancelled.
// Cancelling never waits for a callback that has already started, so it may be done while
// holding a lock that the callback also takes; a callback that must not act once cancelled
// checks `cancelled()` under that same lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace oz {

class TimerService {
 public:
  class Timer {
   public:
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

   private:
    std::atomic<bool> cancelled_{false};
  };
  using TimerPtr = std::shared_ptr<Timer>;

  TimerService() = default;
  ~TimerService();  // drops what is still waiting; waits for a callback that is running
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Runs `fn` once on the service's thread after `delay`, unless cancelled before; `fn` is
  // handed its own timer, so it can check under its lock that it was not cancelled since.
  TimerPtr after(std::chrono::milliseconds delay, std::function<void(Timer&)> fn);

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point due;
    TimerPtr timer;
    std::function<void(Timer&)> fn;
  };
  void loop();

  std::mutex mu_;
  std::condition_variable wake_;
  std::vector<Entry> queue_;  // a heap, soonest first
  bool stopping_ = false;
  std::thread thread_;  // started with the first timer
};

}  // namespace oz
