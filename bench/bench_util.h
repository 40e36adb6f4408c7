// Timing helpers shared by the benchmarks.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace oz::bench {

using Clock = std::chrono::steady_clock;

inline double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The median of what each run measured itself (for work with untimed preparation).
inline double median_of(int runs, const std::function<double()>& measure) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) times.push_back(measure());
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct Paired {
  double ours_ms, theirs_ms, ratio;
};

// Ours and the peer run back to back `runs` times: the medians of each and of the pairs' ratios,
// so that a change of load during the run touches both sides of a pair alike.
inline Paired median_pairs(int runs, const std::function<void()>& ours, const std::function<void()>& theirs) {
  std::vector<double> a, b, r;
  for (int k = 0; k < runs; ++k) {
    a.push_back(median_ms(1, ours));
    b.push_back(median_ms(1, theirs));
    r.push_back(a.back() / b.back());
  }
  for (auto* v : {&a, &b, &r}) std::sort(v->begin(), v->end());
  return {a[a.size() / 2], b[b.size() / 2], r[r.size() / 2]};
}

// Starts a program with its output thrown away; answers its pid, or -1 when it can't start.
inline pid_t spawn_quiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Runs a program with its output thrown away and waits for it.
inline void run(const std::vector<std::string>& argv) {
  pid_t pid = spawn_quiet(argv);
  if (pid < 0) {
    std::perror("posix_spawnp");
    return;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed\n", argv[0].c_str());
}

// Runs a program with its output thrown away and answers its peak resident memory in KiB.
inline long run_peak_kb(const std::vector<std::string>& argv) {
  pid_t pid = spawn_quiet(argv);
  if (pid < 0) return -1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed\n", argv[0].c_str());
  return usage.ru_maxrss;
}

inline void row(const char* what, double ours, double theirs, const char* their_command) {
  std::printf("%-34s %9.1f ms   mutool %9.1f ms   ratio %5.2f   (%s)\n", what, ours, theirs, ours / theirs,
              their_command);
}

inline long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace oz::bench
