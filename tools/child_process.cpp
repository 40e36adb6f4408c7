#include "tools/child_process.h"

#include "base/stop_request.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

extern char** environ;

namespace oz {

namespace {

using Clock = std::chrono::steady_clock;

// Both ends closed however the run ends.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (::pipe2(fd, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (fd[0] >= 0) ::close(fd[0]);
    fd[0] = -1;
  }
  void close_write() {
    if (fd[1] >= 0) ::close(fd[1]);
    fd[1] = -1;
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attr;
  SpawnAttributes() { posix_spawnattr_init(&attr); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Kills the group, and reaps the child, when the run is left early (time-out or failure).
class Group {
 public:
  explicit Group(pid_t pid) : pid_(pid) {}
  ~Group() {
    if (pid_ > 0) kill_and_reap();
  }
  pid_t pid() const { return pid_; }

  // The child's wait status once it has ended, else -1 (no waiting).
  int poll_exit() {
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      reaped_ = true;
      return status;
    }
    return -1;
  }
  int wait_exit() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }
  // Asks the whole group to stop, then forces it; the child is reaped.
  void kill_and_reap() {
    ::killpg(pid_, SIGTERM);
    auto until = Clock::now() + std::chrono::seconds(2);
    while (!reaped_ && Clock::now() < until) {
      if (poll_exit() >= 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::killpg(pid_, SIGKILL);  // stragglers of the group too, even once the child has gone
    if (!reaped_) wait_exit();
    pid_ = -1;
  }
  void release() { pid_ = -1; }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads what is there; false at end of file.
bool drain(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, size_t(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// The child's standard input: a socket pair rather than a pipe, so that a child that stops
// reading early gives EPIPE on send (MSG_NOSIGNAL) instead of a SIGPIPE for this process.
struct InputFeed {
  int fd[2] = {-1, -1};
  size_t sent = 0;
  InputFeed() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0)
      throw std::system_error(errno, std::generic_category(), "socketpair");
  }
  ~InputFeed() {
    close_child_end();
    close_our_end();
  }
  void close_child_end() {
    if (fd[1] >= 0) ::close(fd[1]);
    fd[1] = -1;
  }
  void close_our_end() {
    if (fd[0] >= 0) ::close(fd[0]);
    fd[0] = -1;
  }
  // Sends what the socket takes now; closes our end once everything is sent or the child
  // has stopped reading.
  void feed(const std::string& bytes) {
    while (fd[0] >= 0 && sent < bytes.size()) {
      ssize_t n = ::send(fd[0], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += size_t(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        break;
      }
    }
    close_our_end();
  }
};

}  // namespace

Environment child_environment(const Environment& changes) {
  Environment env;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env.emplace(std::string(*e, size_t(eq - *e)), std::string(eq + 1));
  }
  for (const auto& [key, value] : changes) {
    if (value.empty())
      env.erase(key);
    else
      env[key] = value;
  }
  return env;
}

ProgramResult run_program(const std::vector<std::string>& argv, double seconds, const Environment& env,
                          const std::filesystem::path& cwd, const std::string& stdin_bytes) {
  if (argv.empty()) throw ProgramStartError("no program given");
  Pipe out, err;
  std::optional<InputFeed> input;
  if (!stdin_bytes.empty()) input.emplace();
  SpawnActions fa;
  if (input)
    posix_spawn_file_actions_adddup2(&fa.actions, input->fd[1], 0);
  else
    posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa.actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&fa.actions, err.fd[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa.actions, cwd.c_str());
  SpawnAttributes sa;
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&sa.attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setsigdefault(&sa.attr, &all);

  std::vector<std::string> args = argv;
  std::vector<std::string> pairs;
  for (const auto& [key, value] : env) pairs.push_back(key + "=" + value);
  auto c_args = c_strings(args);
  auto c_env = c_strings(pairs);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &fa.actions, &sa.attr, c_args.data(), c_env.data());
  if (rc != 0) throw ProgramStartError(argv[0] + ": " + std::strerror(rc));
  Group group(pid);
  out.close_write();
  err.close_write();
  if (input) {
    input->close_child_end();
    ::shutdown(input->fd[0], SHUT_RD);
  }
  ::fcntl(out.fd[0], F_SETFL, O_NONBLOCK);
  ::fcntl(err.fd[0], F_SETFL, O_NONBLOCK);

  ProgramResult result;
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  bool out_open = true, err_open = true;
  int status = -1;
  std::optional<Clock::time_point> exited_at;
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) {
      group.kill_and_reap();
      throw ProgramTimeout(argv[0] + " ran longer than " + std::to_string(int(seconds)) + " seconds");
    }
    if (stop_requested()) {
      group.kill_and_reap();
      throw Stopped(argv[0] + " was stopped");
    }
    if (status < 0) {
      status = group.poll_exit();
      if (status >= 0) exited_at = now;
    }
    // Done when both pipes are closed, or shortly after the child ended while something it
    // left behind still holds them.
    if (status >= 0 && ((!out_open && !err_open) || now - *exited_at > std::chrono::milliseconds(500))) break;
    int input_fd = input ? input->fd[0] : -1;
    pollfd fds[3] = {{out_open ? out.fd[0] : -1, POLLIN, 0},
                     {err_open ? err.fd[0] : -1, POLLIN, 0},
                     {input_fd, POLLOUT, 0}};
    int wait_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    if (wait_ms > 50) wait_ms = 50;  // to notice the child's end while a straggler holds the pipes
    if (::poll(fds, 3, wait_ms) < 0 && errno != EINTR) break;
    if (input_fd >= 0 && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR))) input->feed(stdin_bytes);
    if (status >= 0 && input) input->close_our_end();
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) out_open = drain(out.fd[0], result.out);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) err_open = drain(err.fd[0], result.err);
  }
  if (out_open) drain(out.fd[0], result.out);
  if (err_open) drain(err.fd[0], result.err);
  group.release();
  result.exit_code = exit_code_of(status);
  return result;
}

}  // namespace oz
