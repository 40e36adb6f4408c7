/*
 * Builds an undo path for each tab inside a folder named after the process id, and sweeps away the
 * folders whose process is gone. The sweep must run before this process makes its own folder,
 * because its own number counts as not running.
 */
#include "shell/memory/undo_folders.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shell/files/places.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

fs::path undo_root() { return config_dir() / "undo"; }

bool running(const std::string& name) {
  // Nine digits at most keep the number within a 32-bit pid_t. Other names count as not running,
  // so the sweep removes them.
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) return false;
  pid_t pid = pid_t(std::stol(name));
  if (pid == ::getpid()) return false;  // left by an earlier copy of the same number
  // Signal 0 only tests for the process; EPERM means it exists under another user.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

fs::path undo_folder_for(const std::string& tab_id) {
  fs::path ours = undo_root() / std::to_string(::getpid());
  std::error_code ec;
  ensure_config_dir();
  for (const fs::path& folder : {undo_root(), ours})
    if (fs::create_directory(folder, ec)) ::chmod(folder.c_str(), 0700);
  return ours / tab_id;
}

void clear_stale_undo_folders() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(undo_root(), ec)) {
    if (running(entry.path().filename().string())) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace oz
