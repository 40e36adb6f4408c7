// Work done in a copy of the process: what it answers comes back, and however it ends (a
// crash, no end, all the memory) this process lives and says so.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "base/stop_request.h"
#include "tools/child_work.h"

namespace oz {
namespace {

const ChildLimits kChildShort{2, size_t(64) << 20};

TEST(ChildWork, AnswersAndSentencesComeBack) {
  EXPECT_EQ(run_in_child([] { return std::string("Only the first 3 pictures were taken."); }, kChildShort),
            "Only the first 3 pictures were taken.");
  try {
    run_in_child([]() -> std::string { throw UserError("x.epub came out empty."); }, kChildShort);
    ADD_FAILURE() << "no failure";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "x.epub came out empty.");
  }
  EXPECT_THROW(run_in_child([]() -> std::string { throw ToolError("No pages."); }, kChildShort), ToolError);
}

// Each ends the copy its own way; none is the person's sentence, so none may pass as one.
TEST(ChildWork, ACopyThatCrashesRunsOnOrEatsMemoryIsEndedHere) {
  EXPECT_THROW(run_in_child([]() -> std::string { ::raise(SIGKILL); return ""; }, kChildShort), std::runtime_error);
  EXPECT_THROW(run_in_child([]() -> std::string { throw 7; }, kChildShort), std::runtime_error);
  EXPECT_THROW(run_in_child([]() -> std::string { for (volatile bool on = true; on;) {} return ""; }, kChildShort),
               ChildTimedOut);
  auto eat = []() -> std::string {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 256; ++i) {  // 4 GB at most, should the watch miss it
      blocks.emplace_back(new char[16 << 20]);
      std::memset(blocks.back().get(), 1, 16 << 20);
    }
    return "";
  };
  EXPECT_THROW(run_in_child(eat, ChildLimits{60, size_t(64) << 20}), ChildOutOfMemory);
}

TEST(ChildWork, TheStopRequestEndsTheCopy) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  StopWhen stop(flag);
  EXPECT_THROW(run_in_child([]() -> std::string { for (volatile bool on = true; on;) {} return ""; },
                            ChildLimits{60, size_t(64) << 20}),
               Stopped);
}

}  // namespace
}  // namespace oz
