// What differs by system in getting and installing an update: the running application,
// whether this copy can replace itself, the download's name, the check of the downloaded build
// and the installer process. The macOS and Windows kinds are chosen only on those systems;
// every other system gets the kind that never installs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace oz::update {

// Where the outside programs of the macOS and Windows kinds are (tests point them elsewhere).
struct SystemTools {
  std::string hdiutil = "/usr/bin/hdiutil";
  std::string ditto = "/usr/bin/ditto";
  std::string codesign = "/usr/bin/codesign";
  std::string open = "/usr/bin/open";
  std::string sh = "/bin/sh";
  std::string powershell = "powershell.exe";
};

// The downloaded build failed a check: the reason, as the log and the state record give it.
struct BuildRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class UpdatePlatform {
 public:
  virtual ~UpdatePlatform() = default;

  // "mac", "windows" or "other": what ready.json records as its kind.
  virtual std::string kind() const = 0;
  // The running application: on macOS its bundle, on Windows its executable.
  virtual const std::optional<std::filesystem::path>& app() const = 0;
  // None when this copy can replace itself, else why it can't.
  virtual std::optional<std::string> cannot_install() const = 0;
  // The prefix of this system's own keys in the version document ("mac_" on macOS).
  virtual std::string keys() const { return ""; }
  // The download's file name in the updates folder.
  virtual std::string download_name(const std::string& stem, const std::string& version) const = 0;
  // Checks the finished download of `version`; answers what is to be installed (inside
  // `folder`). Throws BuildRefused with the reason.
  virtual std::filesystem::path check_build(const std::filesystem::path& download, const std::string& version,
                                            const std::filesystem::path& folder) const = 0;
  // Starts the installer process for a checked build, to run once process `pid` has ended.
  // Throws std::runtime_error when it can't be started.
  virtual void start_installer(const std::filesystem::path& install, const std::filesystem::path& folder, int pid,
                               bool relaunch) const = 0;
};

using PlatformPtr = std::shared_ptr<const UpdatePlatform>;

PlatformPtr mac_platform(std::optional<std::filesystem::path> bundle, SystemTools tools = {});
PlatformPtr windows_platform(std::optional<std::filesystem::path> executable, SystemTools tools = {});
PlatformPtr other_platform(std::optional<std::filesystem::path> app);

// The kind for the system this runs on, with the running application.
PlatformPtr this_system();

// The running program's resolved path; none when it can't be found.
std::optional<std::filesystem::path> running_executable();
// On macOS: the bundle holding Contents/MacOS/<executable> when its name ends ".app".
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// The last `n` bytes of the trimmed text.
std::string tail_of(const std::string& text, size_t n);

}  // namespace oz::update
