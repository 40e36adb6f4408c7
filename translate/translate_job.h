// A translation job's record: written by its threads under its own short lock, copied by polls.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/record.h"

namespace oz::translate {

inline constexpr const char* JOB_GONE = "That job is no longer available.";

class TranslateJob {
 public:
  TranslateJob(const std::vector<int>& order, const std::string& language, double started);

  // Every change of the record goes through here, under the record's lock.
  template <class Change>
  void write(Change change) {
    std::lock_guard guard(lock_);
    change(record_);
  }
  // What translate_status answers: a copy, with missing fields null.
  Record status() const;
  bool finished() const;

  std::atomic<bool> cancel{false};

 private:
  mutable std::mutex lock_;
  Record record_;
};

}  // namespace oz::translate
