/*
 * Works out the program's folders afresh on each call, from the environment, the account entry and
 * /proc/self/exe, and creates the data folder.
 */
#include "shell/files/places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace oz {

namespace fs = std::filesystem;

fs::path home_dir() {
  // An empty HOME counts as unset; the last resort is the system's temporary folder.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::temp_directory_path();
}

fs::path config_dir() { return home_dir() / ".kavrin"; }
fs::path settings_file() { return config_dir() / "settings.json"; }
fs::path log_file() { return config_dir() / "log.txt"; }

fs::path program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

fs::path ui_dir() { return program_dir() / "ui"; }

void ensure_config_dir() {
  fs::path dir = config_dir();
  std::error_code ec;
  // create_directories answers true only when it made the folder, so an existing one keeps the
  // permissions it has.
  if (fs::create_directories(dir, ec)) ::chmod(dir.c_str(), 0700);
}

}  // namespace oz
