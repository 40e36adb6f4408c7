// The running copy's side: a loopback listener that takes files from later copies.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "shell/instance/instance.h"
#include "shell/files/places.h"
#include "base/files.h"
#include "base/log.h"
#include "base/record.h"
#include "base/safe.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// Time for a whole message, not for a single read: a sender that trickles bytes doesn't get more
// of it.
constexpr auto CONNECTION_TIME = std::chrono::seconds(3);
constexpr size_t CHUNK = 4096;

// Reads errno when it throws, so cleanup that may change errno has to save it and put it back
// before calling this.
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Makes 32 hex digits from 16 random bytes. The zero padding keeps two digits per byte (10 gives
// "0a"), and the third place in the buffer is for the terminator.
std::string new_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the token");
  std::string hex;
  char two[3];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// The data folder holds kept documents and the token: only its owner may look inside.
void owner_only_data_folder() {
  fs::path dir = config_dir();
  // A folder that already exists is the normal case. mkdir makes only the last level, so a missing
  // parent is a failure.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) fail(dir.string());
  struct stat st {};
  // Tightens the folder only when this user owns it and group or others have some access: 0755 &
  // 077 leaves 055, so the mode becomes 0700.
  if (::stat(dir.c_str(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077)) ::chmod(dir.c_str(), 0700);
}

// Written owner-only from its first byte under a temporary name, then renamed into place.
void write_instance_file(const std::string& text) {
  fs::path target = instance_file();
  fs::path temp = target;
  temp += "." + std::to_string(::getpid()) + ".tmp";
  ::unlink(temp.c_str());
  // O_EXCL insists on creating the file, so the 0600 mode applies from the start; an existing file
  // would keep its own mode. That is why a leftover of the same name is unlinked first.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail(temp.string());
  size_t done = 0;
  // write() may take just part of the text, so the loop goes on from what is done.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      fail(temp.string());
    }
    done += size_t(n);
  }
  ::fsync(fd);
  ::close(fd);
  // Both names are in the same folder, so the rename replaces the old file in one step and a
  // starting copy reads either the old text or the new, not half of one.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    fail(target.string());
  }
}

// The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both. Its running
// time doesn't depend on where the bytes differ, so timing doesn't tell how much of a guess was
// right.
bool same_token(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Reads until a line feed, the other side's end, MAX_MESSAGE bytes or the time is up.
std::string read_message(int fd) {
  auto deadline = Clock::now() + CONNECTION_TIME;
  std::string text;
  char buffer[CHUNK];
  while (text.find('\n') == std::string::npos && text.size() < MAX_MESSAGE) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    // With no time left poll() is skipped and 0 takes the same "timed out" path as a poll that ran
    // out.
    int ready = left > 0 ? ::poll(&p, 1, int(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) throw std::runtime_error("timed out");
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("recv");
    // The other side has finished sending; what came so far is used as the message even without a
    // line feed.
    if (n == 0) break;
    text.append(buffer, size_t(n));
  }
  return text.substr(0, text.find('\n'));
}

// Entries that aren't text, are empty or can't be resolved are skipped without failing the rest,
// but they still count towards MAX_FILES. Existence is what canonical() asks for, so a folder
// passes too.
std::vector<fs::path> existing_files(const Record& files) {
  if (!files.is_array()) throw std::runtime_error("files is not a list");
  std::vector<fs::path> kept;
  for (size_t i = 0; i < files.size() && i < MAX_FILES; ++i) {
    if (!files[i].is_string() || files[i].get<std::string>().empty()) continue;
    std::error_code ec;
    fs::path p = fs::canonical(fs::absolute(files[i].get<std::string>(), ec), ec);
    if (!ec) kept.push_back(p);
  }
  return kept;
}

}  // namespace

// Held through shared_ptr by the Listener, the accepting thread and the connection threads, so a
// connection still being served can outlast the Listener object.
struct Listener::State : std::enable_shared_from_this<Listener::State> {
  OnFiles on_files;
  std::string token;
  std::atomic<int> port{0};
  int listen_fd = -1;
  int stop_pipe[2] = {-1, -1};
  std::thread accepting;

  void serve(int fd);
  void accept_loop();
};

// Runs on its own thread for one connection and closes fd on each path. A refused or unreadable
// message gets no reply, which hand_off() takes as a failure.
void Listener::State::serve(int fd) {
  std::vector<fs::path> files;
  try {
    Record message = Record::parse(read_message(fd));
    if (!message.is_object()) throw std::runtime_error("not an object");
    Record token = message.value("token", Record(""));
    if (!token.is_string() || !same_token(token.get<std::string>(), this->token)) {
      log().warning("ignored a message from another program (wrong token)");
      ::close(fd);
      return;
    }
    files = existing_files(message.value("files", Record::array()));
    // Answered before the files are opened, so the sender's time limit doesn't have to cover the
    // opening.
    if (::send(fd, "ok\n", 3, MSG_NOSIGNAL) != 3) fail("send");
  } catch (const std::exception& e) {
    log().info(std::string("instance message not understood: ") + e.what());
    ::close(fd);
    return;
  }
  ::close(fd);
  // An exception leaving a thread's function would end the whole process, so a failure to open is
  // logged here; the sender has already had its "ok".
  try {
    on_files(std::move(files));
  } catch (...) {
    log().error("opening files from another copy:\n" + describe_failure(std::current_exception()));
  }
}

void Listener::State::accept_loop() {
  pthread_setname_np(pthread_self(), "instance");
  for (;;) {
    pollfd p[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop pipe is looked at before accepting, so a stop wins over a connection that arrives
    // at the same moment.
    if (n < 0 || p[1].revents) return;
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The connection's thread keeps what it uses alive, however long it takes.
    auto self = shared_from_this();
    std::thread([self, fd] { self->serve(fd); }).detach();
  }
}

Listener::Listener(OnFiles on_files) : state_(std::make_shared<State>()) { state_->on_files = std::move(on_files); }

Listener::~Listener() { stop(); }

int Listener::port() const { return state_->port; }
const std::string& Listener::token() const { return state_->token; }

// The order matters: the port must be listening before the file names it, and the accepting thread
// starts last. A copy that connects in between waits in the listen queue.
void Listener::start() {
  State& s = *state_;
  s.token = new_token();
  s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0) fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  // sin_port was left at 0, so the system picks a free port at bind; getsockname() then writes the
  // chosen one back into addr.
  if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.listen_fd, 5) != 0 ||
      ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    int saved = errno;
    stop();
    errno = saved;
    fail("listen on 127.0.0.1");
  }
  s.port = ntohs(addr.sin_port);
  if (::pipe2(s.stop_pipe, O_CLOEXEC) != 0) {
    stop();
    fail("pipe");
  }
  try {
    owner_only_data_folder();
    write_instance_file(dump_file_json(Record{{"port", s.port.load()}, {"token", s.token}, {"pid", ::getpid()}}));
  } catch (...) {
    // The accepting thread hasn't started yet, so stop() just closes the descriptors and leaves
    // the instance file alone.
    stop();
    throw;
  }
  s.accepting = std::thread([state = state_] { state->accept_loop(); });
}

// The accepting thread is woken through the pipe and joined before the descriptors it polls are
// closed. A second call finds no thread to join and the descriptors at -1, so it does nothing.
void Listener::stop() {
  State& s = *state_;
  if (s.accepting.joinable()) {
    if (::write(s.stop_pipe[1], "x", 1) < 0) log().info("instance: could not wake the listener");
    s.accepting.join();
    // The file goes only while it still names this copy: a later copy may have replaced it.
    try {
      Record info = Record::parse(read_file(instance_file()));
      if (info.value("token", std::string()) == s.token) fs::remove(instance_file());
    } catch (const std::exception&) {
    }
  }
  for (int* fd : {&s.listen_fd, &s.stop_pipe[0], &s.stop_pipe[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace oz
