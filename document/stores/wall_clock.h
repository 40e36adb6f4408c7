// Wall-clock time as the stores write it: seconds since the epoch.
#pragma once

#include <chrono>

namespace oz {

inline double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace oz
