// The single running copy over real loopback connections, in this process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/instance/instance.h"
#include "shell/files/places.h"
#include "base/files.h"
#include "base/record.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the listener was handed, waited for with a time limit.
struct Received {
  // Held by the sink and by wait. The tests read calls without it, but only after wait has seen
  // the entries they look at.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<fs::path>> calls;

  // The callback keeps a pointer to this object, so a Received must outlive its Listener. The
  // tests declare it first, which makes it the last to be destroyed.
  Listener::OnFiles sink() {
    return [this](std::vector<fs::path> files) {
      std::lock_guard g(mu);
      calls.push_back(std::move(files));
      cv.notify_all();
    };
  }
  // True as soon as n calls have come in, counted from the start and not from this call, so a call
  // that arrived before the wait isn't missed. False after three seconds.
  bool wait(size_t n) {
    std::unique_lock held(mu);
    return cv.wait_for(held, 3s, [&] { return calls.size() >= n; });
  }
};

// Sends raw bytes to the port and answers what came back before the other side closed.
std::string exchange(int port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  size_t sent = 0;
  while (sent < bytes.size()) {
    // The other side may close before everything is sent, as with an overlong message.
    // MSG_NOSIGNAL turns that into a failed send instead of a SIGPIPE that would end the test
    // program.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  std::string answer;
  char buffer[64];
  // Reads until the other side closes or the connection fails, so a refusal without an answer
  // comes back as an empty string.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, size_t(n));
  ::close(fd);
  return answer;
}

class SingleCopy : public ::testing::Test {
 protected:
  SingleCopy() {
    // Some tests write the instance file themselves before any listener has run, so its directory
    // has to be there. A file left by an earlier test would look like a running copy and is
    // removed.
    ensure_config_dir();
    std::error_code ec;
    fs::remove(instance_file(), ec);
  }
  test::TempDir dir{"instance"};
};

// The window application is the single copy unless told otherwise.
TEST(SingleCopyMode, OnUnlessSwitchedOff) {
  const char* saved = std::getenv("KAVRIN_SINGLE");
  // Copied into a string because the pointer from getenv may no longer be valid after setenv or
  // unsetenv.
  std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  struct Case {
    const char* value;  // nullptr: not set
    bool on;
  } cases[] = {{nullptr, true}, {"1", true}, {"", true}, {"yes", true}, {"0", false}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("KAVRIN_SINGLE", c.value, 1);
    else
      unsetenv("KAVRIN_SINGLE");
    EXPECT_EQ(single_copy_mode(), c.on) << (c.value ? c.value : "(not set)");
  }
  if (before)
    setenv("KAVRIN_SINGLE", before->c_str(), 1);
  else
    unsetenv("KAVRIN_SINGLE");
}

TEST_F(SingleCopy, NoRunningCopyMeansStartNormally) {
  EXPECT_FALSE(hand_off({dir / "a.pdf"}));
  test::write_bytes(instance_file(), "{broken");
  EXPECT_FALSE(hand_off({}));
  // Valid JSON this time, but the port is a string: a record of the wrong shape counts as no
  // running copy, just like an unreadable one.
  test::write_bytes(instance_file(), R"({"port":"x","token":"t"})");
  EXPECT_FALSE(hand_off({}));
}

TEST_F(SingleCopy, ListenerWritesAnOwnerOnlyFileAndTakesFilesFromTheNextCopy) {
  Received got;
  Listener listener(got.sink());
  listener.start();
  struct stat st {};
  ASSERT_EQ(::stat(instance_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(config_dir().c_str(), &st), 0);
  // The directory is held to less than the file: the group and others get nothing, while the
  // owner's bits are left open.
  EXPECT_EQ(st.st_mode & 077, 0u);
  Record info = Record::parse(read_file(instance_file()));
  EXPECT_EQ(info["port"], listener.port());
  EXPECT_EQ(info["pid"], ::getpid());
  EXPECT_EQ(info["token"].get<std::string>().size(), 32u);
  EXPECT_EQ(info["token"].get<std::string>().find_first_not_of("0123456789abcdef"), std::string::npos);

  test::write_bytes(dir / "Lease.pdf", "x");
  std::vector<fs::path> sixty;
  // Only entries 0 and 55 exist. The receiver gets Lease.pdf once, so the missing files are
  // dropped and entry 55 is cut off by the limit on the number of paths. Repeats aren't merged, as
  // the test with fifty equal paths below shows.
  for (int i = 0; i < 60; ++i) sixty.push_back(i == 0 || i == 55 ? dir / "Lease.pdf" : dir / ("gone" + std::to_string(i)));
  EXPECT_TRUE(hand_off(sixty));
  ASSERT_TRUE(got.wait(1));
  EXPECT_EQ(got.calls[0], (std::vector<fs::path>{fs::canonical(dir / "Lease.pdf")}));  // the 56th was never sent

  EXPECT_TRUE(hand_off({}));  // no files: the window only comes to the front
  ASSERT_TRUE(got.wait(2));
  EXPECT_TRUE(got.calls[1].empty());
}

// Tries a wrong token, no token, text that isn't JSON, a file list that is a number, and 70000
// bytes without a line end. The proper message at the end shows that the listener still serves
// after all of them, and the single call that none of them reached the sink.
TEST_F(SingleCopy, WrongTokensAndUnreadableMessagesGetNoAnswer) {
  Received got;
  Listener listener(got.sink());
  listener.start();
  EXPECT_EQ(exchange(listener.port(), R"({"token":"0000","files":[]})" "\n"), "");
  EXPECT_EQ(exchange(listener.port(), R"({"files":[]})" "\n"), "");
  EXPECT_EQ(exchange(listener.port(), "not json\n"), "");
  EXPECT_EQ(exchange(listener.port(), R"({"token":")" + listener.token() + R"(","files":7})" "\n"), "");
  EXPECT_EQ(exchange(listener.port(), std::string(70000, 'a')), "");
  EXPECT_EQ(exchange(listener.port(), R"({"token":")" + listener.token() + R"(","files":[]})" "\n"), "ok\n");
  ASSERT_TRUE(got.wait(1));
  EXPECT_EQ(got.calls.size(), 1u);
}

TEST_F(SingleCopy, AMessageThatWouldBeTooLongDropsPathsUntilItFits) {
  // Each path is 3001 bytes, about 3004 with its quotes and comma. 21 of them come to about 63,100
  // bytes and 22 to about 66,100, so the expected count of 21 depends on MAX_MESSAGE lying between
  // the two.
  std::vector<std::string> paths(50, "/" + std::string(3000, 'p'));
  std::string line = hand_off_message("t", paths);
  EXPECT_LE(line.size(), MAX_MESSAGE);
  Record sent = Record::parse(line);
  EXPECT_EQ(sent["files"].size(), 21u);
  EXPECT_EQ(Record::parse(hand_off_message("t", {"/a", "/b"}))["files"], Record::array({"/a", "/b"}));

  // And the running copy understands the longest line that fits.
  Received got;
  Listener listener(got.sink());
  listener.start();
  fs::path real = dir / "real.pdf";
  test::write_bytes(real, "x");
  std::string detour;
  // Adds 1400 bytes to the path without changing which file it names. Fifty such paths exceed
  // 70,000 bytes, so a few are dropped and the line sent comes close to the limit.
  for (int i = 0; i < 700; ++i) detour += "/.";
  std::vector<fs::path> many(50, fs::path(dir.path().string() + detour + "/real.pdf"));
  EXPECT_TRUE(hand_off(many));
  ASSERT_TRUE(got.wait(1));
  EXPECT_GT(got.calls[0].size(), 40u);
  EXPECT_LT(got.calls[0].size(), 50u);
  EXPECT_EQ(got.calls[0][0], fs::canonical(real));
}

TEST_F(SingleCopy, AFileLeftByAProcessThatIsGoneDoesNotDelayStart) {
  // A port that accepts connections but never answers would hold the sender for its time-out.
  int quiet = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one, and getsockname reads it back for the record
  // below. The socket listens but nothing calls accept: the system completes the connection by
  // itself and a sender would then wait for an answer.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(::bind(quiet, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(quiet, 5), 0);
  ::getsockname(quiet, reinterpret_cast<sockaddr*>(&addr), &size);
  // The child ends at once and is waited for, which gives a process number that was real and now
  // belongs to no running process. The child uses _exit so that it doesn't run the test program's
  // own exit handlers.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  test::write_bytes(instance_file(),
                    Record{{"port", ntohs(addr.sin_port)}, {"token", "t"}, {"pid", gone}}.dump());
  auto started = std::chrono::steady_clock::now();
  // A copy waiting for an answer would take the whole minute.
  EXPECT_FALSE(hand_off({}, 60.0));
  // Half of the sixty seconds allowed above, which leaves a slow machine plenty of room and still
  // tells a quick refusal from a full wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

  // The new copy's listener replaces the stale file.
  Received got;
  Listener listener(got.sink());
  listener.start();
  EXPECT_EQ(Record::parse(read_file(instance_file()))["pid"], ::getpid());
  ::close(quiet);
}

TEST_F(SingleCopy, StoppingRemovesTheFileOnlyWhileItNamesThisCopy) {
  {
    Listener listener([](std::vector<fs::path>) {});
    listener.start();
    listener.stop();
    EXPECT_FALSE(fs::exists(instance_file()));
  }
  Listener listener([](std::vector<fs::path>) {});
  listener.start();
  // Stands for another copy that has taken over the file. Removing it on stop would make that copy
  // impossible to find.
  test::write_bytes(instance_file(), R"({"port":1,"token":"someone else","pid":1})");
  listener.stop();
  EXPECT_TRUE(fs::exists(instance_file()));
  EXPECT_FALSE(hand_off({}, 0.5));
}

}  // namespace
}  // namespace oz
