// Background jobs of tasks and add-on installs, and the one registry that holds them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace oz {

// One job. Its own thread writes it; status calls on other threads read whole copies.
class Job {
 public:
  explicit Job(std::string kind);

  const std::string& id() const { return id_; }
  const std::string& kind() const { return kind_; }
  double started() const { return started_; }

  // One progress line: trailing white space dropped, an empty line ignored.
  void log(const std::string& line);
  void set_progress(const std::string& line);  // the progress alone, not logged
  void add_output(Record output);
  void finish();                                // state "done"
  void fail(const std::string& sentence);       // state "error" with the sentence
  std::string state() const;
  bool running() const;
  // How many of all the lines so far begin with `prefix`.
  int count_lines_starting(const std::string& prefix) const;

  // What the page polls: job, state, progress, log (last 300 lines), outputs, elapsed, error.
  Record snapshot() const;

 private:
  mutable std::mutex mu_;
  std::string id_;
  std::string kind_;
  std::string state_ = "running";
  std::vector<std::string> lines_;
  std::string progress_ = "Starting…";
  Record outputs_ = Record::array();
  std::optional<std::string> error_;
  double started_;
};

using JobPtr = std::shared_ptr<Job>;
using JobBody = std::function<void(Job&)>;

class JobRegistry {
 public:
  static constexpr size_t kKeep = 50;

  // Adds the job (pruning finished ones, oldest first, beyond kKeep) and runs the body on
  // a thread of its own. A body that throws ends the job with the task wording of it.
  Record start(JobPtr job, JobBody body);
  // Adds without running (the registry's own bookkeeping; used by start).
  void add(JobPtr job);
  JobPtr find(const std::string& id) const;
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::vector<JobPtr> jobs_;  // in order of start
};

// The one registry of the process (never destroyed, so job threads may outlive main).
JobRegistry& job_registry();

}  // namespace oz
