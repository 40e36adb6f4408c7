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

std::string run_in_keyring_session(const std::string& filter, const fs::path& home, int* status) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string command = "cd '" + home.string() + "' && env -u KAVRIN_SECRETS_DIR HOME='" + home.string() +
                        "' XDG_DATA_HOME='" + home.string() +
                        "' OZ_KEYRING_CHILD=1 dbus-run-session -- sh -c \"printf test | gnome-keyring-daemon --unlock "
                        "--components=secrets >/dev/null 2>&1; '" +
                        self + "' --gtest_filter=" + filter + " 2>&1\"";
  return shell_output(command, status);
}

}  // namespace oz::test
