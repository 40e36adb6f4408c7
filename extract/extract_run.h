// A Pull out data job on the AI job runner: the record's progress, the phases, and the
// job's ending (doubts, the stopped note, the outcome and its log line).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/jobs/job_runner.h"
#include "base/record.h"
#include "extract/extract_job.h"
#include "extract/extract_result.h"
#include "extract/second_look.h"

namespace oz {
class Bridge;
}

namespace oz::extract {

// What the request for one part gets.
struct PartAsk {
  const ai::Unit& pages;
  const Record& known;  // known tables, or null
  bool again;           // the second look
  ai::JobModel& model;
  std::function<bool()> cancelled;
  std::function<void(const std::string&)> say;  // the status line, while a page is read here
};

struct ExtractJobSetup {
  Record template_;
  std::vector<ai::JobWave> waves;
  int workers = 4;
  std::string provider;  // the provider id, for the log
  std::string who;       // the service's short name
  std::string model;
  std::function<std::string()> resolve;  // the model again, after a forced relay fetch
  std::function<Record(const PartAsk&)> ask;
  // The answers in page order with the job's own doubts, joined and checked; none: joined only.
  std::function<std::vector<ExtractResult>(const std::vector<Record>& answers, const Record& doubts)> finish;
  // A second look at what the first phase read, when it ended well; none: no second look.
  SecondLook second_look;
  // The final check for missed figures; none: no check.
  std::shared_ptr<const MissedCheck> missed;
  // Wraps each thread's body (pins it to the calling tab); none for tests without a Bridge.
  std::function<std::function<void()>(std::function<void()>)> wrap;
  ai::JobClock clock = ai::JobClock::real();
};

// Makes the record, puts it into the table and runs the job on a thread of its own; returns
// the job's id at once.
std::string start_extract_job(std::shared_ptr<ExtractJobs> jobs, ExtractJobSetup setup,
                              std::function<void(std::function<void()>)> start_thread);
// The same, on a thread of the Bridge pinned to the calling tab.
std::string start_extract_job(Bridge& bridge, std::shared_ptr<ExtractJobs> jobs, ExtractJobSetup setup);

// The answers joined into results with the job's doubts first, its provider and model.
std::vector<ExtractResult> joined_results(const ExtractJobSetup& setup, const std::vector<Record>& answers,
                                          const Record& doubts);

// "Stopped before reading pages 4-6 - {problem} What was read is below."
std::string stopped_note(const std::vector<int>& pages, const std::string& problem);

}  // namespace oz::extract
