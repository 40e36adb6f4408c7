/*
 * Starts a program in its own session and waits a limited time for it to end. A detached thread
 * collects the exit status and either wakes the starter or, once that has stopped waiting, calls
 * `later`; the shared Ending decides which of the two happens.
 */
#include "platform/session_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace oz::platform {

namespace {

// Owned by both the starter and the thread, so it lasts until the slower one is done. `status` and
// `given_up` change under `mu`, so the end is reported one way, never both.
struct Ending {
  std::mutex mu;
  std::condition_variable ended;
  std::optional<int> status;
  bool given_up = false;  // the starter stopped waiting: `later` hears of the end
  std::function<void(int)> later;
};

int wait_for_end(pid_t pid) {
  int raw = 0;
  // A signal handler can interrupt the wait, which then starts again. Other errors count as status
  // 127.
  while (::waitpid(pid, &raw, 0) < 0)
    if (errno != EINTR) return 127;
  // An exit with 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// posix_spawn's attributes and file actions, freed on every path.
struct SpawnSetup {
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
};

pid_t spawn(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') throw std::runtime_error("not a program's path");
  std::vector<char*> args;
  // The pointers borrow argv's strings, which must stay unchanged until posix_spawn returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  SpawnSetup setup;
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  // Closes descriptors from 3 up, so the program doesn't hold the application's files or sockets
  // open.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so errno isn't consulted.
  int failed = posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (failed) throw std::runtime_error("can't start " + argv[0] + ": " + std::strerror(failed));
  return pid;
}

}  // namespace

std::optional<int> start_in_session(const std::vector<std::string>& argv, std::chrono::milliseconds wait,
                                    std::function<void(int)> later) {
  pid_t pid = spawn(argv);
  auto ending = std::make_shared<Ending>();
  ending->later = std::move(later);
  std::thread([pid, ending] {
    int status = wait_for_end(pid);
    std::unique_lock lock(ending->mu);
    ending->status = status;
    if (!ending->given_up) {
      ending->ended.notify_all();
      return;
    }
    // `later` may take long, so it runs without the lock.
    lock.unlock();
    try {
      if (ending->later) ending->later(status);
    } catch (...) {
      // Nothing is left to tell: the page call answered long ago.
    }
  }).detach();
  std::unique_lock lock(ending->mu);
  // The predicate also covers a program that ended before this wait began.
  if (ending->ended.wait_for(lock, wait, [&] { return ending->status.has_value(); })) return ending->status;
  ending->given_up = true;
  return std::nullopt;
}

}  // namespace oz::platform
