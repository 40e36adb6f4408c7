// Stand-ins for the update tests: scripts on disk, a Windows copy that may update itself
// (its PowerShell a script that records each run's arguments), and macOS bundles and disk
// images (tar files, which the stand-in hdiutil unpacks) with the tools that read them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "update/update_platform.h"

namespace oz::test {

// Writes an executable script.
void write_script(const std::filesystem::path& file, const std::string& body);

struct WindowsCopy {
  std::filesystem::path exe;
  std::filesystem::path runs;  // one file of arguments (a line each) per run of the stand-in
  update::PlatformPtr platform;
};
WindowsCopy windows_copy(const std::filesystem::path& dir);
std::vector<std::vector<std::string>> recorded_runs(const std::filesystem::path& runs);

struct Bundle {
  std::string id = "com.example.app";
  std::string version = "1.0.0";
  std::string team = "TEAM1";  // empty: not signed by a team
  bool bad_signature = false;
};
// `<folder>/<name>` as an app bundle: its Info.plist, team and executable.
std::filesystem::path make_bundle(const std::filesystem::path& folder, const std::string& name, const Bundle& b);
// A disk image holding these bundles (and a link to /Applications, as images have).
void make_image(const std::filesystem::path& file, const std::vector<std::pair<std::string, Bundle>>& apps);

// hdiutil, ditto, codesign and open stand-ins in `dir`; open records its argument in `dir/opened`.
update::SystemTools mac_tools(const std::filesystem::path& dir);

std::string read_text(const std::filesystem::path& file);

}  // namespace oz::test
