#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/bridge/timer_service.h"

namespace oz {
namespace {

using namespace std::chrono_literals;

TEST(TimerService, RunsDueTimersInDeadlineOrderAndNeverACancelledOne) {
  std::mutex mu;
  std::vector<int> order;
  TimerService timers;
  auto note = [&](int n) {
    return [&, n](TimerService::Timer&) {
      std::lock_guard g(mu);
      order.push_back(n);
    };
  };
  timers.after(60ms, note(3));
  auto dropped = timers.after(30ms, note(99));
  timers.after(10ms, note(1));
  timers.after(40ms, note(2));
  dropped->cancel();
  std::this_thread::sleep_for(200ms);
  std::lock_guard g(mu);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A callback that waits for a lock the canceller holds: cancelling must not wait for it,
// and the callback sees it was cancelled once it has the lock.
TEST(TimerService, CancelUnderALockTheCallbackTakesDoesNotDeadlock) {
  std::recursive_mutex lock;
  std::atomic<int> started{0}, acted{0};
  TimerService timers;
  for (int round = 0; round < 50; ++round) {
    std::unique_lock held(lock);
    auto timer = timers.after(0ms, [&](TimerService::Timer& me) {
      ++started;
      std::lock_guard g(lock);
      if (!me.cancelled()) ++acted;
    });
    std::this_thread::sleep_for(1ms);
    timer->cancel();
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(acted, 0);
}

}  // namespace
}  // namespace oz
