// A person's request to stop work under way: set from one call, seen by the child programs
// that the working thread runs while a StopWhen of that request lives on it.
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>

namespace oz {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The work was stopped on request.
struct Stopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// While it lives, `stop_requested` on this thread reads `flag`.
class StopWhen {
 public:
  explicit StopWhen(StopFlag flag);
  ~StopWhen();
  StopWhen(const StopWhen&) = delete;
  StopWhen& operator=(const StopWhen&) = delete;

 private:
  StopFlag saved_;
};

// Whether the stop request watched on this thread has been made.
bool stop_requested();

}  // namespace oz
