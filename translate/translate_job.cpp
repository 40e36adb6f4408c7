/*
 * Holds a translation job's starting record and answers polls with copies made under the lock, so
 * a reader never sees a write half done.
 */
#include "translate/translate_job.h"

namespace oz::translate {

TranslateJob::TranslateJob(const std::vector<int>& order, const std::string& language, double started)
    : record_{{"done", false},        {"progress", "Starting\u2026"}, {"problem", nullptr},
              {"pages", Record::object()}, {"current", nullptr},      {"order", order},
              {"language", language}, {"started", started}} {}

Record TranslateJob::status() const {
  std::lock_guard guard(lock_);
  // "cancelled" is not in the starting record, so it reads null until a write adds it; "order" and
  // "started" are not given out.
  Record out = Record::object();
  for (const char* key : {"done", "progress", "problem", "pages", "current", "cancelled", "language"})
    out[key] = record_.contains(key) ? record_[key] : Record();
  return out;
}

}  // namespace oz::translate

namespace oz::translate {

bool TranslateJob::finished() const {
  std::lock_guard guard(lock_);
  return record_.value("done", false);
}

}  // namespace oz::translate
