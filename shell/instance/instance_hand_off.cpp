// The second copy's side: read instance.json, hand the files over, wait for "ok".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "base/text.h"
#include "shell/instance/instance.h"
#include "shell/files/places.h"
#include "base/files.h"
#include "base/log.h"
#include "base/record.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Closes the descriptor whichever return hand_off() takes. Copying is deleted because two owners
// would close the same number twice.
struct Socket {
  int fd = -1;
  explicit Socket(int fd) : fd(fd) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

struct RunningCopy {
  int port;
  std::string token;
  std::optional<long> pid;
};

// An unusable record and a std::exception on the way both give nullopt, so hand_off() has one "no
// running copy" case to handle. A missing pid is accepted: the port is then simply tried.
std::optional<RunningCopy> read_instance() {
  try {
    Record info = Record::parse(read_file(instance_file()));
    const Record& port = info.at("port");
    // Checked as a long before it is narrowed: 70000 is refused here, where the uint16_t cast in
    // connect_loopback() would turn it into port 4464.
    if (!port.is_number_integer() || port.get<long>() <= 0 || port.get<long>() > 65535) return std::nullopt;
    if (!info.at("token").is_string()) return std::nullopt;
    RunningCopy copy{port.get<int>(), info["token"].get<std::string>(), std::nullopt};
    if (info.contains("pid") && info["pid"].is_number_integer()) copy.pid = info["pid"].get<long>();
    return copy;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A file left behind by a copy whose process is gone names nobody: no need to wait on its port.
bool process_gone(const std::optional<long>& pid) {
  // kill() takes zero and negative numbers as process groups, so they count as unknown, not as
  // gone.
  if (!pid || *pid <= 0) return false;
  // Signal 0 delivers nothing and just checks the target. ESRCH alone proves it is gone; EPERM
  // means the process exists but may not be signalled.
  return ::kill(pid_t(*pid), 0) != 0 && errno == ESRCH;
}

// Stops at 0 once the deadline has passed, because poll() takes a negative timeout as a wait
// without limit.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, ms_left(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

bool connect_loopback(int fd, int port, Clock::time_point deadline) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINPROGRESS) return false;
  // The socket is non-blocking, so EINPROGRESS is the usual start of a connection. Becoming
  // writable says only that the attempt has ended; SO_ERROR then tells whether it succeeded.
  if (!wait_for(fd, POLLOUT, deadline)) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool send_all(int fd, const std::string& text, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < text.size()) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL makes a connection closed by the other side an ordinary error here; the default
    // SIGPIPE would end the process.
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

std::string read_line(int fd, Clock::time_point deadline) {
  std::string line;
  char buffer[256];
  // The limit is tested before a read, so the text can pass it by one buffer less a byte: 1023 +
  // 256 = 1279 bytes at most.
  while (line.find('\n') == std::string::npos && line.size() < 1024) {
    if (!wait_for(fd, POLLIN, deadline)) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    line.append(buffer, size_t(n));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace

bool single_copy_mode() {
  // No packaged build to tell apart here: the window application is always the single copy.
  const char* single = std::getenv("KAVRIN_SINGLE");
  // Exactly "0" turns the mode off; an unset variable or another value such as "false" leaves it
  // on.
  return !(single && std::string(single) == "0");
}

fs::path instance_file() { return config_dir() / "instance.json"; }

std::string hand_off_message(const std::string& token, const std::vector<std::string>& paths) {
  // Starts from at most MAX_FILES paths and drops them from the end, rebuilding the line until it
  // fits. With no paths left the line is returned whatever its length, which ends the loop.
  size_t count = std::min(paths.size(), MAX_FILES);
  for (;;) {
    Record files = Record::array();
    for (size_t i = 0; i < count; ++i) files.push_back(paths[i]);
    std::string line = dump_record(Record{{"token", token}, {"files", files}}) + "\n";
    // The running copy stops reading at MAX_MESSAGE bytes: a longer line would not be understood.
    if (line.size() <= MAX_MESSAGE || count == 0) return line;
    --count;
  }
}

bool hand_off(const std::vector<fs::path>& paths, double timeout_seconds) {
  std::optional<RunningCopy> copy = read_instance();
  if (!copy || process_gone(copy->pid)) return false;
  // One deadline covers connecting, sending and the reply together, so a slow step leaves less
  // time for the next.
  auto deadline = Clock::now() + std::chrono::milliseconds(long(timeout_seconds * 1000));
  Socket sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (sock.fd < 0 || !connect_loopback(sock.fd, copy->port, deadline)) return false;
  std::vector<std::string> texts;
  for (const auto& p : paths) texts.push_back(p.string());
  if (!send_all(sock.fd, hand_off_message(copy->token, texts), deadline)) return false;
  // The listener answers "ok" once the token matched and the list was read, before it opens the
  // files: true means taken over, not opened.
  if (trimmed(read_line(sock.fd, deadline)) != "ok") return false;
  log().info("handed " + std::to_string(paths.size()) + " file(s) to the copy that's already running (pid " +
             (copy->pid ? std::to_string(*copy->pid) : std::string("?")) + ")");
  return true;
}

}  // namespace oz
