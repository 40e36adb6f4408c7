/*
 * Starts one X server for the test process and points the environment at it. The first
 * private_display() call does the work and keeps the result, a failed start included, so later
 * calls don't try again.
 */
#include "tests/support/xvfb_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace oz::test {

namespace {

constexpr const char* XVFB = "/usr/bin/Xvfb";
constexpr int READY_MS = 10000;

// Xvfb writes its display number to the pipe once it accepts clients.
std::string start_xvfb() {
  if (!std::filesystem::exists(XVFB)) return "";
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "";
  pid_t server = fork();
  if (server == 0) {
    // Set before execl, which keeps it, so the server gets SIGTERM when its parent ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(pipe_ends[0]);
    std::string fd = std::to_string(pipe_ends[1]);
    execl(XVFB, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24", nullptr);
    _exit(127);
  }
  // With this write end left open, the read below would never see end of file if Xvfb exited
  // early.
  close(pipe_ends[1]);
  std::string number;
  pollfd ready{pipe_ends[0], POLLIN, 0};
  char c;
  while (server > 0 && poll(&ready, 1, READY_MS) == 1 && read(pipe_ends[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_ends[0]);
  return number.empty() ? "" : ":" + number;
}

}  // namespace

std::string private_display() {
  static const std::string display = [] {
    std::string name = start_xvfb();
    if (!name.empty()) {
      setenv("DISPLAY", name.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      setenv("NO_AT_BRIDGE", "1", 1);
      setenv("GTK_A11Y", "none", 1);
    }
    return name;
  }();
  return display;
}

}  // namespace oz::test
