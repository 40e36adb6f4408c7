// The real application started in developer mode on a free port, for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/record.h"

namespace oz::test {

class AppProcess {
 public:
  // Starts "<build>/orlenzo --serve 0" with HOME set to `home` and waits for its banner.
  explicit AppProcess(const std::filesystem::path& home);
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // POST /api/<name> with the page's cookie; answers the record (throws when there is none).
  Record call(const std::string& name, const Record& args);
  // Asks the process to stop and answers its exit status.
  int stop();
  // Ends the process at once (SIGKILL), as a crash would: nothing of it runs any more.
  void kill_now();

 private:
  pid_t pid_ = -1;
  int port_ = -1;
  std::string cookie_;
};

}  // namespace oz::test
