// Child programs: an argument vector and an explicit environment, no shell, their own
// process group, both outputs captured, and the whole group killed at the time limit.
#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace oz {

// A child program ran past its time limit and was killed with its whole process group.
struct ProgramTimeout : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The program could not be started at all (not found, not executable).
struct ProgramStartError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ProgramResult {
  int exit_code = -1;  // 128 + signal when the program was ended by a signal
  std::string out;
  std::string err;
};

using Environment = std::map<std::string, std::string>;

// This process's environment as a map, with `changes` laid over it (an empty value removes).
Environment child_environment(const Environment& changes = {});

// Runs argv[0] (a path; never looked up on PATH) with the arguments and the environment,
// in its own process group, standard input `stdin_bytes` (empty by default). Throws
// ProgramTimeout once `seconds` have passed (the group is killed first), Stopped when the
// stop request this thread watches is made (the same), and ProgramStartError when it can't start.
ProgramResult run_program(const std::vector<std::string>& argv, double seconds = 600,
                          const Environment& env = child_environment(),
                          const std::filesystem::path& cwd = {}, const std::string& stdin_bytes = {});

}  // namespace oz
