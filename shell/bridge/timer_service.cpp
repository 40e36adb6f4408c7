/*
 * Runs delayed callbacks one at a time on a single thread, started by the first call to after.
 * Entries sit in a heap ordered by due time under mu_, and a new entry or the destructor wakes the
 * loop to look again. Since callbacks share that thread, a slow one delays those due after it.
 */
#include "shell/bridge/timer_service.h"

#include <algorithm>

#include "base/log.h"
#include "base/safe.h"

namespace oz {

namespace {

struct Later {
  template <class E>
  bool operator()(const E& a, const E& b) const {
    // The heap functions put the greatest entry at the front, so the reversed test brings the
    // earliest there: of 5 and 9, 5.
    return a.due > b.due;
  }
};

}  // namespace

TimerService::~TimerService() {
  {
    std::lock_guard guard(mu_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

TimerService::TimerPtr TimerService::after(std::chrono::milliseconds delay, std::function<void(Timer&)> fn) {
  auto timer = std::make_shared<Timer>();
  {
    std::lock_guard guard(mu_);
    if (stopping_) return timer;
    queue_.push_back({Clock::now() + delay, timer, std::move(fn)});
    std::push_heap(queue_.begin(), queue_.end(), Later());
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  wake_.notify_all();
  return timer;
}

void TimerService::loop() {
  std::unique_lock held(mu_);
  while (!stopping_) {
    // Cancelled entries leave the queue as soon as they reach its front.
    while (!queue_.empty() && queue_.front().timer->cancelled()) {
      std::pop_heap(queue_.begin(), queue_.end(), Later());
      queue_.pop_back();
    }
    if (queue_.empty()) {
      wake_.wait(held);
      continue;
    }
    // A copy: the queue may grow, and move its entries, while this thread waits.
    Clock::time_point due_at = queue_.front().due;
    if (Clock::now() < due_at) {
      wake_.wait_until(held, due_at);
      continue;
    }
    std::pop_heap(queue_.begin(), queue_.end(), Later());
    Entry due = std::move(queue_.back());
    queue_.pop_back();
    // Unlocked, since the callback may call after, which takes mu_; the cancel test is repeated
    // below because a cancel can still come in between.
    held.unlock();
    try {
      if (!due.timer->cancelled()) due.fn(*due.timer);
    } catch (...) {
      log().error("timer failed:\n" + describe_failure(std::current_exception()));
    }
    held.lock();
  }
}

}  // namespace oz
