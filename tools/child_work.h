// Work that may never end or may take all the memory (MuPDF laying out a hostile e-book)
// done in a copy of this process with limits, so only the copy is lost.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace oz {

struct ChildLimits {
  double seconds = 90;
  size_t extra_bytes = size_t(2) << 30;  // resident memory beyond this process's at the start
};

// The work ran past `seconds`, or past `extra_bytes`; the copy was killed.
struct ChildTimedOut : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct ChildOutOfMemory : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs `work` in a forked copy of this process and answers what it answered. Its UserError
// and ToolError come back as such with their sentences; any other failure, and a copy that
// crashed, as std::runtime_error saying what happened; Stopped when the stop request this
// thread watches is made (the copy is killed). What the work writes to files stays.
std::string run_in_child(const std::function<std::string()>& work, const ChildLimits& limits = {});

}  // namespace oz
