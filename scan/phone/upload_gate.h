// At most a few uploads held in memory at once; the others wait their turn.
#pragma once

#include <condition_variable>
#include <mutex>

namespace oz {

class UploadGate {
 public:
  explicit UploadGate(int places) : free_(places) {}

  // Waits for a place; false once the gate is shut (the server stops).
  bool enter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return shut_ || free_ > 0; });
    if (shut_) return false;
    --free_;
    return true;
  }

  void leave() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    changed_.notify_one();
  }

  void shut() {
    {
      std::lock_guard lock(mutex_);
      shut_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int free_;
  bool shut_ = false;
};

// A place held for one upload, given back at the end of its scope.
class GatePlace {
 public:
  explicit GatePlace(UploadGate& gate) : gate_(gate), held_(gate.enter()) {}
  ~GatePlace() {
    if (held_) gate_.leave();
  }
  GatePlace(const GatePlace&) = delete;
  GatePlace& operator=(const GatePlace&) = delete;
  explicit operator bool() const { return held_; }

 private:
  UploadGate& gate_;
  bool held_;
};

}  // namespace oz
