#include "tests/support/keyring_session.h"

#include <sys/wait.h>

#include <cstdio>

namespace oz::test {

namespace fs = std::filesystem;

std::string shell_output(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buf[512];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool keyring_tools_present() {
  return shell_output("for p in dbus-run-session gnome-keyring-daemon secret-tool; do command -v $p; done | wc -l") ==
         "3\n";
}

namespace {

constexpr const char* START_KEYRING = "printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1";

// A session bus that starts no service by itself: a keyring stopped by a test stays stopped.
constexpr const char* BUS_CONFIG = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
)";

// The process holding the Secret Service's name on the session bus, empty when none does.
std::string keyring_pid() {
  return shell_output(
      "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | "
      "awk '/uint32/{printf \"%s\", $2}'");
}

}  // namespace

std::string run_in_keyring_session(const std::string& filter, const fs::path& home, int* status) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  fs::path config = home / "session-bus.conf";
  std::FILE* out = std::fopen(config.c_str(), "w");
  if (out) {
    std::fputs(BUS_CONFIG, out);
    std::fclose(out);
  }
  // Full stacks for what libsecret leaves behind, so the leak checker's suppression can name it.
  std::string command = "cd '" + home.string() + "' && env -u KAVRIN_SECRETS_DIR ASAN_OPTIONS=\"$ASAN_OPTIONS:fast_unwind_on_malloc=0\" HOME='" + home.string() +
                        "' XDG_DATA_HOME='" + home.string() + "' OZ_KEYRING_HOME='" + home.string() + "' OZ_KEYRING_CHILD=1 dbus-run-session --config-file='" +
                        config.string() + "' -- sh -c \"" + START_KEYRING + "; '" + self + "' --gtest_filter=" + filter +
                        " 2>&1\"";
  return shell_output(command, status);
}

// Waits until the Secret Service's name is held or not, as `held` says. The daemon takes the
// name a while after it is started, longer on a busy machine; the limit only catches a hang.
static bool keyring_becomes(bool held) {
  for (int tries = 0; tries < 1200 && keyring_pid().empty() == held; ++tries) shell_output("sleep 0.05");
  return keyring_pid().empty() != held;
}

bool stop_keyring() {
  std::string pid = keyring_pid();
  if (pid.empty() || shell_output("kill " + pid + " && echo ok") != "ok\n") return false;
  return keyring_becomes(false);
}

bool keyring_ready() { return keyring_becomes(true); }

bool start_keyring() {
  // The test program gives itself a home of its own; the keyring keeps the session's.
  shell_output("HOME=\"$OZ_KEYRING_HOME\" XDG_DATA_HOME=\"$OZ_KEYRING_HOME\" sh -c '" + std::string(START_KEYRING) + "'");
  return keyring_becomes(true);
}

bool start_locked_keyring() {
  shell_output("HOME=\"$OZ_KEYRING_HOME\" XDG_DATA_HOME=\"$OZ_KEYRING_HOME\" gnome-keyring-daemon --start "
               "--components=secrets >/dev/null 2>&1");
  return keyring_becomes(true);
}

bool start_bare_keyring() {
  shell_output("mkdir -p \"$OZ_KEYRING_HOME/bare\" && HOME=\"$OZ_KEYRING_HOME/bare\" XDG_DATA_HOME=\"$OZ_KEYRING_HOME/bare\" "
               "gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1");
  return keyring_becomes(true);
}

bool lock_keyring() {
  int status = -1;
  shell_output("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
               "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login >/dev/null 2>&1",
               &status);
  return status == 0;
}

}  // namespace oz::test
