/*
 * Runs long tasks on detached threads while other threads ask how they are going. The registry
 * holds shared pointers to the jobs, start hands one to its thread, and snapshot gives a poller a
 * copy of its state. Each job guards its changing fields with its own mutex, and the registry's
 * mutex guards only the list. A body has to call finish itself, because start marks only failures.
 */
#include "tools/jobs.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "base/job_id.h"
#include "base/log.h"
#include "base/safe.h"
#include "tools/task_safe.h"

namespace oz {

namespace {

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

Job::Job(std::string kind) : id_(new_job_id()), kind_(std::move(kind)), started_(now_seconds()) {}

void Job::log(const std::string& line) {
  size_t end = line.find_last_not_of(" \t\r\n\f\v");
  if (end == std::string::npos) return;
  std::lock_guard lock(mu_);
  lines_.push_back(line.substr(0, end + 1));
  progress_ = lines_.back();
}

void Job::set_progress(const std::string& line) {
  std::lock_guard lock(mu_);
  progress_ = line;
}

void Job::add_output(Record output) {
  std::lock_guard lock(mu_);
  outputs_.push_back(std::move(output));
}

void Job::finish() {
  std::lock_guard lock(mu_);
  state_ = "done";
}

void Job::fail(const std::string& sentence) {
  std::lock_guard lock(mu_);
  error_ = sentence;
  state_ = "error";
}

std::string Job::state() const {
  std::lock_guard lock(mu_);
  return state_;
}

// Locks through state(), so it must not be called with mu_ held: the mutex isn't recursive.
bool Job::running() const { return state() == "running"; }

int Job::count_lines_starting(const std::string& prefix) const {
  std::lock_guard lock(mu_);
  int count = 0;
  for (const std::string& line : lines_) count += line.rfind(prefix, 0) == 0;
  return count;
}

Record Job::snapshot() const {
  std::lock_guard lock(mu_);
  Record log = Record::array();
  // With 450 lines this starts at 150; the comparison keeps the unsigned subtraction from wrapping
  // on a short log.
  size_t from = lines_.size() > 300 ? lines_.size() - 300 : 0;
  for (size_t i = from; i < lines_.size(); ++i) log.push_back(lines_[i]);
  Record status{{"job", id_}, {"state", state_}, {"progress", progress_}, {"log", std::move(log)},
                {"outputs", outputs_}, {"elapsed", std::round((now_seconds() - started_) * 10) / 10}};
  if (error_) status["error"] = *error_;
  return status;
}

void JobRegistry::add(JobPtr job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  size_t excess = jobs_.size() > kKeep ? jobs_.size() - kKeep : 0;
  for (auto it = jobs_.begin(); excess > 0 && it != jobs_.end();) {
    // This takes the job's lock inside the registry's; no Job method takes them the other way
    // round, so they can't deadlock. With 52 jobs the two oldest that have ended go; if too few
    // have ended, the list stays above kKeep.
    if ((*it)->running()) {
      ++it;
    } else {
      it = jobs_.erase(it);
      --excess;
    }
  }
}

Record JobRegistry::start(JobPtr job, JobBody body) {
  // Added before the thread starts, so that the returned id can be found at once.
  add(job);
  std::thread([job, body = std::move(body)] {
    // An exception that left the thread's function would end the whole process.
    try {
      body(*job);
    } catch (...) {
      auto failure = std::current_exception();
      log().error(job->kind() + " job failed:\n" + describe_failure(failure));
      job->fail(task_friendly(failure));
    }
  }).detach();
  return Record{{"job", job->id()}};
}

JobPtr JobRegistry::find(const std::string& id) const {
  std::lock_guard lock(mu_);
  for (const auto& job : jobs_)
    if (job->id() == id) return job;
  return nullptr;
}

size_t JobRegistry::size() const {
  std::lock_guard lock(mu_);
  return jobs_.size();
}

JobRegistry& job_registry() {
  static JobRegistry* registry = new JobRegistry;
  return *registry;
}

}  // namespace oz
