/*
 * Checks that GrowingPool starts a thread only when none of its own is free: jobs that block drive
 * it up to its limit, while jobs that come one at a time share a single thread.
 */
#include "shell/bridge/growing_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace oz {
namespace {

TEST(GrowingPool, StartsThreadsOnlyAsBusyWorkNeedsThemUpToItsLimit) {
  GrowingPool pool(3);
  EXPECT_EQ(pool.started(), 0u);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0};
  std::promise<void> three_running;
  for (int i = 0; i < 5; ++i)
    pool.enqueue([&, released] {
      // A promise can be set only once; the count passes 3 in just one job.
      if (++running == 3) three_running.set_value();
      released.wait();
    });
  three_running.get_future().wait();
  EXPECT_EQ(pool.started(), 3u);  // two jobs wait for a free thread
  release.set_value();
  pool.shutdown();
  EXPECT_EQ(running.load(), 5);  // the queued ones ran before the threads ended
}

TEST(GrowingPool, AFreeThreadTakesTheNextJobInsteadOfANewOne) {
  GrowingPool pool(8);
  std::atomic<int> done{0};
  // Each round waits for the thread to be idle as well as for the count, since a job adds to done
  // before its thread is free again.
  for (int i = 1; i <= 20; ++i) {
    pool.enqueue([&] { ++done; });
    while (done < i || pool.idle() < pool.started()) std::this_thread::yield();
  }
  EXPECT_EQ(pool.started(), 1u);
}

}  // namespace
}  // namespace oz
