// Work that may never end or may take all the memory (MuPDF laying out a hostile e-book)
// done in a fresh copy of this program with limits, so only the copy is lost.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace oz {

struct ChildLimits {
  double seconds = 90;
  size_t extra_bytes = size_t(2) << 30;  // resident memory beyond the copy's own once started
};

// The work ran past `seconds`, or past `extra_bytes`; the copy was killed.
struct ChildTimedOut : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct ChildOutOfMemory : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A job a copy can be asked for by name: what it answers, from the words it was given.
using ChildJob = std::string (*)(const std::vector<std::string>& words);

// Makes a job known to the copies; declared at file scope beside the code that asks for it,
// so every copy of the program knows the same jobs by the time it reaches main.
struct ChildJobName {
  ChildJobName(const char* name, ChildJob job);
};

// Starts this program's file anew to do the job `name` and answers what it answered. Its
// UserError and ToolError come back as such with their sentences; any other failure, and a
// copy that crashed, as std::runtime_error saying what happened; Stopped when the stop
// request this thread watches is made (the copy is killed). What the job writes to files stays.
std::string run_in_child(const std::string& name, const std::vector<std::string>& words,
                         const ChildLimits& limits = {});

// First thing in main: when this start is a copy asked for a job, does it and ends the
// process; otherwise nothing.
void answer_child_job_if_asked(int argc, char** argv);

}  // namespace oz
