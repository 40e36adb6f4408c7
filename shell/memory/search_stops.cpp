/*
 * Numbers the searches of each tab under one mutex, so a running search can ask whether a later
 * begin has replaced it.
 */
#include "shell/memory/search_stops.h"

namespace oz {

uint64_t SearchStops::begin(const std::string& tab) {
  std::lock_guard held(mu_);
  return ++newest_[tab];
}

bool SearchStops::stopped(const std::string& tab, uint64_t search) const {
  std::lock_guard held(mu_);
  auto found = newest_.find(tab);
  return found != newest_.end() && found->second != search;
}

}  // namespace oz
