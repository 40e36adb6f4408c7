/*
 * Runs one data job from start to finish on its own thread and leaves the outcome in the shared
 * ExtractJob. start_extract_job fills in the job, puts it in the table and starts the thread;
 * ExtractRun::run then sends the parts through a JobRunner, whose hooks call back into the run for
 * requests and progress. end() chooses between stopped, failed and succeeded, with an optional
 * second look and a check for missed data on the way. What the status call reads is written under
 * the job's lock.
 */
#include "extract/extract_run.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>

#include "ai/docprep/page_choice.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/safe.h"
#include "extract/answers.h"
#include "extract/answers_all.h"
#include "extract/template_kind.h"
#include "shell/bridge/bridge.h"

namespace oz::extract {

namespace {

constexpr const char* FAILED = "Pulling out the data failed. Details were saved to the log file.";

std::string sentence_of(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
}

}  // namespace

// The answers of an "all" template can expand into several results, while another template gives
// just one. Doubts found while joining are added after the job's own.
std::vector<ExtractResult> joined_results(const ExtractJobSetup& setup, const std::vector<Record>& answers,
                                          const Record& doubts) {
  std::vector<ExtractResult> results;
  if (is_all(setup.template_)) {
    Record joined = merge_all(answers);
    Record all = doubts;
    add_once(all, joined["doubts"]);
    joined["doubts"] = all;
    results = expand_all(std::move(joined));
  } else {
    Record joined = merge(setup.template_, answers);
    ExtractResult r;
    r.template_ = setup.template_;
    r.fields = joined["fields"];
    r.rows = joined["rows"];
    r.doubts = doubts;
    add_once(r.doubts, joined["doubts"]);
    results.push_back(std::move(r));
  }
  for (ExtractResult& r : results) {
    r.provider = setup.who;
    r.model = setup.model;
  }
  return results;
}

namespace {

// One job from its start to its ending, on the job's thread.
class ExtractRun {
 public:
  // model_ is built from setup_, not from the setup argument, which has been moved from by then;
  // setup_ must therefore stay declared before model_.
  ExtractRun(std::shared_ptr<ExtractJobs> jobs, std::shared_ptr<ExtractJob> job, ExtractJobSetup setup)
      : jobs_(std::move(jobs)), job_(std::move(job)), setup_(std::move(setup)), model_(setup_.model, setup_.resolve) {
    for (const auto& wave : setup_.waves) planned_ += int(wave.units.size());
  }

  void run() {
    auto began = std::chrono::steady_clock::now();
    ai::JobRunner runner(options(), hooks(), job_->cancel, setup_.clock);
    ai::PhaseResult first = runner.run(setup_.waves);
    end(runner, first);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    log_line(seconds);
    {
      // Set only after end() has stored its results or problem, so a poll that sees done sees the
      // outcome too.
      std::lock_guard hold(job_->lock);
      job_->done = true;
    }
    jobs_->ended();
  }

 private:
  ai::JobOptions options() const {
    ai::JobOptions o;
    o.workers = std::max(1, setup_.workers);
    if (is_all(setup_.template_) && planned_ > 1) o.first_wave_limit = 1;
    return o;
  }

  ai::JobHooks hooks() {
    ai::JobHooks h;
    // again_ is read when a request is made, so the same hook serves both rounds; reread() must
    // set it before starting the second.
    h.request = [this](const ai::Unit& unit, const Record& known) {
      return setup_.ask(PartAsk{unit, known, again_, model_, [this] { return job_->cancel.load(); },
                               [this](const std::string& line) {
                                 std::lock_guard hold(job_->lock);
                                 job_->progress = line;
                               }});
    };
    if (is_all(setup_.template_)) h.context_from = [](const std::vector<Record>& so_far) { return known_tables(so_far); };
    h.progress = [this](const std::optional<std::string>& line, int part, int parts) {
      std::lock_guard hold(job_->lock);
      if (line) job_->progress = *line;
      job_->part = part;
      job_->parts = parts;
    };
    h.busy_line = [who = setup_.who](int done, int total) { return ai::busy_words(who, done, total); };
    h.wrap = setup_.wrap;
    return h;
  }

  static std::vector<Record> in_page_order(const ai::PhaseResult& phase) {
    std::vector<Record> answers;
    for (const auto& [unit, answer] : phase.answers) answers.push_back(answer);
    return answers;
  }

  // A stop wins over an error. An error fails the job when nothing was read, when it is a
  // FormatRefused or when it isn't a UserError; otherwise the answers in hand are kept, with a
  // note of the pages not reached.
  void end(ai::JobRunner& runner, const ai::PhaseResult& first) {
    if (first.cancelled) return stopped();
    std::vector<Record> answers = in_page_order(first);
    Record doubts = Record::array();
    for (int page : first.too_long)
      doubts.push_back("Page " + std::to_string(page + 1) + " had more than fits in one answer - some rows from it may be missing.");
    // The second look is skipped after an error, and its answers replace the first ones. The job
    // may be cancelled during it, so cancel is tested again before going on.
    if (setup_.second_look && !first.error) {
      LookedAgain looked = setup_.second_look(first.answers, [&](const std::vector<int>& pages) { return reread(runner, pages); });
      if (job_->cancel) return stopped();
      answers = std::move(looked.answers);
      add_once(doubts, looked.doubts);
    }
    if (first.error) {
      if (answers.empty() || failure_is<ai::FormatRefused>(first.error) || !failure_is<UserError>(first.error))
        return failed(first.error);
      doubts.push_back(stopped_note(not_read(first), sentence_of(first.error)));
    }
    try {
      std::vector<ExtractResult> results =
          setup_.finish ? setup_.finish(answers, doubts) : joined_results(setup_, answers, doubts);
      // Comes before succeeded(), since that turns the results into the list that is never changed
      // afterwards.
      check_missed(first, results);
      succeeded(results, int(answers.size()));
    } catch (...) {
      failed(std::current_exception());
    }
  }

  // Returns nullopt when the round was stopped or failed, which the caller can tell from an empty
  // map. A failure here is logged and doesn't become the job's problem. Each unit asked for holds
  // one page, so unit.front() is its page number.
  std::optional<std::map<int, Record>> reread(ai::JobRunner& runner, const std::vector<int>& pages) {
    std::string ranges = ai::page_ranges(pages);
    say(std::string("Looking again at page") + (pages.size() > 1 ? "s " : " ") + ranges + "\u2026");
    again_ = true;
    std::vector<ai::Unit> units;
    for (int p : pages) units.push_back({p});
    ai::PhaseResult second = runner.again(units);
    if (second.cancelled) return std::nullopt;
    if (second.error) {
      log().info("extract: second look stopped - " + sentence_of(second.error));
      return std::nullopt;
    }
    std::map<int, Record> got;
    for (auto& [unit, answer] : second.answers) got[unit.front()] = answer;
    log().info("extract: second look at pages " + ranges + ", " + std::to_string(got.size()) + " read again");
    return got;
  }

  // Does nothing without a missed setup, after a cancel, or with no results or pages read. When
  // final_check returns false, the first result gets a doubt and the job still succeeds.
  void check_missed(const ai::PhaseResult& first, std::vector<ExtractResult>& results) {
    if (!setup_.missed || job_->cancel || results.empty()) return;
    std::vector<int> read = pages_read(first.answers, setup_.missed->pictures);
    if (read.empty()) return;
    say("Checking nothing was left out\u2026");
    if (!final_check(results, *setup_.missed, read)) add_once(results.front().doubts, Record::array({DOCUMENT_CHANGED}));
  }

  void say(const std::string& line) {
    std::lock_guard hold(job_->lock);
    job_->progress = line;
  }

  // Planned pages less those answered and those too long, which have a note of their own: planned
  // 0 to 4, answered 0 and 1, too long 2 leaves {3, 4}. The set keeps them ascending and without
  // repeats.
  std::vector<int> not_read(const ai::PhaseResult& first) const {
    std::set<int> pages;
    for (const auto& wave : setup_.waves)
      for (const auto& unit : wave.units) pages.insert(unit.begin(), unit.end());
    for (const auto& [unit, answer] : first.answers)
      for (int p : unit) pages.erase(p);
    for (int p : first.too_long) pages.erase(p);
    return {pages.begin(), pages.end()};
  }

  void stopped() {
    std::lock_guard hold(job_->lock);
    job_->problem = "Stopped.";
    job_->cancelled = true;
  }

  // A UserError's own words are shown; for other failures the page gets the general sentence and
  // the detail goes to the log.
  void failed(const std::exception_ptr& e) {
    std::string problem = FAILED;
    if (failure_is<UserError>(e))
      problem = sentence_of(e);
    else
      log().error("pull out data failed: " + describe_failure(e));
    std::lock_guard hold(job_->lock);
    job_->problem = problem;
  }

  // parts: the answers joined, which halving and a second look may make more than planned.
  void succeeded(std::vector<ExtractResult>& results, int joined) {
    // The list is built before the lock is taken, so a status call waits only while a pointer is
    // stored.
    auto list = std::make_shared<Record>(Record::array());
    for (ExtractResult& r : results) {
      r.parts = joined;
      r.model = model_.get();  // the relay may have changed it during the job
      list->push_back(r.to_record());
      rows_ += int(r.rows.size());
    }
    if (!results.empty() && results.front().missed && results.front().missed->is_array())
      missed_ = int(results.front().missed->size());
    std::lock_guard hold(job_->lock);
    job_->results = std::move(list);
  }

  void log_line(double seconds) {
    bool problem;
    {
      std::lock_guard hold(job_->lock);
      problem = job_->problem.has_value();
    }
    char tail[32];
    std::snprintf(tail, sizeof tail, "%.1fs", seconds);
    log().info("extract " + setup_.provider + " " + model_.get() + " template=" + setup_.template_.value("id", "") +
               " parts=" + std::to_string(planned_) + " at_once=" + std::to_string(setup_.workers) +
               " rows=" + std::to_string(rows_) + " missed=" + std::to_string(missed_) +
               " problem=" + (problem ? "True" : "False") + " " + tail);
  }

  std::shared_ptr<ExtractJobs> jobs_;
  std::shared_ptr<ExtractJob> job_;
  ExtractJobSetup setup_;
  ai::JobModel model_;
  int planned_ = 0;
  int rows_ = 0;
  int missed_ = 0;
  std::atomic<bool> again_{false};
};

}  // namespace

std::string stopped_note(const std::vector<int>& pages, const std::string& problem) {
  return std::string("Stopped before reading page") + (pages.size() > 1 ? "s " : " ") + ai::page_ranges(pages) + " - " +
         problem + " What was read is below.";
}

std::string start_extract_job(std::shared_ptr<ExtractJobs> jobs, ExtractJobSetup setup,
                              std::function<void(std::function<void()>)> start_thread) {
  auto job = std::make_shared<ExtractJob>();
  job->started = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The job isn't shared yet, so parts can be set without the lock. The waves must be counted
  // before setup is moved into the run, and the job is in the table before its thread starts.
  for (const auto& wave : setup.waves) job->parts += int(wave.units.size());
  std::string id = jobs->add(job);
  // Held by a shared pointer because std::function needs a copyable callable; the thread's closure
  // keeps the run alive.
  auto run = std::make_shared<ExtractRun>(jobs, job, std::move(setup));
  start_thread([run] { run->run(); });
  return id;
}

std::string start_extract_job(Bridge& bridge, std::shared_ptr<ExtractJobs> jobs, ExtractJobSetup setup) {
  // The bridge is captured by reference here, so it must outlive the job's use of wrap. A wrap
  // already set is kept.
  if (!setup.wrap) setup.wrap = [&bridge](std::function<void()> f) { return std::function<void()>(bridge.pinned(std::move(f))); };
  return start_extract_job(std::move(jobs), std::move(setup),
                           [&bridge](std::function<void()> body) { bridge.thread(std::move(body)).start(); });
}

}  // namespace oz::extract
