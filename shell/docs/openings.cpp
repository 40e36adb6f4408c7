/*
 * Keeps a stop flag for each opening under its path, guarded by one mutex: an Entry adds its flag
 * when built and removes it when destroyed, and stop() sets the flags found in between.
 */
#include "shell/docs/openings.h"

namespace oz {

Openings::Entry::Entry(Openings& openings, std::string path)
    : openings_(openings), path_(std::move(path)), flag_(std::make_shared<std::atomic<bool>>(false)) {
  std::lock_guard guard(openings_.mu_);
  openings_.open_.emplace(path_, flag_);
}

Openings::Entry::~Entry() {
  std::lock_guard guard(openings_.mu_);
  auto [from, to] = openings_.open_.equal_range(path_);
  // Two openings of one path share a key, so the entry to remove is found by its own flag.
  for (auto it = from; it != to; ++it)
    if (it->second == flag_) {
      openings_.open_.erase(it);
      break;
    }
}

bool Openings::stop(const std::string& path) {
  std::lock_guard guard(mu_);
  auto [from, to] = open_.equal_range(path);
  for (auto it = from; it != to; ++it) it->second->store(true);
  return from != to;
}

}  // namespace oz
