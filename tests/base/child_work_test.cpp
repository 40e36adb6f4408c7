// Work done in a fresh copy of the program: what it answers comes back, and however it ends
// (a crash, no end, all the memory) this process lives and says so.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/stop_request.h"
#include "base/child_work.h"

namespace oz {
namespace {

const ChildLimits kChildShort{10, size_t(64) << 20};

// The jobs the copies of this test program know.
std::string echo(const std::vector<std::string>& words) { return words.empty() ? "" : words[0]; }
std::string refuse(const std::vector<std::string>& words) {
  if (words.at(0) == "user") throw UserError(words.at(1));
  if (words.at(0) == "tool") throw ToolError(words.at(1));
  throw 7;
}
std::string crash(const std::vector<std::string>&) {
  ::raise(SIGKILL);
  return "";
}
std::string run_on(const std::vector<std::string>&) {
  for (volatile bool on = true; on;) {
  }
  return "";
}
std::string eat(const std::vector<std::string>&) {
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 256; ++i) {  // 4 GB at most, should the watch miss it
    blocks.emplace_back(new char[16 << 20]);
    std::memset(blocks.back().get(), 1, 16 << 20);
  }
  return "";
}
std::mutex& shared_lock() {
  static std::mutex lock;
  return lock;
}
std::string take_lock(const std::vector<std::string>&) {
  std::lock_guard guard(shared_lock());
  return "locked";
}
const ChildJobName kEcho("test-echo", echo), kRefuse("test-refuse", refuse), kCrash("test-crash", crash),
    kRunOn("test-run-on", run_on), kEat("test-eat", eat), kLock("test-lock", take_lock);

TEST(ChildWork, AnswersAndSentencesComeBack) {
  EXPECT_EQ(run_in_child("test-echo", {"Only the first 3 pictures were taken."}, kChildShort),
            "Only the first 3 pictures were taken.");
  EXPECT_EQ(run_in_child("test-echo", {"a name with spaces, \"quotes\" and é"}, kChildShort),
            "a name with spaces, \"quotes\" and é");
  try {
    run_in_child("test-refuse", {"user", "x.epub came out empty."}, kChildShort);
    ADD_FAILURE() << "no failure";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "x.epub came out empty.");
  }
  EXPECT_THROW(run_in_child("test-refuse", {"tool", "No pages."}, kChildShort), ToolError);
}

// Each ends the copy its own way; none is the person's sentence, so none may pass as one.
TEST(ChildWork, ACopyThatCrashesRunsOnOrEatsMemoryIsEndedHere) {
  EXPECT_THROW(run_in_child("test-crash", {}, kChildShort), std::runtime_error);
  EXPECT_THROW(run_in_child("test-refuse", {"other"}, kChildShort), std::runtime_error);
  EXPECT_THROW(run_in_child("test-no-such-job", {}, kChildShort), std::runtime_error);
  EXPECT_THROW(run_in_child("test-run-on", {}, ChildLimits{2, size_t(64) << 20}), ChildTimedOut);
  EXPECT_THROW(run_in_child("test-eat", {}, ChildLimits{60, size_t(64) << 20}), ChildOutOfMemory);
}

TEST(ChildWork, TheStopRequestEndsTheCopy) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  StopWhen stop(flag);
  EXPECT_THROW(run_in_child("test-run-on", {}, ChildLimits{60, size_t(64) << 20}), Stopped);
}

// The copy is a fresh start of the program: a lock another thread holds as it starts (as
// fontconfig's or cairo's may be) is free in the copy.
TEST(ChildWork, ALockHeldByAnotherThreadIsFreeInTheCopy) {
  std::atomic<bool> holding{false}, done{false};
  std::thread holder([&] {
    std::lock_guard guard(shared_lock());
    holding = true;
    while (!done) std::this_thread::yield();
  });
  while (!holding) std::this_thread::yield();
  EXPECT_EQ(run_in_child("test-lock", {}, ChildLimits{20, size_t(64) << 20}), "locked");
  done = true;
  holder.join();
}

}  // namespace
}  // namespace oz
