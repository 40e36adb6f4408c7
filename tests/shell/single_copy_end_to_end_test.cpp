// A second start hands its files to the running copy and exits: the real program, the first
// copy in a window under Xvfb.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/files.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace oz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first copy in its own process group, so that Xvfb and the program end together.
template <class Check>
bool within(std::chrono::seconds limit, Check check) {
  // The steady clock is used because setting the system clock can't stretch or cut the limit.
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (check()) return true;
    std::this_thread::sleep_for(100ms);
  }
  // One last look, for a condition that came true during the final sleep.
  return check();
}

class WindowedCopy {
 public:
  WindowedCopy(const fs::path& home) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      // The two variables set below are left out of the copy, since with a name given twice it
      // would be unclear which one counts.
      if (v.rfind("HOME=", 0) != 0 && v.rfind("KAVRIN_SINGLE=", 0) != 0) env_text.push_back(v);
    }
    env_text.push_back("HOME=" + home.string());
    env_text.push_back("KAVRIN_SINGLE=1");
    // The pointers lead into the strings, so they are taken only once the list is complete; a
    // later addition could move the strings. The list ends with a null pointer, as exec needs it.
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string binary = (test::binary_dir() / "orlenzo").string();
    std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1400x1000x24", binary};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered after the child's own process id, so one signal to the
    // negative id reaches xvfb-run, Xvfb and the program.
    posix_spawnattr_setpgroup(&attr, 0);
    // posix_spawnp returns its error instead of setting errno, and the id can't be relied on after
    // a failure, so it is set back to -1.
    if (posix_spawnp(&pid_, "xvfb-run", nullptr, &attr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
  }
  ~WindowedCopy() {
    // Without this a failed start would signal the wrong processes: -1 turned round is process 1,
    // and 0 means the test's own group.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    // The group gets 30 seconds to end by itself and the leader is collected here. The SIGKILL
    // that follows takes whatever is left of the group, and the last wait collects a leader that
    // would not end.
    bool ended = within(30s, [&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; });
    ::kill(-pid_, SIGKILL);
    if (!ended) ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

std::string log_text(const fs::path& home) {
  // The log may not exist yet while a test is polling; it then reads as empty and the polling goes
  // on.
  try {
    return read_file(home / ".kavrin" / "log.txt");
  } catch (const std::exception&) {
    return "";
  }
}

TEST(SingleCopyEndToEnd, ASecondStartHandsItsFilesToTheFirstAndExits) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is missing";
  test::TempDir home("singlehome");
  fs::path lease = home / "Lease.pdf";
  test::write_bytes(lease, test::plain_pdf(2));
  WindowedCopy first(home.path());
  ASSERT_TRUE(first.started());
  // This file is the sign that the first copy is listening. A second one started earlier would
  // find nobody to hand its file to.
  ASSERT_TRUE(within(120s, [&] { return fs::exists(home / ".kavrin" / "instance.json"); }))
      << "the first copy never listened:\n" << log_text(home.path());

  // The second copy needs no display: it hands over before it would make a window.
  std::string second = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home.path().string() +
                       "' KAVRIN_SINGLE=1 timeout 120 '" + (test::binary_dir() / "orlenzo").string() + "' '" +
                       lease.string() + "' >/dev/null 2>&1";
  auto started = std::chrono::steady_clock::now();
  // If the second copy hangs, timeout ends it with status 124, so 0 means that it finished by
  // itself.
  EXPECT_EQ(std::system(second.c_str()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  EXPECT_NE(log_text(home.path()).find("handed 1 file(s) to the copy that's already running (pid "), std::string::npos);
  // The running copy's page opened it as a dropped file.
  EXPECT_TRUE(within(120s, [&] {
    return log_text(home.path()).find("opened " + lease.string() + " (2 pages)") != std::string::npos;
  })) << log_text(home.path());
}

}  // namespace
}  // namespace oz
