/*
 * Keeps the table of jobs and turns one job into the record the page polls. Where two locks are
 * needed, as in quit(), the table's is taken first and a job's inside it, so a thread mustn't call
 * into the table while holding its job's lock.
 */
#include "extract/extract_job.h"

#include "base/job_id.h"

namespace oz::extract {

Record extract_status(const ExtractJob& job) {
  Record out;
  std::shared_ptr<const Record> results;
  {
    std::lock_guard hold(job.lock);
    out = {{"done", job.done},
           {"progress", job.progress},
           {"result", nullptr},
           {"results", nullptr},
           {"problem", job.problem ? Record(*job.problem) : Record()},
           {"part", job.part},
           {"parts", job.parts},
           {"cancelled", job.cancelled ? Record(true) : Record()}};
    results = job.results;
  }
  // The results are built once and never change, so they are copied outside the lock.
  if (results) {
    out["results"] = *results;
    if (!results->empty()) out["result"] = results->front();
  }
  return out;
}

std::string ExtractJobs::add(std::shared_ptr<ExtractJob> job) {
  std::string id = new_job_id();
  std::lock_guard hold(lock_);
  jobs_[id] = std::move(job);
  return id;
}

std::shared_ptr<ExtractJob> ExtractJobs::find(const Record& id) const {
  if (!id.is_string()) return nullptr;
  std::lock_guard hold(lock_);
  auto hit = jobs_.find(id.get<std::string>());
  return hit == jobs_.end() ? nullptr : hit->second;
}

void ExtractJobs::ended() {
  std::lock_guard hold(lock_);
  // Taking the table's lock means the signal can't slip in between quit() finding a job unfinished
  // and starting to wait.
  ended_.notify_all();
}

void ExtractJobs::quit(std::chrono::milliseconds limit) {
  std::unique_lock hold(lock_);
  // cancel is atomic, so it is set without the job's own lock.
  for (auto& [id, job] : jobs_) job->cancel = true;
  ended_.wait_for(hold, limit, [&] {
    for (auto& [id, job] : jobs_) {
      std::lock_guard record(job->lock);
      if (!job->done) return false;
    }
    return true;
  });
}

}  // namespace oz::extract
