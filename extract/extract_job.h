// One Pull out data job as the page polls it, and the table of all jobs of the run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/record.h"

namespace oz::extract {

inline constexpr const char* GONE = "That job is no longer available.";

// Written by the job's threads, copied by the status call; its lock is short and never held
// during a request, a wait or a recognition.
struct ExtractJob {
  mutable std::mutex lock;
  std::atomic<bool> cancel{false};
  bool done = false;
  std::string progress = "Starting\u2026";
  std::shared_ptr<const Record> results;  // the result list once it succeeded; never changed after
  std::optional<std::string> problem;
  int part = 0;
  int parts = 0;
  double started = 0;
  bool cancelled = false;
};

// The ExtractStatus record.
Record extract_status(const ExtractJob& job);

// All jobs of one Bridge, by id; nothing is removed before quitting.
class ExtractJobs {
 public:
  std::string add(std::shared_ptr<ExtractJob> job);
  std::shared_ptr<ExtractJob> find(const Record& id) const;
  // Called by a job's thread once its record says done.
  void ended();
  // Cancels every job and waits for them to end, at most `limit`.
  void quit(std::chrono::milliseconds limit);

 private:
  mutable std::mutex lock_;
  std::condition_variable ended_;
  std::map<std::string, std::shared_ptr<ExtractJob>> jobs_;
};

}  // namespace oz::extract
