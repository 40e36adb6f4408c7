/*
 * Holds the answer jobs by id and copies one into a Record for the page's polls. The table's lock
 * guards only the map; each job's own mu guards its fields, and ask_status takes the two one after
 * the other, never together.
 */
#include "ai/ask/ask_job.h"

#include <chrono>
#include <cmath>
#include <map>

#include "base/errors.h"

namespace oz::ai {

namespace {

struct JobTable {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<AskJob>> jobs;
};

JobTable& table() {
  static JobTable t;
  return t;
}

double one_decimal(double seconds) { return std::nearbyint(seconds * 10) / 10; }

}  // namespace

// Takes no lock: the caller must hold mu. Locking here would deadlock ask_status, which already
// holds it.
std::string AskJob::joined() const {
  std::string all;
  for (const auto& piece : text) all += piece;
  return all;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void add_job(const std::string& id, std::shared_ptr<AskJob> job) {
  std::lock_guard guard(table().mu);
  table().jobs[id] = std::move(job);
}

// The returned shared_ptr keeps the job alive after the table's lock is released.
std::shared_ptr<AskJob> find_job(const std::string& id) {
  std::lock_guard guard(table().mu);
  auto hit = table().jobs.find(id);
  return hit == table().jobs.end() ? nullptr : hit->second;
}

Record ask_status(const std::string& id) {
  std::shared_ptr<AskJob> job = find_job(id);
  if (!job) throw UserError("That answer is no longer available.");
  // Held for the whole copy, so text, done and error belong to one moment.
  std::lock_guard guard(job->mu);
  const std::string& stop = job->stop.value_or("");
  Record out = {{"text", job->joined()},
                {"done", job->done},
                {"problem", job->error ? Record(*job->error) : Record()},
                {"pages", job->pages},
                {"partial", job->partial},
                {"provider", job->provider},
                {"model", job->model},
                {"first_s", job->first_s ? Record(*job->first_s) : Record()},
                {"truncated", stop == "max_tokens" || stop == "length"},
                {"cancelled", stop == "cancelled"},
                {"progress", job->progress},
                {"think", job->think},
                {"retried", job->retried},
                {"can_think", job->can_think}};
  if (!job->card.is_null()) out["card"] = job->card;
  // With started at 100.0 and ended at 112.34 this gives 12.3; without an ended time it measures
  // up to now.
  if (job->done) out["elapsed_s"] = one_decimal(job->ended.value_or(now_seconds()) - job->started);
  return out;
}

}  // namespace oz::ai
