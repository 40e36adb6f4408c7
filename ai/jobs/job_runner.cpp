#include "ai/jobs/job_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "ai/docprep/page_choice.h"

namespace oz::ai {

namespace {

constexpr double kLookInterval = 0.25;  // waiting workers look at the clock and flags this often

double seconds_of(std::chrono::duration<double> d) { return d.count(); }

}  // namespace

JobClock JobClock::real() {
  using namespace std::chrono;
  return {
      [] { return seconds_of(system_clock::now().time_since_epoch()); },
      [] { return seconds_of(steady_clock::now().time_since_epoch()); },
      [](double s) { std::this_thread::sleep_for(duration<double>(s)); },
  };
}

double busy_wait(double wall_now) { return 62.0 - std::fmod(wall_now, 60.0); }

std::string reading_words(const std::vector<int>& pages, int done, int total, bool again) {
  std::string line = again ? "Looking again at" : "Reading";
  line += pages.size() > 1 ? " pages " : " page ";
  line += page_ranges(pages);
  if (total > 1) line += " (" + std::to_string(done) + " of " + std::to_string(total) + " parts read)";
  return line + "\u2026";
}

std::string busy_words(const std::string& who, int done, int total) {
  return "Waiting a moment - " + who + " takes only so many requests a minute (" + std::to_string(done) + " of " +
         std::to_string(total) + " parts read)\u2026";
}

JobModel::JobModel(std::string model, std::function<std::string()> resolve)
    : model_(std::move(model)), resolve_(std::move(resolve)) {}

std::string JobModel::get() const {
  std::lock_guard hold(lock_);
  return model_;
}

void JobModel::follow_model_change(const std::string& used, const RelayModelChanged& changed) {
  follow_model_change(used, changed, resolve_);
}

void JobModel::follow_model_change(const std::string& used, const RelayModelChanged& changed,
                                   const std::function<std::string()>& resolve) {
  std::lock_guard hold(lock_);
  if (model_ != used) return;
  std::string fresh = resolve();
  if (fresh == used) throw changed;
  model_ = std::move(fresh);
}

JobRunner::JobRunner(JobOptions options, JobHooks hooks, const std::atomic<bool>& cancel, JobClock clock)
    : options_(options), hooks_(std::move(hooks)), cancel_(cancel), clock_(std::move(clock)) {
  if (!hooks_.reading_line) hooks_.reading_line = reading_words;
  if (!hooks_.busy_line) hooks_.busy_line = [](int done, int total) { return busy_words("the AI", done, total); };
  if (!hooks_.wrap) hooks_.wrap = [](std::function<void()> f) { return f; };
}

PhaseResult JobRunner::run(const std::vector<JobWave>& waves) {
  {
    std::lock_guard hold(lock_);
    for (const auto& wave : waves) left_ += int(wave.units.size());
  }
  for (size_t i = 0; i < waves.size(); ++i) {
    {
      std::lock_guard hold(lock_);
      if (stopping()) break;
    }
    int limit = i == 0 && options_.first_wave_limit > 0 ? options_.first_wave_limit : options_.workers;
    std::optional<Record> fixed = waves[i].context;
    if (!fixed && waves[i].fix_context) fixed = context_so_far();
    run_phase(waves[i].units, limit, fixed);
  }
  std::lock_guard hold(lock_);
  queue_.clear();
  return result();
}

PhaseResult JobRunner::again(const std::vector<Unit>& units) {
  {
    std::lock_guard hold(lock_);
    again_ = true;
    done_ = 0;
    left_ = int(units.size());
    waits_ = 0;
    error_ = nullptr;
  }
  run_phase(units, options_.workers, std::nullopt);
  std::lock_guard hold(lock_);
  queue_.clear();
  return result();
}

PhaseResult JobRunner::run_phase(const std::vector<Unit>& units, int limit, const std::optional<Record>& fixed) {
  size_t count;
  {
    std::lock_guard hold(lock_);
    queue_.insert(queue_.end(), units.begin(), units.end());
    count = std::min<size_t>(queue_.size(), size_t(std::max(1, limit)));
  }
  std::vector<std::thread> workers;
  for (size_t i = 0; i < count; ++i) workers.emplace_back(hooks_.wrap([this, &fixed] { worker(fixed); }));
  for (auto& w : workers) w.join();
  std::lock_guard hold(lock_);
  return result();
}

bool JobRunner::stopping() const { return cancel_ || error_; }

void JobRunner::wait_out_pause() {
  for (;;) {
    {
      std::lock_guard hold(lock_);
      if (clock_.steady() >= pause_ || stopping()) return;
    }
    clock_.sleep(kLookInterval);
  }
}

void JobRunner::worker(const std::optional<Record>& fixed) {
  for (;;) {
    wait_out_pause();
    Unit unit;
    {
      std::lock_guard hold(lock_);
      if (stopping() || queue_.empty()) return;
      // Another worker may have begun a pause since this one looked.
      if (clock_.steady() < pause_) continue;
      unit = queue_.front();
      queue_.pop_front();
      flying_.push_back(unit);
      if (hooks_.on_take) hooks_.on_take(unit);
      say();
    }
    try {
      Record answer = hooks_.request(unit, context_for(fixed));
      std::lock_guard hold(lock_);
      leave(unit);
      (again_ ? again_answers_[Unit{unit.front()}] : got_[unit]) = answer;
      ++done_;
      --left_;
      waits_ = 0;
      if (hooks_.on_success) hooks_.on_success(unit, answer);
      say();
    } catch (const Busy&) {
      std::lock_guard hold(lock_);
      leave(unit);
      requeue(unit);
      bool ends = false;
      on_busy(std::current_exception(), ends);
      if (ends) return;
    } catch (const TooLong&) {
      std::lock_guard hold(lock_);
      leave(unit);
      on_too_long(unit);
    } catch (...) {
      std::lock_guard hold(lock_);
      leave(unit);
      if (!error_) error_ = std::current_exception();
      return;
    }
  }
}

Record JobRunner::context_for(const std::optional<Record>& fixed) { return fixed ? *fixed : context_so_far(); }

Record JobRunner::context_so_far() {
  if (!hooks_.context_from) return nullptr;
  std::vector<Record> so_far;
  {
    std::lock_guard hold(lock_);
    for (const auto& [unit, answer] : got_) so_far.push_back(answer);
  }
  return hooks_.context_from(so_far);
}

void JobRunner::leave(const Unit& unit) {
  auto it = std::find(flying_.begin(), flying_.end(), unit);
  if (it != flying_.end()) flying_.erase(it);
}

// Back in page order: before the first queued unit that starts later.
void JobRunner::requeue(const Unit& unit) {
  auto later = std::find_if(queue_.begin(), queue_.end(), [&](const Unit& u) { return u.front() > unit.front(); });
  queue_.insert(later, unit);
  if (hooks_.on_requeue) hooks_.on_requeue(unit);
}

// Busy answers during a pause come from units already in flight: they neither count nor move it.
void JobRunner::on_busy(const std::exception_ptr& busy, bool& ends) {
  if (clock_.steady() >= pause_) {
    if (++waits_ > BUSY_TRIES) {
      if (!error_ || options_.busy_replaces_error) error_ = busy;
      ends = true;
      return;
    }
    pause_ = clock_.steady() + busy_wait(clock_.wall());
  }
  if (hooks_.progress) hooks_.progress(hooks_.busy_line(done_, done_ + left_), std::min(done_ + left_, done_ + 1), done_ + left_);
}

void JobRunner::on_too_long(const Unit& unit) {
  if (unit.size() > 1 && options_.halve) {
    size_t half = unit.size() / 2;
    queue_.push_front(Unit(unit.begin() + long(half), unit.end()));
    queue_.push_front(Unit(unit.begin(), unit.begin() + long(half)));
    ++left_;
    return;
  }
  if (!again_) too_long_.insert(unit.begin(), unit.end());
  ++done_;
  --left_;
}

void JobRunner::say() {
  int total = done_ + left_;
  std::optional<std::string> line;
  if (!flying_.empty()) {
    std::vector<int> pages;
    for (const auto& u : flying_) pages.insert(pages.end(), u.begin(), u.end());
    std::sort(pages.begin(), pages.end());
    line = hooks_.reading_line(pages, done_, total, again_);
  }
  if (hooks_.progress) hooks_.progress(line, std::min(total, done_ + 1), total);
}

PhaseResult JobRunner::result() const {
  PhaseResult r;
  r.answers = again_ ? again_answers_ : got_;
  r.too_long = too_long_;
  r.error = error_;
  r.cancelled = cancel_;
  return r;
}

}  // namespace oz::ai
