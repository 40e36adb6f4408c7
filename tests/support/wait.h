// Waiting in tests for something another thread or process does: the limit is generous,
// so only a real hang fails, never a slow or loaded machine.
#pragma once

#include <chrono>
#include <thread>

namespace oz::test {

inline constexpr std::chrono::seconds kHangLimit{120};

// True once `done()` is; false only when it still isn't after `limit`.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit = kHangLimit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace oz::test
