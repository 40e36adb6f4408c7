#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/bridge/timer_service.h"
#include "tests/support/wait.h"

namespace oz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(TimerService, RunsDueTimersInDeadlineOrderAndNeverACancelledOne) {
  std::mutex mu;
  std::condition_variable ran;
  std::vector<int> order;
  TimerService timers;
  auto note = [&](int n) {
    return [&, n](TimerService::Timer&) {
      std::lock_guard g(mu);
      order.push_back(n);
      ran.notify_all();
    };
  };
  // Deadlines counted from one instant, so a slow start between the calls can't reorder them.
  auto base = Clock::now() + 300ms;
  auto at = [&](std::chrono::milliseconds offset) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(base + offset - Clock::now());
  };
  timers.after(at(150ms), note(3));
  auto dropped = timers.after(at(50ms), note(99));
  timers.after(at(0ms), note(1));
  timers.after(at(100ms), note(2));
  dropped->cancel();
  std::unique_lock g(mu);
  ASSERT_TRUE(ran.wait_for(g, test::kHangLimit, [&] { return order.size() >= 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A callback that waits for a lock the canceller holds: cancelling must not wait for it,
// and the callback sees it was cancelled once it has the lock.
TEST(TimerService, CancelUnderALockTheCallbackTakesDoesNotDeadlock) {
  std::recursive_mutex lock;
  std::atomic<int> started{0}, ended{0}, acted{0};
  TimerService timers;
  for (int round = 0; round < 50; ++round) {
    {
      std::unique_lock held(lock);
      auto timer = timers.after(0ms, [&](TimerService::Timer& me) {
        ++started;
        std::lock_guard g(lock);
        if (!me.cancelled()) ++acted;
        ++ended;
      });
      ASSERT_TRUE(test::wait_until([&] { return started > round; })) << "the callback never started";
      timer->cancel();  // while the callback waits for the lock
    }
    ASSERT_TRUE(test::wait_until([&] { return ended > round; })) << "the callback never got the lock";
  }
  EXPECT_EQ(acted, 0);
}

}  // namespace
}  // namespace oz
