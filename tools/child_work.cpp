/*
 * Forks this process, runs a callback in the fork and brings its result back over a pipe as one
 * tagged string. The forked side turns a returned text or a thrown exception into a letter plus
 * text, writes it and exits at once. The parent wakes at least every 20 ms to drain the pipe, then
 * checks for the exit, the stop request, the deadline and the memory growth, in that order. The
 * letter finally decides between a return value and the type of exception thrown.
 */
#include "tools/child_work.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/errors.h"
#include "base/stop_request.h"
#include "document/mupdf/mu_context.h"

namespace oz {

namespace {

using ChildClock = std::chrono::steady_clock;

// What the copy answers on the pipe: one letter for the outcome, then the text.
constexpr char kReplyAnswer = 'A', kReplyUserError = 'U', kReplyToolError = 'T', kReplyOther = 'X';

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

// A pipe may take only part of a long reply, so each write goes on where the last one ended; an
// interrupted write is repeated.
void write_reply(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) sent += size_t(n);
    else if (n < 0 && errno != EINTR) return;
  }
}

[[noreturn]] void be_the_copy(const std::function<std::string()>& work, int out) {
  std::string reply;
  try {
    reply = kReplyAnswer + work();
  } catch (const UserError& e) {
    reply = kReplyUserError + std::string(e.what());
  } catch (const ToolError& e) {
    reply = kReplyToolError + std::string(e.what());
  } catch (const std::exception& e) {
    reply = kReplyOther + std::string(e.what());
  } catch (...) {
    reply = std::string(1, kReplyOther) + "an unknown failure";
  }
  // The exit status is 0 even after a failure, so only the letter tells the parent how the work
  // went.
  write_reply(out, reply);
  // No exit handlers or destructors: they belong to the process this is a copy of.
  ::_exit(0);
}

// The second number in statm is resident pages: 1000 pages of 4096 bytes give 4,096,000. An
// unreadable entry gives 0, which the memory check takes as no growth.
size_t resident_bytes_of(pid_t pid) {
  std::string path = pid ? "/proc/" + std::to_string(pid) + "/statm" : "/proc/self/statm";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  int got = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  return got == 2 ? size_t(resident) * size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

// Kills the copy and reaps it however the wait is left.
class ForkedCopy {
 public:
  explicit ForkedCopy(pid_t pid) : pid_(pid) {}
  ~ForkedCopy() {
    if (pid_ > 0) kill_now();
  }
  pid_t pid() const { return pid_; }
  // The wait status once the copy has ended, else -1.
  int poll_exit() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    // A reaped pid may be given to another process, so it is forgotten here and the destructor
    // won't signal it.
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

// Takes what the pipe holds now. Other copies made meanwhile may hold its writing end, so its
// end of file says nothing: the copy's exit does.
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
  if (WIFSIGNALED(status)) throw std::runtime_error("the work ended with signal " + std::to_string(WTERMSIG(status)));
  // Even an empty answer arrives as "A", so a reply without a single byte means no outcome was
  // sent.
  if (reply.empty()) throw std::runtime_error("the work ended without an answer");
  std::string text = reply.substr(1);
  switch (reply[0]) {
    case kReplyAnswer: return text;
    case kReplyUserError: throw UserError(text);
    case kReplyToolError: throw ToolError(text);
    default: throw std::runtime_error(text);
  }
}

}  // namespace

std::string run_in_child(const std::function<std::string()>& work, const ChildLimits& limits) {
  ResultPipe pipe;
  size_t start_bytes = resident_bytes_of(0);
  pid_t pid = mu_fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    ::close(pipe.fd[0]);
    be_the_copy(work, pipe.fd[1]);
  }
  ForkedCopy copy(pid);
  ::close(pipe.fd[1]);
  // Keeps ResultPipe from closing this number again, when it may already belong to another file.
  pipe.fd[1] = -1;
  ::fcntl(pipe.fd[0], F_SETFL, O_NONBLOCK);
  auto deadline = ChildClock::now() + std::chrono::duration_cast<ChildClock::duration>(std::chrono::duration<double>(limits.seconds));
  std::string reply;
  for (;;) {
    pollfd ready{pipe.fd[0], POLLIN, 0};
    ::poll(&ready, 1, 20);
    // Needed in every round: a reply larger than the pipe holds would block the copy in write, and
    // it would never exit.
    take_reply(pipe.fd[0], reply);
    int status = copy.poll_exit();
    if (status >= 0) {
      // The copy may have written its last bytes after the read above and before its exit.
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
    size_t now_bytes = resident_bytes_of(copy.pid());
    // The first test keeps the unsigned subtraction from wrapping when the copy is smaller than
    // the parent was.
    if (now_bytes > start_bytes && now_bytes - start_bytes > limits.extra_bytes) {
      copy.kill_now();
      throw ChildOutOfMemory("the work took more memory than it may");
    }
  }
}

}  // namespace oz
