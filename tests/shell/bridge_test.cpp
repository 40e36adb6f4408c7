/*
 * Checks how page calls find their tab. A call names a tab by id, or passes null or an empty
 * string for the one on screen, and the bridge pins that tab for as long as the call runs. Jobs on
 * other threads and nested pins must keep to their own tab while the screen moves on. The
 * fixture's probe call makes this visible by answering the id it sees.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "document/model/pdf_model.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"

namespace oz {
namespace {

// A bridge with a probe call that counts its runs and answers the tab it saw.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : bridge(make_bridge()) {
    bridge->calls().add({"probe", "core", Wrapper::safe, [this](Bridge& b, const Args&) {
                           ++runs;
                           return Record{{"tab", b.tab().id}};
                         }});
  }

  // Puts an empty document straight into a new tab, without a file or a page call. The new tab is
  // also the one on screen afterwards, which many tests rely on.
  TabPtr open_blank_document() {
    TabPtr t = bridge->add_tab();
    t->model = std::make_shared<PdfModel>();
    return t;
  }

  std::unique_ptr<Bridge> bridge;
  // Atomic, because the probe also runs on two threads at once.
  std::atomic<int> runs{0};
};

TEST_F(BridgeTest, NamesThePageCantCallAreUnknownAndNothingRuns) {
  // Private names, tab_call itself, a name that isn't registered and values that aren't strings
  // get the same answer, so the caller can't tell a hidden name from a missing one.
  for (Record name : {Record("_info"), Record("tab_call"), Record("no_such_call"), Record(42), Record::array(),
                      Record(nullptr), Record("_tab")}) {
    EXPECT_EQ(bridge->tab_call(nullptr, name, Record::array()), unknown_action_record()) << name.dump();
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(BridgeTest, TabsThatAreNotOpenAnswerClosed) {
  TabPtr t = open_blank_document();
  std::string id = t->id;
  bridge->remove_tab(id);
  // t1 is the blank tab, reached only when nothing is open and not by its id. The others are an id
  // not yet given out, a closed tab, and a number instead of a string.
  for (Record tab : {Record("t1"), Record("t99"), Record(id), Record(2)})
    EXPECT_EQ(bridge->tab_call(tab, "probe", nullptr), closed_record()) << tab.dump();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(bridge->tab_switch(id), closed_record());
}

TEST_F(BridgeTest, NoTabOnScreenMeansTheBlankTabWithNoDocument) {
  EXPECT_EQ(bridge->tab_call(nullptr, "document_info", nullptr), (Record{{"error", "No document is open."}}));
  // With nothing open the call still runs, on a tab that has no document. That tab holds the id
  // t1, which is why opened tabs count from t2.
  EXPECT_EQ(bridge->tab_call("", "probe", nullptr)["tab"], "t1");
}

TEST_F(BridgeTest, TabIdsCountFromTwoAndTheNewestIsOnScreen) {
  EXPECT_EQ(bridge->tabs(), (Record{{"tabs", Record::array()}, {"active", nullptr}}));
  open_blank_document();
  open_blank_document();
  Record tabs = bridge->tabs();
  EXPECT_EQ(tabs["active"], "t3");
  ASSERT_EQ(tabs["tabs"].size(), 2u);
  EXPECT_EQ(tabs["tabs"][0]["tab"], "t2");
  EXPECT_EQ(tabs["tabs"][0]["name"], "Untitled.pdf");
  EXPECT_EQ(tabs["tabs"][0]["dirty"], false);
  EXPECT_EQ(tabs["tabs"][1]["tab"], "t3");
  EXPECT_EQ(bridge->tab_call(nullptr, "probe", nullptr)["tab"], "t3");
  EXPECT_EQ(bridge->tab_call("t2", "probe", nullptr)["tab"], "t2");
}

TEST_F(BridgeTest, TabIsNamedAfterTargetThenSourceThenModel) {
  TabPtr t = open_blank_document();
  t->source = "/home/a/Letter.docx";
  // The conversion record doesn't touch the name. It comes from the source until a target is set.
  t->converted = Record{{"from", "Letter.docx"}, {"kind", "word"}, {"via", "LibreOffice"}, {"text_only", false}};
  EXPECT_EQ(bridge->tab_list()[0]["name"], "Letter.docx");
  t->target = "/home/a/Letter_edited.pdf";
  EXPECT_EQ(bridge->tab_list()[0]["name"], "Letter_edited.pdf");
}

TEST_F(BridgeTest, SwitchingKeepsTheOldTabsChangesOnlyWhenItReallySwitches) {
  int kept = 0;
  // Counts how often the bridge asks for the changes of the tab being left to be kept.
  bridge->hooks.keep_now = [&] { ++kept; };
  TabPtr a = open_blank_document();
  TabPtr b = open_blank_document();
  // `b` was opened last and is already on screen, so nothing is left and nothing needs keeping.
  // The answer still describes the tab in full.
  Record same = bridge->tab_switch(b->id);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(same["tab"], b->id);
  EXPECT_EQ(same["memory"], Record::object());
  EXPECT_EQ(same["remembers"], false);
  EXPECT_EQ(same["pages"], (Record::array({{{"w", 595.0}, {"h", 842.0}, {"rot", 0}}})));
  Record other = bridge->tab_switch(a->id);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(other["tab"], a->id);
  EXPECT_EQ(bridge->active(), a->id);
}

TEST_F(BridgeTest, JobsStayWithTheirTabAfterSwitchingAndStopWhenItCloses) {
  TabPtr a = open_blank_document();
  TabPtr b = open_blank_document();
  bridge->tab_switch(a->id);

  std::mutex mu;
  std::condition_variable cv;
  // The two threads take turns by this counter: the test makes it odd, the job makes it even. The
  // job's rounds wait for 1 and 3, the test waits for 2 and 4.
  int step = 0;
  std::vector<std::string> seen;
  auto wait_for = [&](int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return step >= n; });
  };
  // The job belongs to `a`, the tab on screen here, and keeps it after the switch to `b`.
  auto job = bridge->thread([&] {
    for (int i = 0; i < 2; ++i) {
      wait_for(2 * i + 1);
      std::string what;
      try {
        // Throws once the tab is closed. The message is caught so that the job still counts its
        // step, otherwise the test would wait for 4 for ever.
        bridge->need_doc();
        what = bridge->tab().id;
      } catch (const std::exception& e) {
        what = e.what();
      }
      std::lock_guard lock(mu);
      seen.push_back(what);
      ++step;
      cv.notify_all();
    }
  });
  job.start();
  auto advance = [&] {
    std::lock_guard lock(mu);
    ++step;
    cv.notify_all();
  };
  bridge->tab_switch(b->id);
  advance();
  wait_for(2);
  // Done between the rounds: the first has already answered with `a`'s id, and the second has not
  // started, so it must find the tab closed.
  bridge->remove_tab(a->id);
  advance();
  wait_for(4);
  // Read without the lock, because the job's last write came before step 4.
  EXPECT_EQ(seen, (std::vector<std::string>{a->id, "No document is open."}));
}

TEST_F(BridgeTest, PinsNestAndComeBackAfterAFailure) {
  TabPtr a = open_blank_document();
  TabPtr b = open_blank_document();
  // pinned() only wraps the function, and nothing runs until outer() is called. The inner pin to
  // `b` ends by an exception, and the tab must then be `a` again, not `b`, which is the one on
  // screen.
  auto outer = bridge->pinned(
      [&] {
        EXPECT_EQ(bridge->tab().id, a->id);
        auto inner = bridge->pinned([&] { throw std::runtime_error("inner failed"); }, b);
        EXPECT_THROW(inner(), std::runtime_error);
        EXPECT_EQ(bridge->tab().id, a->id);
      },
      a);
  outer();
  EXPECT_EQ(bridge->tab().id, b->id);  // unpinned again: the tab on screen
}

// Two threads call the probe 200 times each for different tabs. If the pinned tab were shared
// between threads, one would sooner or later see the other's id.
TEST_F(BridgeTest, CallsForTwoTabsAtOnceEachSeeTheirOwnTab) {
  TabPtr a = open_blank_document();
  TabPtr b = open_blank_document();
  auto run = [&](TabPtr t) {
    for (int i = 0; i < 200; ++i)
      if (bridge->tab_call(t->id, "probe", nullptr)["tab"] != t->id) return false;
    return true;
  };
  // launch::async forces real threads. Without it the calls might run one after the other inside
  // get().
  auto fa = std::async(std::launch::async, run, a);
  auto fb = std::async(std::launch::async, run, b);
  EXPECT_TRUE(fa.get());
  EXPECT_TRUE(fb.get());
}

// Names are checked when a call is registered, so a bad one fails at start and not when the page
// uses it. A leading underscore and the name of the entry call itself are refused, and so is a
// second "x", even under another owner.
TEST(CallTable, RefusesNamesThePageMustNotReachAndDuplicates) {
  CallTable table;
  auto fn = [](Bridge&, const Args&) { return Record::object(); };
  EXPECT_THROW(table.add({"_private", "core", Wrapper::safe, fn}), std::logic_error);
  EXPECT_THROW(table.add({"tab_call", "core", Wrapper::safe, fn}), std::logic_error);
  table.add({"x", "core", Wrapper::safe, fn});
  EXPECT_THROW(table.add({"x", "ReadMixin", Wrapper::safe, fn}), std::logic_error);
}

TEST(ComposedBridge, EveryCallHasAKnownOwner) {
  auto bridge = make_bridge();
  // A call registered under a new owner fails here until that owner is added to CALL_OWNERS.
  for (const PageCall* call : bridge->calls().all()) {
    bool known = false;
    for (const char* owner : CALL_OWNERS) known = known || call->owner == owner;
    EXPECT_TRUE(known) << call->name << " owned by " << call->owner;
  }
}

}  // namespace
}  // namespace oz
