/*
 * Runs a named job in a second process started from the same executable and brings its answer back
 * over a pipe. run_in_child forks, execs the copy with the flag, job name and words as arguments,
 * then loops: drain the pipe, look for an exit, then check the stop request, the deadline and the
 * memory growth. In the copy, answer_child_job_if_asked must run in main, after the file-scope
 * ChildJobName objects have filled the job map; it writes the running letter, then the outcome
 * letter with its text. reply_outcome turns that back into a return value or an exception.
 */
#include "base/child_work.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

#include "base/errors.h"
#include "base/stop_request.h"

namespace oz {

namespace {

using ChildClock = std::chrono::steady_clock;

constexpr const char* kJobFlag = "--child-job";
constexpr int kReplyFd = 3;  // where the copy writes its reply

// What the copy writes: a letter once it is running, then one for the outcome and the text.
constexpr char kReplyRunning = 'R', kReplyAnswer = 'A', kReplyUserError = 'U', kReplyToolError = 'T',
               kReplyOther = 'X';

// Filled by file-scope ChildJobName objects before main, only read after.
std::map<std::string, ChildJob>& known_jobs() {
  // A function-local static is built on first use, so a ChildJobName in any source file can
  // register before main whatever the start-up order.
  static std::map<std::string, ChildJob> jobs;
  return jobs;
}

struct ResultPipe {
  int fd[2] = {-1, -1};
  ResultPipe() {
    if (::pipe2(fd, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~ResultPipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
};

void write_reply(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) sent += size_t(n);
    else if (n < 0 && errno != EINTR) return;
  }
}

std::string outcome_of(const std::string& name, const std::vector<std::string>& words) {
  auto job = known_jobs().find(name);
  if (job == known_jobs().end()) return kReplyOther + ("no job called " + name);
  try {
    return kReplyAnswer + job->second(words);
  } catch (const UserError& e) {
    return kReplyUserError + std::string(e.what());
  } catch (const ToolError& e) {
    return kReplyToolError + std::string(e.what());
  } catch (const std::exception& e) {
    return kReplyOther + std::string(e.what());
  } catch (...) {
    return std::string(1, kReplyOther) + "an unknown failure";
  }
}

// Between fork and exec only calls a forked thread may make: the other threads' locks stay
// behind in the process that forked.
[[noreturn]] void become_the_copy(int reply_fd, char* const* argv, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the thread that waits for it
  // If the parent ended before the prctl call, its death signal would never come; the changed
  // parent pid shows that.
  if (::getppid() != parent) ::_exit(127);
  // dup2 clears close-on-exec on the new number but does nothing when both are equal, so there the
  // flag is cleared by hand; otherwise exec would close the reply end.
  if (reply_fd == kReplyFd) ::fcntl(kReplyFd, F_SETFD, 0);
  else if (::dup2(reply_fd, kReplyFd) < 0) ::_exit(127);
  ::close_range(kReplyFd + 1, ~0U, 0);
  ::execv("/proc/self/exe", argv);
  ::_exit(127);
}

size_t resident_bytes_of(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/statm";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  int got = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  // statm counts pages: 1000 resident pages of 4096 bytes give 4096000. 0 stands for unreadable.
  return got == 2 ? size_t(resident) * size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

// Kills the copy and reaps it however the wait is left.
class StartedCopy {
 public:
  explicit StartedCopy(pid_t pid) : pid_(pid) {}
  ~StartedCopy() {
    if (pid_ > 0) kill_now();
  }
  StartedCopy(const StartedCopy&) = delete;
  StartedCopy& operator=(const StartedCopy&) = delete;
  pid_t pid() const { return pid_; }
  // The wait status once the copy has ended, else -1.
  int poll_exit() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    // Once reaped, the number may go to another process, which the destructor must not kill.
    pid_ = -1;
    return status;
  }
  void kill_now() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

void take_reply(int fd, std::string& into) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) into.append(buf, size_t(n));
    else if (n < 0 && errno == EINTR) continue;
    else return;
  }
}

std::string reply_outcome(const std::string& reply, int status) {
  // Checked before the text, so a reply cut short by a signal is never taken for an answer.
  if (WIFSIGNALED(status)) throw std::runtime_error("the work ended with signal " + std::to_string(WTERMSIG(status)));
  // An answer of no text is "RA", two bytes, and passes; a lone "R", or nothing at all after a
  // failed exec, does not.
  if (reply.size() < 2 || reply[0] != kReplyRunning) throw std::runtime_error("the work ended without an answer");
  std::string text = reply.substr(2);
  switch (reply[1]) {
    case kReplyAnswer: return text;
    case kReplyUserError: throw UserError(text);
    case kReplyToolError: throw ToolError(text);
    default: throw std::runtime_error(text);
  }
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  // Points into the strings, so args must stay alive and unchanged until exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

ChildJobName::ChildJobName(const char* name, ChildJob job) { known_jobs()[name] = job; }

std::string run_in_child(const std::string& name, const std::vector<std::string>& words, const ChildLimits& limits) {
  std::vector<std::string> args{"orlenzo-job", kJobFlag, name};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv = argv_of(args);
  ResultPipe pipe;
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) become_the_copy(pipe.fd[1], argv.data(), parent);
  StartedCopy copy(pid);
  ::close(pipe.fd[1]);
  pipe.fd[1] = -1;
  ::fcntl(pipe.fd[0], F_SETFL, O_NONBLOCK);
  auto deadline = ChildClock::now() + std::chrono::duration_cast<ChildClock::duration>(std::chrono::duration<double>(limits.seconds));
  std::string reply;
  size_t start_bytes = 0;  // the copy's own once it runs: a fresh program's size isn't the work's
  for (;;) {
    pollfd ready{pipe.fd[0], POLLIN, 0};
    ::poll(&ready, 1, 20);
    take_reply(pipe.fd[0], reply);
    // Looked at before the stop request and the deadline, so a copy that has already ended still
    // gives its answer.
    int status = copy.poll_exit();
    if (status >= 0) {
      // The copy may have written more between the last read and its exit.
      take_reply(pipe.fd[0], reply);
      return reply_outcome(reply, status);
    }
    if (stop_requested()) {
      copy.kill_now();
      throw Stopped("the work was stopped");
    }
    if (ChildClock::now() >= deadline) {
      copy.kill_now();
      throw ChildTimedOut("the work ran past its time");
    }
    if (reply.empty()) continue;
    size_t now_bytes = resident_bytes_of(copy.pid());
    if (!start_bytes) start_bytes = now_bytes;
    // The first comparison keeps the unsigned subtraction from wrapping when the copy has shrunk:
    // 50 MB now against 60 MB at the start would otherwise look huge.
    if (now_bytes > start_bytes && now_bytes - start_bytes > limits.extra_bytes) {
      copy.kill_now();
      throw ChildOutOfMemory("the work took more memory than it may");
    }
  }
}

void answer_child_job_if_asked(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], kJobFlag) != 0) return;
  write_reply(kReplyFd, std::string(1, kReplyRunning));
  std::string reply = outcome_of(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  write_reply(kReplyFd, reply);
  // _exit skips the flushing of stdio buffers, so what the job printed to open FILEs would be
  // lost.
  std::fflush(nullptr);
  // Nothing of the program's own ending: the job is all this start was for.
  ::_exit(0);
}

}  // namespace oz
