// One Ask answer job: its record (behind its own short lock, so a poll never waits for a
// request) and the table of all jobs of the run.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace oz::ai {

struct AskJob {
  mutable std::mutex mu;  // taken by every write and by the status copy, never during a request
  std::vector<std::string> text;
  bool done = false;
  std::optional<std::string> error;
  std::atomic<bool> cancel{false};
  std::string pages;
  bool partial = false;
  std::string provider;
  std::string model;
  double started = 0;
  std::optional<double> first_s;
  std::optional<double> ended;  // elapsed time stops here
  std::optional<std::string> stop;
  std::string progress;
  bool think = false;
  bool retried = false;
  bool can_think = false;
  Record info = Record::object();
  Record card;

  void set_progress(std::string words) {
    std::lock_guard guard(mu);
    progress = std::move(words);
  }
  std::string joined() const;
};

// Seconds since the epoch.
double now_seconds();

void add_job(const std::string& id, std::shared_ptr<AskJob> job);
std::shared_ptr<AskJob> find_job(const std::string& id);

// The AskStatus record. UserError for an unknown id.
Record ask_status(const std::string& id);

}  // namespace oz::ai
