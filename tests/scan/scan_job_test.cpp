// The words-in-a-scan job on the bridge with a scripted engine: stopping, a document that
// changes meanwhile, undo and redo left exactly as they were, failed pages, one result, tabs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "document/model/pdf_model.h"
#include "scan/scan_words_part.h"
#include "shell/bridge/bridge.h"
#include "tests/scan/scan_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/child_process.h"

namespace oz::scanwords {
namespace {

namespace fs = std::filesystem;
using Steps = std::vector<test::ScriptedEngine::Step>;

// Runs the job that reads words in scans through bridge calls: a PDF of five picture pages goes
// into a temporary folder, is opened as a tab and read by a scripted engine, and the status is
// polled until the job stops running. A step of the script runs inside the engine's read, so it
// can call the bridge at a known point of a running job. The tests register the engine before the
// first start, then compare the outcome with the undo and redo lists and with the pages still
// listed as scans.
const std::string& five_scans() {
  // Built on the first call and kept, as each build rasterises five pages. At 40 dpi a 48 pt
  // letter is about 27 pixels high (48 / 72 x 40); that is enough, as the scripted engine ignores
  // the picture.
  static const std::string bytes = test::image_only_pdf(
      {{"Page one", "of words"}, {"Page two", "of words"}, {"Page three", "of words"}, {"Page four", "of words"},
       {"Page five", "of words"}},
      40, 48);
  return bytes;
}

// A page with a single line, at line_at's default height.
std::vector<EngineLine> words(const std::vector<std::string>& w) { return {test::line_at(w)}; }
// A read that succeeds but finds nothing. The job counts such a page among those that "had no
// words", while a page that throws UnreadablePage is named by its number.
std::vector<EngineLine> none() { return {}; }
std::vector<EngineLine> nonsense() { throw UnreadablePage(); }

class ScanJobs : public ::testing::Test {
 protected:
  // The part with an engine that plays `steps` for every job (none: no engine here).
  void engine(std::optional<Steps> steps) {
    EngineSource source;
    // Only the yes or no is captured. With nullopt, scan_pages answers a null engine and
    // scan_words_start answers an error instead of starting a job.
    source.name = [has = steps.has_value()]() -> std::optional<std::string> {
      return has ? std::optional<std::string>("scripted") : std::nullopt;
    };
    // The script is captured by value and copied into each new engine, so every engine starts
    // again at step 0. A script must be there to dereference, so this relies on no engine being
    // made while name answers nullopt.
    source.make = [steps](const std::string&) -> std::unique_ptr<Engine> {
      return std::make_unique<test::ScriptedEngine>(*steps);
    };
    add_scan_words_part(bridge, source);
  }
  std::string open(const std::string& name = "scan.pdf") {
    fs::path file = dir / name;
    test::write_bytes(file, five_scans());
    return call("open_file", Record::array({file.string()}))["tab"];
  }
  // An empty `tab` is sent as a null Record, not as an empty string; open_file is called that way
  // because its tab doesn't exist yet.
  Record call(const std::string& name, Record args = Record::array(), const std::string& tab = "") {
    return bridge.tab_call(tab.empty() ? Record() : Record(tab), name, args);
  }
  Record finish(const std::string& tab) {
    Record status;
    // The last answer is kept from inside the poll, because the job gives its result only once:
    // asking again after the wait would return a status without "result".
    if (!test::wait_until([&] { return (status = call("scan_words_status", Record::array(), tab))["running"] == false; }))
      ADD_FAILURE() << "the job did not end";
    return status;
  }
  PdfModel& model(const std::string& tab) { return *bridge.find_tab(tab)->model; }

  // Declared before the bridge and so destroyed after it: the files outlast the tabs opened from
  // them.
  test::TempDir dir{"scanjob"};
  Bridge bridge;
};

TEST_F(ScanJobs, StoppingAfterTwoOfFiveWritesThoseTwoAndUndoTakesThemOut) {
  // The steps hold `tab` by reference: it is still empty when the script is made and is filled by
  // open() before the job starts.
  std::string tab;
  Record second_start;
  engine(Steps{[] { return words({"one", "page"}); },
               [&] {
                 // A start while the job runs is answered with "running" alone, without a total,
                 // and begins nothing new.
                 second_start = call("scan_words_start", Record::array(), tab);
                 // The stop comes in the middle of the second read. That read still counts, so
                 // "done" ends at 2 and its words are written with the first page's.
                 call("scan_words_stop", Record::array(), tab);
                 return words({"two", "pages"});
               },
               [] { return words({"never"}); }});
  tab = open();
  EXPECT_EQ(call("scan_pages", Record::array(), tab), (Record{{"pages", {0, 1, 2, 3, 4}}, {"engine", "scripted"}}));
  EXPECT_EQ(call("scan_words_start", Record::array(), tab), (Record{{"running", true}, {"total", 5}}));
  Record status = finish(tab);
  EXPECT_EQ(second_start, (Record{{"running", true}}));
  EXPECT_EQ(status["done"], 2);
  EXPECT_EQ(status["result"]["status"],
            "Stopped. The words on 2 pages can now be selected, copied, highlighted and found. Save to keep them.");
  EXPECT_EQ(status["result"]["changed"], Record::array({0, 1}));
  EXPECT_EQ(status["result"]["can_undo"], true);
  // The outcome comes once.
  EXPECT_EQ(call("scan_words_status", Record::array(), tab),
            (Record{{"running", false}, {"done", 2}, {"total", 5}}));
  // Pages that got their words no longer count as scans, so pages 0 and 1 leave the list.
  EXPECT_EQ(call("scan_pages", Record::array(), tab)["pages"], Record::array({2, 3, 4}));
  // Asked for by name, a page that has its words already doesn't get them twice.
  EXPECT_EQ(call("scan_words_start", Record::array({Record::array({0, 1, 1})}), tab)["error"],
            "There are no scanned pages here.");
  // Both pages are written as one undo step, so the single undo below brings all five back to the
  // list.
  EXPECT_EQ(model(tab).undo_stack().size(), 1u);
  call("undo", Record::array(), tab);
  EXPECT_EQ(call("scan_pages", Record::array(), tab)["pages"], Record::array({0, 1, 2, 3, 4}));
}

TEST_F(ScanJobs, APageTurnedWhileReadingChangesNothing) {
  std::string tab;
  engine(Steps{[&] {
    // Page index 1 is turned while index 0 is being read. The words found belong to a page nobody
    // touched, yet they are dropped too: a change to another page is enough to cancel the whole
    // job.
    call("page_op", Record::array({"rotate", 1, 90}), tab);
    return words({"turned"});
  }});
  tab = open();
  call("scan_words_start", Record::array({Record::array({0, 1})}), tab);
  Record status = finish(tab);
  EXPECT_EQ(status["result"],
            (Record{{"error", "The document changed while its words were being read, so nothing was changed. Try again."}}));
  EXPECT_EQ(model(tab).undo_stack().size(), 1u);  // the turn only
  EXPECT_EQ(call("scan_pages", Record::array(), tab)["pages"].size(), 5u);
}

// Nothing to write leaves undo, redo and the changed flag exactly as they were, with a redo
// list waiting and with a full undo list alike.
TEST_F(ScanJobs, NothingWrittenLeavesUndoAndRedoAsTheyWere) {
  // The engine does find words here, but in boxes with next to no height. That takes the job past
  // "No words were found" to the point where it tries to write and has nothing it can add.
  Steps thin(5, [] {
    EngineLine line = test::line_at({"thin"});
    line[0].corners.tl.y = line[0].corners.bl.y + 1e-5;  // far under half a point
    return std::vector<EngineLine>{line};
  });
  engine(thin);
  struct History {
    const char* name;
    int turns, undos;
    const char* status;
  };
  // Three turns and one undo leave two steps to undo and one to redo; a step pushed by the job
  // would clear that redo. The 41 turns stand for a full list, where a step pushed and taken back
  // would still cost the oldest one, which the count would show.
  const History histories[] = {{"a redo list waiting", 3, 1, "The words couldn't be added, so nothing was changed."},
                               {"a full undo list", 41, 0, "The words couldn't be added, so nothing was changed."}};
  for (const History& h : histories) {
    SCOPED_TRACE(h.name);
    std::string tab = open(std::string(h.name) + ".pdf");
    for (int k = 0; k < h.turns; ++k) call("page_op", Record::array({"rotate", 0, 90}), tab);
    for (int k = 0; k < h.undos; ++k) call("undo", Record::array(), tab);
    // A history as far as the job could change it: how many steps, and the newest.
    auto history = [](const UndoSteps& steps) {
      // back() needs at least one step, so an empty list is given an empty string as its newest.
      return std::make_pair(steps.size(), steps.empty() ? std::string() : steps.back());
    };
    auto undo = history(model(tab).undo_stack());
    auto redo = history(model(tab).redo_stack());
    bool dirty = model(tab).dirty();
    // Pages 1 and 2 are read, not page 0, which the turns above have changed.
    call("scan_words_start", Record::array({Record::array({1, 2})}), tab);
    Record status = finish(tab);
    EXPECT_EQ(status["result"]["status"], h.status);
    EXPECT_EQ(status["result"]["changed"], Record::array());
    EXPECT_TRUE(history(model(tab).undo_stack()) == undo);
    EXPECT_TRUE(history(model(tab).redo_stack()) == redo);
    EXPECT_EQ(model(tab).dirty(), dirty);
    EXPECT_EQ(call("scan_pages", Record::array(), tab)["pages"].size(), 5u);
  }
}

// Each script has three steps for pages 0 to 2, and the sentences count pages from 1. With {none,
// nonsense, words}, page 1 is counted as having no words, page 2 is named as unreadable and page 3
// is written. A timeout is counted with the pages without words, not named.
TEST_F(ScanJobs, OutcomesForPagesWithoutWordsAndFailedPages) {
  struct Case {
    const char* name;
    Steps steps;
    const char* status;
  };
  std::vector<Case> cases = {
      {"no words anywhere", Steps{none, none, none}, "No words were found in the scan, so nothing was changed."},
      {"one page of three timed out",
       Steps{[] { return words({"first"}); },
             []() -> std::vector<EngineLine> { throw ProgramTimeout("tesseract ran longer than 180 seconds"); },
             [] { return words({"third"}); }},
       "The words on 2 pages can now be selected, copied, highlighted and found. Save to keep them. (1 had no words "
       "that could be read.)"},
      {"every page", Steps{[] { return words({"a"}); }, [] { return words({"b"}); }, [] { return words({"c"}); }},
       "The words on 3 pages can now be selected, copied, highlighted and found. Save to keep them."},
      {"one page nonsense, one without words",
       Steps{none, nonsense, [] { return words({"third"}); }},
       "The words on 1 page can now be selected, copied, highlighted and found. Save to keep them. (1 had no words "
       "that could be read; page 2 couldn't be read.)"},
      {"two pages nonsense", Steps{nonsense, [] { return words({"b"}); }, nonsense},
       "The words on 1 page can now be selected, copied, highlighted and found. Save to keep them. (Pages 1 and 3 "
       "couldn't be read.)"},
      {"all nonsense", Steps{nonsense, nonsense, nonsense}, "Pages 1, 2 and 3 couldn't be read, so nothing was changed."},
  };
  std::vector<Steps> scripts;
  for (auto& c : cases) scripts.push_back(c.steps);
  // Shared through a pointer, so every copy of `make` advances the same counter, and a lambda that
  // isn't mutable can still change it.
  auto next = std::make_shared<size_t>(0);
  EngineSource source;
  source.name = [] { return std::optional<std::string>("scripted"); };
  source.make = [scripts, next](const std::string&) -> std::unique_ptr<Engine> {
    // Relies on one engine being made per job and on the jobs running in the order of `cases`; a
    // second call within a job would give the next case the wrong script.
    return std::make_unique<test::ScriptedEngine>(scripts[(*next)++]);
  };
  add_scan_words_part(bridge, source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens a file of its own, so words written by one case don't take pages away from
    // the next.
    std::string tab = open(std::string(c.name) + ".pdf");
    call("scan_words_start", Record::array({Record::array({0, 1, 2})}), tab);
    EXPECT_EQ(finish(tab)["result"]["status"], c.status);
  }
}

TEST_F(ScanJobs, TwoTabsReadAtTheSameTime) {
  std::promise<void> both;
  // Shared, because the steps of both jobs wait for the same signal.
  std::shared_future<void> started = both.get_future().share();
  std::atomic<int> waiting{0};
  engine(Steps{[&] {
    // The test for exactly 2 lets just one of the jobs set the promise; setting it twice would
    // throw. The counter is atomic as both jobs raise it.
    if (++waiting == 2) both.set_value();
    // Each job waits for the other's: they run together or this times out.
    EXPECT_EQ(started.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    return words({"together"});
  }});
  std::string first = open("first.pdf"), second = open("second.pdf");
  call("scan_words_start", Record::array({Record::array({0})}), first);
  call("scan_words_start", Record::array({Record::array({0})}), second);
  EXPECT_EQ(finish(first)["result"]["changed"], Record::array({0}));
  EXPECT_EQ(finish(second)["result"]["changed"], Record::array({0}));
}

TEST_F(ScanJobs, WithoutAnEngineOrScannedPages) {
  engine(std::nullopt);
  std::string tab = open();
  EXPECT_EQ(call("scan_pages", Record::array(), tab)["engine"], nullptr);
  EXPECT_EQ(call("scan_words_start", Record::array(), tab)["error"],
            "Reading the words in a scan needs the free Tesseract add-on (Tools: Pull text from a scan → Install).");
  // The refused start left no job behind, so "done" and "total" are null, not 0.
  EXPECT_EQ(call("scan_words_status", Record::array(), tab),
            (Record{{"running", false}, {"done", nullptr}, {"total", nullptr}}));
}

TEST_F(ScanJobs, PageIndexesOutOfRangeAreLeftOut) {
  // An empty script is still an engine, unlike nullopt, so the error below is about the pages and
  // not about a missing add-on.
  engine(Steps{});
  std::string tab = open();
  // 99 is past the end, -1 before the start and 1.5 no whole number. The list left empty is an
  // error; it isn't taken as a call without a list, which reads all the scanned pages.
  EXPECT_EQ(call("scan_words_start", Record::array({Record::array({99, -1, 1.5})}), tab)["error"],
            "There are no scanned pages here.");
}

}  // namespace
}  // namespace oz::scanwords
