// The job runner on a clock the test moves: busy pauses, halving, cancels, the first error,
// waves and their context, and the one fetch after a relay's change of model.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "ai/jobs/job_runner.h"
#include "tests/support/wait.h"

namespace oz::test {
namespace {

using namespace ai;

// Time stands still until the test moves it; sleepers wake once it passes their hour.
class FakeClock {
 public:
  // The steady time starts at 1000 whatever the wall time is, so the two readings can't be
  // mistaken for each other.
  explicit FakeClock(double wall) : wall_(wall) {}
  JobClock clock() {
    // The three functions hold a pointer to this object, so the FakeClock must outlive the runner
    // that uses them.
    return {[this] { return read(wall_); }, [this] { return read(steady_); }, [this](double s) { sleep(s); }};
  }
  // Both clocks move by the same amount, then each sleeper is woken to compare the new steady time
  // with its own hour.
  void advance(double s) {
    std::lock_guard hold(lock_);
    wall_ += s;
    steady_ += s;
    woken_.notify_all();
  }
  void set_wall_back(double s) {
    std::lock_guard hold(lock_);
    // Sleepers wait on the steady time, so nobody needs waking here.
    wall_ -= s;
  }
  double wall() { return read(wall_); }
  // Waits until `n` workers sleep towards a time still ahead.
  bool sleepers(int n) {
    return wait_until([&] { return asleep() == n; });
  }
  int asleep() {
    std::lock_guard hold(lock_);
    // Strictly greater: a sleeper whose hour has come but whose thread hasn't run yet no longer
    // counts. Otherwise a test could take it for one already waiting in its next pause.
    return int(std::count_if(wakes_.begin(), wakes_.end(), [&](double w) { return w > steady_; }));
  }

 private:
  // Taken by reference so that the value is read under the lock. Passed by value, it would be
  // copied before the lock is held.
  double read(const double& v) {
    std::lock_guard hold(lock_);
    return v;
  }
  void sleep(double s) {
    std::unique_lock hold(lock_);
    double wake = steady_ + s;
    // Several workers can share one wake time. Keeping the iterator lets each remove its own
    // entry, while erasing by value would drop the equal ones too.
    auto it = wakes_.insert(wake);
    woken_.wait(hold, [&] { return steady_ >= wake; });
    wakes_.erase(it);
  }
  std::mutex lock_;
  std::condition_variable woken_;
  std::multiset<double> wakes_;
  double wall_, steady_ = 1000;
};

// Holds each arriving request until `n` have arrived in all.
class Gate {
 public:
  // The count runs over the gate's whole life and isn't reset, so a second round of four waits for
  // 8, not 4. With fewer than n arrivals the callers stay blocked, so n must not exceed what the
  // workers can bring.
  void arrive_and_wait(int n) {
    std::unique_lock hold(lock_);
    ++arrived_;
    all_.notify_all();
    all_.wait(hold, [&] { return arrived_ >= n; });
  }

 private:
  std::mutex lock_;
  std::condition_variable all_;
  int arrived_ = 0;
};

Record answer_of(const Unit& unit) { return Record{{"pages", unit}}; }

// Runs the runner on its own thread, as a job thread would.
struct Running {
  std::atomic<bool> finished{false};
  PhaseResult result;
  // Declared last because members are initialised in this order: the flag and the result must
  // exist before the thread starts writing to them.
  std::thread thread;
  // The runner is held by reference and must outlive the thread, while the waves are copied into
  // it.
  Running(JobRunner& runner, std::vector<JobWave> waves)
      : thread([this, &runner, waves] {
          // Stored before the flag is set, so whoever sees finished as true can read a complete
          // result.
          result = runner.run(waves);
          finished = true;
        }) {}
  ~Running() {
    // A failed assertion can leave a test before its own join, and destroying a thread that is
    // still joinable would end the whole program.
    if (thread.joinable()) thread.join();
  }
  void join() { thread.join(); }
};

std::string sentence(const std::exception_ptr& e) {
  try {
    // Rethrowing a null pointer is undefined, so no error has to come out as an empty string.
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
  return "";
}

// One unit per page: singles(3) gives {0}, {1}, {2}.
std::vector<Unit> singles(int n) {
  std::vector<Unit> units;
  for (int i = 0; i < n; ++i) units.push_back({i});
  return units;
}

TEST(JobRunnerTest, BusyAnswersOfOnePauseCountOnceAndEveryWorkerResumesAtTwoPastTheMinute) {
  // A multiple of 60 is the start of a wall-clock minute. The clock then starts 30 seconds into
  // it.
  const double minute = 60.0 * 29000000;
  FakeClock time(minute + 30);
  std::atomic<bool> cancel{false};
  Gate gate;
  std::mutex seen_lock;
  std::vector<double> sent_at;
  std::atomic<int> requeued{0};
  JobHooks hooks;
  // Four workers call this at once, hence the lock around the list. The position n taken under it
  // decides whether the answer is busy.
  hooks.request = [&](const Unit& unit, const Record&) -> Record {
    int n;
    {
      std::lock_guard hold(seen_lock);
      sent_at.push_back(time.wall());
      n = int(sent_at.size());
    }
    // Two rounds of four answers in the same minute, all busy; then the service frees up.
    if (n <= 8) {
      // Holding the answers back until the whole round has arrived puts four busy answers into one
      // pause. Without the gate a quick worker could start its pause before the others had sent
      // anything.
      gate.arrive_and_wait(n <= 4 ? 4 : 8);
      throw Busy("The AI service is busy.");
    }
    return answer_of(unit);
  };
  hooks.on_requeue = [&](const Unit&) { ++requeued; };
  JobRunner runner({.workers = 4}, hooks, cancel, time.clock());
  Running job(runner, {{singles(4), std::nullopt}});

  for (int round = 1; round <= 2; ++round) {
    // The clock may move only once the four units are back in the queue and the four workers
    // sleep. Moved earlier, it would change the minute from which a late worker works out its
    // pause.
    ASSERT_TRUE(wait_until([&] { return requeued == 4 * round; }));
    ASSERT_TRUE(time.sleepers(4));
    // Two seconds past the next full minute: minute + 62 in the first round, minute + 122 in the
    // second.
    double resume = minute + 60 * round + 2;
    // Stops a quarter of a second short, in the first round at minute + 61.75. Workers that woke
    // in between must be asleep again by then.
    time.advance(resume - 0.25 - time.wall());
    ASSERT_TRUE(time.sleepers(4)) << "no worker leaves a pause early";
    time.advance(0.25);
  }
  job.join();

  // Eight busy answers came, but in two pauses. Counted one by one they would pass the six in a
  // row that end a job.
  ASSERT_FALSE(job.result.error) << sentence(job.result.error);
  EXPECT_EQ(job.result.answers.size(), 4u);
  ASSERT_EQ(sent_at.size(), 12u);
  // Comparing doubles exactly works here, as the times are multiples of 0.25, which binary holds
  // without rounding.
  for (int i = 4; i < 8; ++i) EXPECT_EQ(sent_at[i], minute + 62);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(sent_at[i], minute + 122);
}

// One worker; each script letter is the answer to one request: B busy, o an answer.
TEST(JobRunnerTest, SixBusyPausesInARowEndTheJobAndAnAnswerStartsTheCountAgain) {
  // The script's length is also the number of requests expected. BBBBBo has five pauses and still
  // gets its answer at the sixth request; BBBBBB ends at its sixth. BBBBBoBBBBBo holds ten busy
  // answers, but the o between them starts the count again.
  struct Case {
    std::string script;
    int units;
    size_t answers;
    bool busy_error;
  } cases[] = {
      {"BBBBBo", 1, 1, false},
      {"BBBBBB", 1, 0, true},
      {"BBBBBoBBBBBo", 2, 2, false},
      {"oBBBBBB", 2, 1, true},  // read parts stay beside the error, for the stopped note
  };
  for (const Case& c : cases) {
    FakeClock time(60.0 * 1000 + 10);
    std::atomic<bool> cancel{false};
    std::atomic<size_t> sent{0};
    JobHooks hooks;
    hooks.request = [&](const Unit& unit, const Record&) -> Record {
      size_t i = sent++;
      if (i < c.script.size() && c.script[i] == 'B') throw Busy("The AI service is busy.");
      return answer_of(unit);
    };
    JobRunner runner({.workers = 1}, hooks, cancel, time.clock());
    Running job(runner, {{singles(c.units), std::nullopt}});
    for (;;) {
      // With one worker there are two places where the job can stand still: it is done, or it
      // sleeps in a pause. Waiting for either keeps the loop from hanging after the last answer.
      ASSERT_TRUE(wait_until([&] { return job.finished || time.asleep() == 1; }));
      if (job.finished) break;
      // A pause lasts at most 62 seconds, when it begins on the full minute, so this one step gets
      // past it wherever in the minute it began.
      time.advance(62);
    }
    job.join();
    EXPECT_EQ(sent.load(), c.script.size()) << c.script;
    EXPECT_EQ(job.result.answers.size(), c.answers) << c.script;
    EXPECT_EQ(sentence(job.result.error), c.busy_error ? "The AI service is busy." : "") << c.script;
  }
}

TEST(JobRunnerTest, APauseRunsOnTheSteadyClockWhenTheWallClockIsSetBack) {
  FakeClock time(60.0 * 1000 + 10);
  std::atomic<bool> cancel{false};
  std::atomic<int> sent{0};
  JobHooks hooks;
  hooks.request = [&](const Unit& unit, const Record&) -> Record {
    if (sent++ == 0) throw Busy("busy");
    return answer_of(unit);
  };
  JobRunner runner({.workers = 1}, hooks, cancel, time.clock());
  Running job(runner, {{singles(1), std::nullopt}});
  ASSERT_TRUE(time.sleepers(1));
  // Done while the worker sleeps. A pause measured on the wall clock would now last an hour
  // longer.
  time.set_wall_back(3600);
  // The pause began 10 seconds into the minute, so it is exactly 62 - 10 = 52 seconds long.
  time.advance(52);
  job.join();
  EXPECT_EQ(job.result.answers.size(), 1u);
}

TEST(JobRunnerTest, ACutPartComesBackHalvedAtTheFrontAndACutPageIsGivenUpInTheFirstPhaseOnly) {
  FakeClock time(0);
  std::atomic<bool> cancel{false};
  std::vector<Unit> sent;
  std::vector<int> parts_shown;
  JobHooks hooks;
  hooks.request = [&](const Unit& unit, const Record&) -> Record {
    // No lock is needed: there is one worker, and the test reads the list after run has returned.
    sent.push_back(unit);
    if (unit.size() == 5 || unit == Unit{9}) throw TooLong();
    return answer_of(unit);
  };
  hooks.progress = [&](const std::optional<std::string>&, int, int parts) { parts_shown.push_back(parts); };
  JobRunner runner({.workers = 1}, hooks, cancel, time.clock());
  PhaseResult first = runner.run({{{{0, 1, 2, 3, 4}, {9}, {10}}, std::nullopt}});

  // Five pages split into two and three, and both halves go before {9}, which was already waiting.
  EXPECT_EQ(sent, (std::vector<Unit>{{0, 1, 2, 3, 4}, {0, 1}, {2, 3, 4}, {9}, {10}}));
  EXPECT_EQ(parts_shown.front(), 3);
  EXPECT_EQ(parts_shown.back(), 4) << "the halves count as one more part";
  // A single page can't be halved, so it is noted here and gets no answer.
  EXPECT_EQ(first.too_long, (std::set<int>{9}));
  EXPECT_EQ(first.answers.size(), 3u);
  EXPECT_FALSE(first.error);

  // Page 9 is cut again and page 10 is answered, now in the second phase of the same runner.
  PhaseResult second = runner.again({{9}, {10}});
  EXPECT_TRUE(second.too_long == first.too_long) << "the second look adds no cut page";
  EXPECT_EQ(second.answers.size(), 1u);
  EXPECT_EQ(second.answers.begin()->first, Unit{10});
}

TEST(JobRunnerTest, ACancelEndsWaitingWorkersAtTheirNextLook) {
  FakeClock time(60.0 * 1000 + 10);
  std::atomic<bool> cancel{false};
  Gate gate;
  std::atomic<int> sent{0};
  JobHooks hooks;
  hooks.request = [&](const Unit&, const Record&) -> Record {
    // Both workers have a request under way before either gets its busy answer, so the third unit
    // is still waiting when the pause begins.
    gate.arrive_and_wait(2);
    ++sent;
    throw Busy("busy");
  };
  JobRunner runner({.workers = 2}, hooks, cancel, time.clock());
  Running job(runner, {{singles(3), std::nullopt}});
  ASSERT_TRUE(time.sleepers(2));
  cancel = true;
  // The pause would last 52 seconds. That the job ends after a quarter of a second shows that a
  // waiting worker looks at the flag during its pause, not just at the end. The flag has to be set
  // before the clock moves.
  time.advance(0.25);
  job.join();
  EXPECT_TRUE(job.result.cancelled);
  EXPECT_EQ(sent.load(), 2);
}

TEST(JobRunnerTest, TheFirstErrorWinsAndNoNewUnitIsTakenAfterIt) {
  FakeClock time(0);
  std::atomic<bool> cancel{false};
  Gate gate;
  std::mutex lock;
  std::condition_variable ended;
  int workers_ended = 0;
  std::vector<Unit> sent;
  JobHooks hooks;
  // A worker's body ends once its failure is recorded: the second failure waits for that, so
  // which error came first never rests on the threads' timing.
  hooks.wrap = [&](std::function<void()> body) -> std::function<void()> {
    // The body is copied, since the parameter is gone once this hook returns. The rest are the
    // test's own locals and can be held by reference.
    return [&, body] {
      body();
      std::lock_guard hold(lock);
      ++workers_ended;
      ended.notify_all();
    };
  };
  hooks.request = [&](const Unit& unit, const Record&) -> Record {
    {
      std::lock_guard hold(lock);
      sent.push_back(unit);
    }
    // Both units must be taken before either fails. Otherwise the first error could stop the
    // second worker from sending, and the count below would be 1.
    gate.arrive_and_wait(2);
    if (unit == Unit{0}) throw UserError("first");
    std::unique_lock hold(lock);
    // Waits for the other worker to end, and thus for "first" to be recorded, before throwing
    // "second".
    ended.wait(hold, [&] { return workers_ended > 0; });
    throw UserError("second");
  };
  JobRunner runner({.workers = 2}, hooks, cancel, time.clock());
  PhaseResult r = runner.run({{singles(4), std::nullopt}});
  EXPECT_EQ(sentence(r.error), "first");
  EXPECT_EQ(sent.size(), 2u);
}

TEST(JobRunnerTest, TheFirstWaveGoesAloneAndLaterUnitsGetTheirWavesOrTheAnswersSoFar) {
  FakeClock time(0);
  std::atomic<bool> cancel{false};
  std::mutex lock;
  std::map<Unit, Record> contexts;
  JobHooks hooks;
  hooks.request = [&](const Unit& unit, const Record& context) -> Record {
    {
      std::lock_guard hold(lock);
      contexts[unit] = context;
    }
    return answer_of(unit);
  };
  // Passes the answers on unchanged as an array, so the checks below can tell exactly which ones a
  // unit was given.
  hooks.context_from = [](const std::vector<Record>& so_far) { return Record(so_far); };
  JobRunner runner({.workers = 4, .first_wave_limit = 1}, hooks, cancel, time.clock());
  // The first wave has no context of its own, the second brings "known", and the third sets the
  // flag that fixes its context at the start.
  PhaseResult r = runner.run({{{{0}, {1}}, std::nullopt}, {{{2}, {3}}, Record("known")}, {{{4}, {5}}, std::nullopt, true}});

  // With nothing answered yet the context is an empty array, not null.
  EXPECT_EQ(contexts[Unit{0}], Record::array());
  EXPECT_EQ(contexts[Unit{1}], Record::array({answer_of({0})})) << "the first wave goes alone";
  EXPECT_EQ(contexts[Unit{2}], "known");
  EXPECT_EQ(contexts[Unit{3}], "known");
  Record four = Record::array({answer_of({0}), answer_of({1}), answer_of({2}), answer_of({3})});
  EXPECT_EQ(contexts[Unit{4}], four) << "fixed at the wave's start";
  // Unit 5 gets the same four answers even if unit 4 was answered before it was sent.
  EXPECT_EQ(contexts[Unit{5}], four);
  EXPECT_EQ(r.answers.size(), 6u);
}

TEST(JobRunnerTest, ProgressLinesNameThePagesInFlightAndTheBusyPause) {
  // Pages count from 0 inside and from 1 in the words: 0, 1, 2 become "1-3", and 5 stands alone as
  // "6".
  EXPECT_EQ(reading_words({0, 1, 2, 5}, 2, 5, false), "Reading pages 1-3, 6 (2 of 5 parts read)\u2026");
  // With a single part in all, the count of parts is left out.
  EXPECT_EQ(reading_words({3}, 0, 1, false), "Reading page 4\u2026");
  EXPECT_EQ(reading_words({3}, 0, 2, true), "Looking again at page 4 (0 of 2 parts read)\u2026");
  EXPECT_EQ(busy_words("Claude", 1, 4),
            "Waiting a moment - Claude takes only so many requests a minute (1 of 4 parts read)\u2026");
  // The rest of the minute plus two seconds: 60 + 2 on the full minute, 0.5 + 2 at 59.5 seconds.
  EXPECT_EQ(busy_wait(60.0 * 7 + 0), 62);
  EXPECT_EQ(busy_wait(60.0 * 7 + 59.5), 2.5);
}

TEST(JobModelTest, OneFetchPerChangeTheSameModelFailsAndEndlessChangesStopAfterThree) {
  const RelayModelChanged changed("The relay changed its model.");
  {
    std::atomic<int> fetches{0};
    JobModel model("a", [&] {
      ++fetches;
      return std::string("b");
    });
    Gate gate;
    std::vector<std::string> resent(2);
    auto worker = [&](int i) {
      // Each thread writes to its own element, so the list needs no lock.
      resent[i] = model.with_model([&](const std::string& used) {
        if (used == "a") {
          // Both workers must have used "a" before either fails. Both then report the change, yet
          // one fetch has to serve the two.
          gate.arrive_and_wait(2);
          throw changed;
        }
        return used;
      });
    };
    std::thread one(worker, 0), two(worker, 1);
    one.join();
    two.join();
    EXPECT_EQ(fetches.load(), 1);
    EXPECT_EQ(resent, (std::vector<std::string>{"b", "b"}));
  }
  auto failure_of = [&](std::function<std::string()> resolve, int& attempts) {
    JobModel model("a", resolve);
    try {
      // The return type is spelled out because the body just throws, and without it the lambda
      // would return void.
      model.with_model([&](const std::string&) -> int {
        ++attempts;
        throw changed;
      });
    } catch (const RelayModelChanged& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  int attempts = 0;
  // The fetch brings back the model that has just failed, so a second attempt would be pointless
  // and the error goes to the caller.
  EXPECT_EQ(failure_of([] { return std::string("a"); }, attempts), changed.what());
  EXPECT_EQ(attempts, 1);
  int n = 0;
  attempts = 0;
  // Each fetch names a new model, m1, m2 and so on, so the check for an equal model can't end
  // this; the limit does. The first attempt comes on top of the MODEL_CHANGES that follow a fetch.
  EXPECT_EQ(failure_of([&] { return "m" + std::to_string(++n); }, attempts), changed.what());
  EXPECT_EQ(attempts, 1 + MODEL_CHANGES);
}

}  // namespace
}  // namespace oz::test
