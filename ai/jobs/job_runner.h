// The runner of long AI jobs: units of pages sent to one service by a few workers, waiting
// out its per-minute limit, halving answers that ran out of room, and stopping on a cancel.
#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai/stream_types.h"
#include "base/record.h"

namespace oz::ai {

// Busy pauses in a row that are waited out; one more ends the job.
inline constexpr int BUSY_TRIES = 5;
// Model changes one unit follows before the relay's sentence fails it.
inline constexpr int MODEL_CHANGES = 3;

// Ascending 0-based page indexes that go to the service in one request.
using Unit = std::vector<int>;

// The answer ran out of room: the unit is cut in two, or a single page is given up.
struct TooLong : std::runtime_error {
  TooLong() : std::runtime_error("the answer ran out of room") {}
};

// Time as the runner sees it, so tests can skip the busy minute. Pauses run on `steady`,
// which setting the computer's clock never moves; `wall` only places the next whole minute.
struct JobClock {
  std::function<double()> wall;    // seconds since the epoch
  std::function<double()> steady;  // seconds
  std::function<void(double)> sleep;
  static JobClock real();
};

// Seconds until 2 seconds past the next whole minute: more than 2, at most 62.
double busy_wait(double wall_now);

// The model every request of a job goes to, and the one fetch that follows a relay's change.
class JobModel {
 public:
  // `resolve` fetches the relay's settings anew and names the job's model again.
  JobModel(std::string model, std::function<std::string()> resolve);
  std::string get() const;

  // After `changed` met a request sent to `used`: the first worker to see it fetches; the
  // others find the model already moved and only send again. The same model fails the unit.
  void follow_model_change(const std::string& used, const RelayModelChanged& changed);
  // The same with the model named by `resolve`, when what the request carries matters to it.
  void follow_model_change(const std::string& used, const RelayModelChanged& changed,
                           const std::function<std::string()>& resolve);

  // Sends `attempt(model)` until no change of model is met, following at most MODEL_CHANGES.
  template <class Attempt>
  auto with_model(Attempt attempt) {
    return with_model(attempt, resolve_);
  }
  template <class Attempt>
  auto with_model(Attempt attempt, const std::function<std::string()>& resolve) {
    for (int changes = 0;; ++changes) {
      std::string used = get();
      try {
        return attempt(used);
      } catch (const RelayModelChanged& changed) {
        if (changes >= MODEL_CHANGES) throw;
        follow_model_change(used, changed, resolve);
      }
    }
  }

 private:
  mutable std::mutex lock_;
  std::string model_;
  std::function<std::string()> resolve_;
};

// A wave's units, with the context every one of its requests gets when the wave fixes one:
// given, or made at the wave's start from the answers so far.
struct JobWave {
  std::vector<Unit> units;
  std::optional<Record> context;
  bool fix_context = false;
};

struct JobOptions {
  int workers = 4;
  int first_wave_limit = 0;  // workers of the first wave; 0 for `workers`
  bool halve = true;         // cut a unit of several pages whose answer ran out of room
  // The Busy past BUSY_TRIES replaces an error recorded before it instead of giving way.
  bool busy_replaces_error = false;
};

struct JobHooks {
  // Does one unit: its answer, or Busy, TooLong or any other failure.
  std::function<Record(const Unit&, const Record& context)> request;
  // The context of a unit when its wave fixed none, from a copy of the answers so far in page
  // order; none gives a null context.
  std::function<Record(const std::vector<Record>&)> context_from;
  // The status line and the part counts, called under the job lock (the record's lock next).
  std::function<void(const std::optional<std::string>& line, int part, int parts)> progress;
  // The status line while units are in flight: pages sorted, done and total units.
  std::function<std::string(const std::vector<int>& pages, int done, int total, bool again)> reading_line;
  // The status line of a busy pause.
  std::function<std::string(int done, int total)> busy_line;
  // Called under the job lock when a unit is taken, goes back to the queue or succeeds.
  std::function<void(const Unit&)> on_take;
  std::function<void(const Unit&)> on_requeue;
  std::function<void(const Unit&, const Record&)> on_success;
  // Wraps each worker's body (to pin it to the job's tab).
  std::function<std::function<void()>(std::function<void()>)> wrap;
};

// "Reading pages 1-3, 6 (2 of 5 parts read)…" and its second-look form.
std::string reading_words(const std::vector<int>& pages, int done, int total, bool again);
// "Waiting a moment - {who} takes only so many requests a minute ({done} of {total} parts read)…"
std::string busy_words(const std::string& who, int done, int total);

// What a phase leaves: answers by unit (second look: by the unit's first page), in page order.
struct PhaseResult {
  std::map<Unit, Record> answers;
  std::set<int> too_long;  // single pages whose answer ran out of room (first phase only)
  std::exception_ptr error;
  bool cancelled = false;
};

class JobRunner {
 public:
  JobRunner(JobOptions options, JobHooks hooks, const std::atomic<bool>& cancel, JobClock clock = JobClock::real());

  // The first phase: the waves one after another, until a cancel or an error.
  PhaseResult run(const std::vector<JobWave>& waves);
  // The second look over `units`; its answers go by first page.
  PhaseResult again(const std::vector<Unit>& units);

 private:
  PhaseResult run_phase(const std::vector<Unit>& units, int limit, const std::optional<Record>& fixed);
  void worker(const std::optional<Record>& fixed);
  void wait_out_pause();
  bool stopping() const;  // job lock held
  void say();             // job lock held
  void leave(const Unit& unit);
  void requeue(const Unit& unit);
  void on_busy(const std::exception_ptr& busy, bool& ends);
  void on_too_long(const Unit& unit);
  Record context_for(const std::optional<Record>& fixed);
  Record context_so_far();
  PhaseResult result() const;

  JobOptions options_;
  JobHooks hooks_;
  const std::atomic<bool>& cancel_;
  JobClock clock_;

  mutable std::mutex lock_;  // the job lock
  std::deque<Unit> queue_;
  std::vector<Unit> flying_;
  std::map<Unit, Record> got_;
  std::map<Unit, Record> again_answers_;
  std::set<int> too_long_;
  double pause_ = 0;  // steady seconds
  int waits_ = 0;
  std::exception_ptr error_;
  int done_ = 0;
  int left_ = 0;
  bool again_ = false;
};

}  // namespace oz::ai
