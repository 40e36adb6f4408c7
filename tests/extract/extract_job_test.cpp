// A Pull out data job from start to ending with a scripted request for each part: what the
// status shows, the doubts and the stopped note, the outcomes, cancel and the two page calls.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "extract/bridge_extract.h"
#include "extract/answers_all.h"
#include "extract/extract_run.h"
#include "extract/plan.h"
#include "extract/templates.h"
#include "shell/bridge/bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace oz::test {
namespace {

using namespace extract;
using ai::Unit;

// Sleeping moves time on at once, so busy pauses pass without waiting.
ai::JobClock skipping_clock() {
  // The time is held by a shared pointer because the clock's functions go on using it after this
  // function has returned. Both readings come from the one value that a sleep moves, so a wait of
  // s seconds is seen by each of them at once.
  auto now = std::make_shared<std::atomic<double>>(60.0 * 1000);
  auto read = [now] { return now->load(); };
  return {read, read, [now](double s) { *now = *now + s; }};
}

// Units hold 0-based pages, while answers name pages from 1: {0, 1} gives rows for pages 1 and 2,
// each with its page in the text so that a test can see where a row came from.
Record answer_for(const Unit& pages) {
  Record rows = Record::array();
  for (int p : pages) rows.push_back({{"cells", {{"description", "row of page " + std::to_string(p + 1)}}}, {"page", p + 1}});
  return {{"fields", Record::object()}, {"rows", rows}, {"doubts", Record::array()}};
}

// Holds the jobs table and the thread the job runs on. A test that starts a job must join
// job_thread before it ends, since destroying a std::thread that is still joinable ends the whole
// program.
class ExtractJobTest : public ::testing::Test {
 protected:
  // Defaults for a job with a single wave and a single worker, so parts are asked one after
  // another in the order given. Tests change the returned setup before they start it.
  ExtractJobSetup setup(std::vector<Unit> units, std::function<Record(const PartAsk&)> ask) {
    ExtractJobSetup s;
    s.template_ = template_for("invoice");
    s.waves = {{std::move(units), std::nullopt}};
    s.workers = 1;
    s.provider = "anthropic";
    s.who = "Claude";
    s.model = "claude-test";
    s.resolve = [] { return std::string("claude-test"); };
    s.ask = std::move(ask);
    s.clock = skipping_clock();
    return s;
  }
  // Runs the job to its end and answers its status.
  Record run(ExtractJobSetup s) {
    std::string id = start(std::move(s));
    // The status is read after the join, so it shows the job's end and can't change while it is
    // compared.
    job_thread.join();
    return status(id);
  }
  std::string start(ExtractJobSetup s) {
    // The job leaves it to the caller how its body is run. Here it goes to a thread the fixture
    // keeps, so that a test can wait for the end.
    return start_extract_job(jobs, std::move(s), [&](std::function<void()> body) { job_thread = std::thread(body); });
  }
  // The id must be one that jobs knows, as what find returns is used unchecked.
  Record status(const std::string& id) { return extract_status(*jobs->find(id)); }

  // Tests that go through a bridge replace this with the bridge's own table, and have to do so
  // before start, or the page calls wouldn't find the job.
  std::shared_ptr<ExtractJobs> jobs = std::make_shared<ExtractJobs>();
  std::thread job_thread;
};

TEST_F(ExtractJobTest, EndingsGiveTheirProblemOrTheReadPartsBehindTheirDoubts) {
  const std::string busy = "Claude is busy right now.";
  struct Case {
    const char* name;
    std::function<Record(const PartAsk&)> ask;
    Record problem;
    Record doubts;  // of the first result; null: no results
    int parts = 0;  // the answers joined
  } cases[] = {
      {"a cut page and an answer",
       [](const PartAsk& a) -> Record {
         // The cut page isn't asked again in smaller pieces or treated as a failure: it leaves a
         // doubt and no answer, so 2 of the 3 parts are joined.
         if (a.pages == Unit{1}) throw ai::TooLong();
         return answer_for(a.pages);
       },
       nullptr, Record::array({"Page 2 had more than fits in one answer - some rows from it may be missing."}), 2},
      {"busy past its tries after a part was read",
       [&](const PartAsk& a) -> Record {
         // Page 1 is read and the job stops at page 2, so the doubt covers pages 2-3 although page
         // 3 may not have been asked. Retries pause on the skipping clock and cost no real time.
         if (a.pages != Unit{0}) throw ai::Busy(busy);
         return answer_for(a.pages);
       },
       nullptr, Record::array({"Stopped before reading pages 2-3 - " + busy + " What was read is below."}), 1},
      {"a refused shape fails though a part was read",
       [](const PartAsk& a) -> Record {
         // Unlike a busy service, this ends the job with a problem and no results, and the reading
         // of page 1 is given up.
         if (a.pages != Unit{0}) throw ai::FormatRefused("Claude refused the answer's shape.");
         return answer_for(a.pages);
       },
       "Claude refused the answer's shape.", nullptr},
      {"a sentence with nothing read", [](const PartAsk&) -> Record { throw UserError("Add your key."); }, "Add your key.",
       nullptr},
      {"a fault", [](const PartAsk&) -> Record { throw std::out_of_range("vector"); },
       "Pulling out the data failed. Details were saved to the log file.", nullptr},
  };
  for (const Case& c : cases) {
    Record s = run(setup({{0}, {1}, {2}}, c.ask));
    EXPECT_EQ(s["done"], true) << c.name;
    EXPECT_EQ(s["problem"], c.problem) << c.name;
    EXPECT_TRUE(s["cancelled"].is_null()) << c.name;
    // A null doubts means that the case expects no results, so the checks on the first result are
    // passed over.
    if (c.doubts.is_null()) {
      EXPECT_TRUE(s["results"].is_null()) << c.name;
      continue;
    }
    ASSERT_TRUE(s["results"].is_array()) << c.name;
    // The status gives the first result a second time under its own key, and the two have to stay
    // equal.
    EXPECT_EQ(s["result"], s["results"][0]);
    EXPECT_EQ(s["result"]["doubts"], c.doubts) << c.name;
    EXPECT_EQ(s["result"]["rows"][0]["cells"]["description"], "row of page 1") << c.name;
    EXPECT_EQ(s["result"]["parts"], c.parts) << c.name;
  }
}

// Five parts meet four workers, so one part is still waiting when the requests stall. The requests
// block on a condition the test controls, which makes the middle status certain instead of a
// matter of timing.
TEST_F(ExtractJobTest, StatusAnswersWhileFourRequestsStallAndACancelStopsTheJobWithNothingRead) {
  std::mutex lock;
  std::condition_variable freed;
  bool free = false;
  std::atomic<int> asked{0};
  ExtractJobSetup s = setup({{0, 1}, {2}, {3}, {5}, {6}}, [&](const PartAsk& a) -> Record {
    ++asked;
    std::unique_lock hold(lock);
    freed.wait(hold, [&] { return free; });
    // Looks at the cancel flag after waking, as a real request would find out part way through
    // that it is no longer wanted.
    if (a.cancelled()) throw ai::Cancelled();
    return answer_for(a.pages);
  });
  s.workers = 4;
  std::string id = start(std::move(s));
  // Reading the status sooner could catch fewer than four parts under way and give another list of
  // pages.
  ASSERT_TRUE(wait_until([&] { return asked == 4; }));
  Record mid = status(id);
  EXPECT_EQ(mid["done"], false);
  // The parts under way are {0, 1}, {2}, {3} and {5}, which from 1 are pages 1-4 and 6. Page 7
  // belongs to the part not yet taken and so isn't named.
  EXPECT_EQ(mid["progress"], "Reading pages 1-4, 6 (0 of 5 parts read)\u2026");
  EXPECT_EQ(mid["part"], 1);
  EXPECT_EQ(mid["parts"], 5);

  // Cancel comes before the requests are let go. The other way round, they could answer normally
  // and a worker could take the fifth part.
  jobs->find(id)->cancel = true;
  {
    // The flag changes under the lock that the waiting requests use, so none can test it, miss the
    // change and then sleep through the notify.
    std::lock_guard hold(lock);
    free = true;
  }
  freed.notify_all();
  job_thread.join();
  Record end = status(id);
  EXPECT_EQ(end["problem"], "Stopped.");
  EXPECT_EQ(end["cancelled"], true);
  EXPECT_TRUE(end["results"].is_null());
  EXPECT_EQ(asked.load(), 4) << "no part is taken after a cancel";
}

TEST_F(ExtractJobTest, ThePageCallsAnswerForAnyIdAndACancelLeavesAFinishedJobAsItWas) {
  Bridge bridge;
  std::shared_ptr<ExtractJobs> table = add_extract_part(bridge);
  // The job must start in the table the bridge's calls look in.
  jobs = table;
  std::string id = start(setup({{0}}, [](const PartAsk& a) { return answer_for(a.pages); }));
  job_thread.join();
  Record before = status(id);
  ASSERT_EQ(before["done"], true);

  // An unknown id, an empty one, a number and null are all treated alike: status says the job is
  // gone and cancel says ok, so the page needs no special case for a job that has vanished.
  for (const Record& bad : {Record("nope"), Record(""), Record(12), Record()}) {
    EXPECT_EQ(*bridge.call_by_name("extract_status", Record::array({bad})), (Record{{"error", GONE}})) << bad;
    EXPECT_EQ(*bridge.call_by_name("extract_cancel", Record::array({bad})), (Record{{"ok", true}})) << bad;
  }
  // Cancelling a finished job answers ok, and the status afterwards equals the earlier one in
  // full, with no sign of a cancel added.
  EXPECT_EQ(*bridge.call_by_name("extract_cancel", Record::array({id})), (Record{{"ok", true}}));
  EXPECT_EQ(*bridge.call_by_name("extract_status", Record::array({id})), before);
}

TEST_F(ExtractJobTest, QuittingCancelsRunningJobsAndWaitsForTheirEnd) {
  Bridge bridge;
  jobs = add_extract_part(bridge);
  std::string id = start(setup({{0}, {1}}, [](const PartAsk& a) -> Record {
    // The request holds on until the job is cancelled, so the job can't finish by itself before
    // the quit hooks have run.
    wait_until([&] { return a.cancelled(); });
    throw ai::Cancelled();
  }));
  // Runs the hooks by hand, in the place of a program that is closing.
  for (auto& quit : bridge.hooks.at_quit) quit();
  ASSERT_TRUE(wait_until([&] { return status(id)["done"] == true; }));
  Record end = status(id);
  EXPECT_EQ(end["problem"], "Stopped.");
  job_thread.join();
}

TEST_F(ExtractJobTest, TheSecondLooksErrorIsLoggedAndClearedAndEveryJobWritesOneLine) {
  TempDir dir;
  log().attach_file(dir / "log.txt");
  ExtractJobSetup s = setup({{0}, {1}}, [](const PartAsk& a) -> Record {
    if (a.again) throw UserError("Looked too hard.");
    return answer_for(a.pages);
  });
  s.second_look = [](const FirstReadings& first, const Reread& reread) {
    // Asking for page 2 again reaches the request with again set, which throws. The error mustn't
    // come out of reread: the second look gets an empty answer and carries on.
    EXPECT_FALSE(reread({1}));
    LookedAgain looked;
    // What the second look returns takes the place of the first answers, so they are handed back
    // unchanged; the two rows expected below depend on it.
    for (const auto& [unit, answer] : first) looked.answers.push_back(answer);
    return looked;
  };
  Record end = run(std::move(s));
  // The error of the second look is in the log, but it doesn't become the job's problem, since
  // both parts were read.
  EXPECT_TRUE(end["problem"].is_null());
  EXPECT_EQ(end["result"]["rows"].size(), 2u);
  std::ifstream in(dir / "log.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("extract: second look stopped - Looked too hard."), std::string::npos);
  EXPECT_NE(text.str().find("extract anthropic claude-test template=invoice parts=2 at_once=1 rows=2 missed=0 problem=False "),
            std::string::npos);
}

// All the values share the label Fee, so a test tells them apart by value and page and also sees
// that equal labels on different pages aren't folded into one.
Record values_on(const std::vector<std::pair<const char*, int>>& values) {
  Record a = {{"document_type", ""}, {"values", Record::array()}, {"tables", Record::array()}, {"doubts", Record::array()}};
  for (const auto& [v, page] : values) a["values"].push_back({{"section", ""}, {"label", "Fee"}, {"value", v}, {"unit", ""}, {"page", page}});
  return a;
}

Record table_on(const std::string& name, int page) {
  Record raw = {{"document_type", ""}, {"values", Record::array()},
                {"tables", Record::array({{{"name", name}, {"note", ""}, {"columns", {"Item", "Fee"}},
                                           {"rows", Record::array({{{"cells", {"x", "1.00"}}, {"page", page}}})}}})},
                {"doubts", Record::array()}};
  // The page in the row counts from 1 and the unit from 0, hence the - 1: page 1 belongs to unit
  // {0}.
  return normalise_all(raw, {page - 1});
}

TEST_F(ExtractJobTest, TheLaterWaveIsToldTheTablesOfTheFirstPartOnly) {
  std::vector<std::string> known;  // per request, in the order asked (one worker)
  ExtractJobSetup s = setup({}, [&](const PartAsk& a) -> Record {
    std::string names;
    // Writes down the names of the tables the request was told about, so each request leaves one
    // string, empty if it was told of none.
    for (const Record& t : a.known) names += t["name"].get<std::string>() + ";";
    known.push_back(names);
    return table_on(a.pages.front() == 0 ? std::string("Fees") : "Page " + std::to_string(a.pages.front() + 1) + " table", a.pages.front() + 1);
  });
  s.template_ = template_for("all");
  s.waves = waves({{0}, {1}, {2}}, true);
  Record end = run(std::move(s));
  ASSERT_TRUE(end["problem"].is_null()) << end["problem"];
  // By the time page 3 is asked, page 2 has given a table of its own, but the two belong to the
  // same wave, so page 3 is told of "Fees" alone. What a request is told therefore doesn't depend
  // on which of its neighbours finished first.
  EXPECT_EQ(known, (std::vector<std::string>{"", "Fees;", "Fees;"}));
  EXPECT_EQ(end["result"]["parts"], 3);
}

// The first reading finds 1.00 on page 1 and nothing on page 2, whose text has three amounts.
// Whether page 2 is read again then depends on the case: it is by default, but not if the document
// has changed or the page is a picture.
TEST_F(ExtractJobTest, ASecondLookRereadsPagesLeftOutUnlessTheDocumentChangedOrTheyArePictures) {
  struct Case {
    const char* name;
    std::set<int> pictures;
    bool changed;
    std::vector<int> reread;  // 0-based
    Record values;            // of the first result
    Record missed;
    bool changed_doubt;
  } cases[] = {
      {"a page left out", {}, false, {1}, Record::array({"1.00", "3.00", "4.00", "5.00"}), Record::array(), false},
      {"the document changed", {}, true, {}, Record::array({"1.00"}), nullptr, true},
      {"a picture page", {1}, false, {}, Record::array({"1.00"}), Record::array(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    log().attach_file(dir / "log.txt");
    std::mutex lock;
    std::vector<int> asked_again;
    ExtractJobSetup s = setup({{0}, {1}}, [&](const PartAsk& a) -> Record {
      if (a.again) {
        std::lock_guard hold(lock);
        asked_again.push_back(a.pages.front());
        // The page numbers here count from 1, so these three values stand on the page that the
        // case lists as index 1.
        return values_on({{"3.00", 2}, {"4.00", 2}, {"5.00", 2}});
      }
      return a.pages.front() == 0 ? values_on({{"1.00", 1}}) : values_on({});
    });
    s.template_ = template_for("all");
    auto check = std::make_shared<MissedCheck>();
    // One text for each page in page order. The amounts of page 2 are all absent from the first
    // reading, which is what marks the page as left out.
    check->texts = {"Fee 1.00", "A 3.00\nB 4.00\nC 5.00"};
    check->pictures = c.pictures;
    check->tables = [changed = c.changed](const std::vector<int>&) -> std::optional<std::vector<FoundTable>> {
      // No value at all means that the document is no longer the one that was read; an empty list
      // means that it is the same and has no tables.
      if (changed) return std::nullopt;
      return std::vector<FoundTable>{};
    };
    // The second look and the job hold the same check, so both work from the same page texts and
    // the same set of pictures.
    s.second_look = second_look(check);
    s.missed = check;
    Record end = run(std::move(s));
    ASSERT_TRUE(end["problem"].is_null()) << end["problem"];
    EXPECT_EQ(asked_again, c.reread);
    Record values = Record::array();
    for (const auto& [key, field] : end["result"]["fields"].items()) values.push_back(field["value"]);
    EXPECT_EQ(values, c.values);
    // With the document changed there is nothing to compare against, so missed is null or absent,
    // which value() makes the same. An empty array says that the comparison was made and found
    // nothing missing.
    EXPECT_EQ(end["result"].value("missed", Record()), c.missed);
    bool doubt = false;
    for (const Record& d : end["result"]["doubts"]) doubt = doubt || d == DOCUMENT_CHANGED;
    EXPECT_EQ(doubt, c.changed_doubt);
    std::ifstream in(dir / "log.txt");
    std::stringstream text;
    text << in.rdbuf();
    // The line must be in the log exactly when a page was read again: "pages 2" counts from 1,
    // while the case's list has the same page as 1.
    EXPECT_EQ(text.str().find("extract: second look at pages 2, 1 read again") != std::string::npos, !c.reread.empty());
  }
}

}  // namespace
}  // namespace oz::test
