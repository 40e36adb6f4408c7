// macOS: the disk image's one app copied out and matched against the running bundle (the
// same identifier, the announced version, a valid signature of the same team), then swapped
// in by a shell script once the app has quit.
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "base/files.h"
#include "base/text.h"
#include "tools/child_process.h"
#include "shell/files/open_external.h"
#include "update/plist.h"
#include "update/swap_script.h"
#include "update/update_platform.h"
#include "update/versions.h"

extern char** environ;

namespace oz::update {

namespace fs = std::filesystem;

namespace {

// Limits in seconds for the outside programs; copying gets the longest, as it moves the whole app.
constexpr double ATTACH_SECONDS = 180, COPY_SECONDS = 600, DETACH_SECONDS = 60;
constexpr double VERIFY_SECONDS = 300, TEAM_SECONDS = 60;
constexpr size_t ERROR_TAIL = 200;

bool writable(const fs::path& p) { return ::access(p.c_str(), W_OK) == 0; }

// The folder the disk image is attached at, removed afterwards when the detach left it empty.
class MountFolder {
 public:
  MountFolder() {
    std::string name = (fs::temp_directory_path() / "oz-update-XXXXXX").string();
    // mkdtemp replaces the six X characters inside name itself, so name holds the real path only
    // after the call.
    if (!::mkdtemp(name.data())) throw BuildRefused("the disk image wouldn't open: no folder to attach it at");
    path_ = name;
  }
  ~MountFolder() {
    std::error_code ec;
    // Only an empty folder is removed: if the detach failed, the image's contents are still
    // visible here and must be left alone.
    if (fs::is_empty(path_, ec) && !ec) fs::remove(path_, ec);
  }
  MountFolder(const MountFolder&) = delete;
  MountFolder& operator=(const MountFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The macOS side of an update. check_build copies the app out of the image and compares the copy
// with the running bundle; start_installer then hands that copy to a script that outlives this
// process. app_ is empty in a dev run, and cannot_install reports that before anything else.
class MacKind : public UpdatePlatform {
 public:
  MacKind(std::optional<fs::path> bundle, SystemTools tools) : app_(std::move(bundle)), tools_(std::move(tools)) {}

  std::string kind() const override { return "mac"; }
  const std::optional<fs::path>& app() const override { return app_; }
  std::string keys() const override { return "mac_"; }

  // The first reason found is returned, none when installing is possible. The path checks come
  // before the write checks, so the user reads the cause they can act on rather than a bare "can't
  // write".
  std::optional<std::string> cannot_install() const override {
    if (!app_) return "not a built app (a dev run)";
    std::string path = app_->string();
    if (path.find("/AppTranslocation/") != std::string::npos)
      return "opened straight from Downloads (macOS runs it from a hidden copy) - drag it to Applications";
    if (path.rfind("/Volumes/", 0) == 0) return "running from the disk image or another disk";
    // Both the bundle and the folder around it must be writable, as replacing the app changes an
    // entry in that folder.
    for (const fs::path& p : {*app_, app_->parent_path()})
      if (!writable(p)) return "can't write to " + p.string();
    return std::nullopt;
  }

  std::string download_name(const std::string& stem, const std::string& version) const override {
    return stem + "-" + version + ".dmg";
  }

  // Returns the checked copy under folder/version, for start_installer to use. app_ must be set,
  // since the comparison reads the running bundle.
  fs::path check_build(const fs::path& image, const std::string& version, const fs::path& folder) const override {
    fs::path dest = folder / version;
    try {
      fs::path bundle = copy_out(image, dest);
      check_against_running(bundle, version);
      return bundle;
    } catch (...) {
      // Any failure deletes the copy, so a refused build isn't left where it could be taken for a
      // checked one. The error code keeps a failed cleanup from replacing the original exception.
      std::error_code ec;
      fs::remove_all(dest, ec);
      throw;
    }
  }

  void start_installer(const fs::path& bundle, const fs::path& folder, int pid, bool relaunch) const override {
    if (!app_) throw std::runtime_error("no running app to replace");
    fs::path script = folder / "install.sh";
    write_file(script, swap_script(tools_.open), 0700);
    std::vector<std::string> env;
    // The script gets a full copy of this process's environment, with the extra variable added
    // only when the app should stay closed.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    if (!relaunch) env.emplace_back("OZ_NO_RELAUNCH=1");
    Detached how;
    // A session of its own keeps the script apart from the app, whose exit it has to outlast.
    how.new_session = true;
    how.output = folder / "install.log";
    how.environment = std::move(env);
    // The order of arguments is what the script receives as $1 to $4: the process to wait for, the
    // new bundle, the app to replace, and the place for the old one, such as "old-Name.app" in the
    // update folder.
    start_detached({tools_.sh, script.string(), std::to_string(pid), bundle.string(), app_->string(),
                    (folder / ("old-" + app_->filename().string())).string()},
                   how);
  }

 private:
  fs::path copy_out(const fs::path& image, const fs::path& dest) const {
    // Declared before detach below, so it is destroyed after it: the image is detached first, then
    // the emptied folder is removed.
    MountFolder mount;
    ProgramResult attach = run(tools_.hdiutil,
                               {"attach", "-nobrowse", "-readonly", "-noautoopen", "-noverify", "-mountpoint",
                                mount.path().string(), image.string()},
                               ATTACH_SECONDS, "the disk image wouldn't open: ");
    if (attach.exit_code != 0) throw BuildRefused("the disk image wouldn't open: " + tail_of(attach.err, ERROR_TAIL));
    // Whatever happens from here, the image is detached again.
    struct Detach {
      const MacKind& kind;
      const fs::path& at;
      // A destructor that lets an exception out during another one ends the program, so errors
      // from the detach are swallowed.
      ~Detach() {
        try {
          run_program({kind.tools_.hdiutil, "detach", at.string(), "-force"}, DETACH_SECONDS);
        } catch (const std::exception&) {
        }
      }
    } detach{*this, mount.path()};
    std::vector<fs::path> apps;
    std::error_code ec;
    // If the folder can't be listed, the loop has no entries and the count below gives "found 0".
    // Links are skipped so that only an app really on the image is counted.
    for (const auto& entry : fs::directory_iterator(mount.path(), ec))
      if (entry.path().extension() == ".app" && !entry.is_symlink()) apps.push_back(entry.path());
    if (apps.size() != 1) throw BuildRefused("expected one app on the disk image, found " + std::to_string(apps.size()));
    // Clears a copy from an earlier try, so old files don't mix with the new bundle.
    fs::remove_all(dest, ec);
    fs::create_directories(dest);
    fs::path copied = dest / apps[0].filename();
    ProgramResult copy = run(tools_.ditto, {apps[0].string(), copied.string()}, COPY_SECONDS,
                             "couldn't copy the app off the disk image: ");
    if (copy.exit_code != 0)
      throw BuildRefused("couldn't copy the app off the disk image: " + tail_of(copy.err, ERROR_TAIL));
    return copied;
  }

  // Goes from cheap to slow: identifier and version come from Info.plist, then codesign checks the
  // whole bundle. The copy is checked rather than the image, because the copy is what gets
  // installed.
  void check_against_running(const fs::path& bundle, const std::string& version) const {
    auto info = read_plist_strings(bundle / "Contents/Info.plist");
    if (!info) throw BuildRefused("the update has no Info.plist");
    auto mine = read_plist_strings(*app_ / "Contents/Info.plist").value_or(std::map<std::string, std::string>{});
    std::string id = (*info)["CFBundleIdentifier"];
    if (id != mine["CFBundleIdentifier"]) throw BuildRefused("it's a different app (" + id + ")");
    std::string says = (*info)["CFBundleShortVersionString"];
    // Compared as versions rather than as text; the announced version must be equal, so a newer
    // one is refused as well.
    if (compare_versions(says, version) != 0)
      throw BuildRefused("it says version " + says + ", not " + version);
    ProgramResult verify;
    try {
      verify = run_program({tools_.codesign, "--verify", "--deep", "--strict", bundle.string()}, VERIFY_SECONDS);
    } catch (const std::exception& e) {
      throw BuildRefused(std::string("its signature couldn't be checked (") + e.what() + ")");
    }
    if (verify.exit_code != 0) {
      std::string err = trimmed(verify.err);
      // Only the last line of codesign's message is shown: for "a\nb" the newline is at 1, so the
      // text from 2 on, "b", is kept. Without a newline the whole message stays.
      std::string last = err.substr(err.find_last_of('\n') == std::string::npos ? 0 : err.find_last_of('\n') + 1);
      throw BuildRefused("its signature doesn't verify: " + (last.empty() ? std::string("?") : last));
    }
    // A valid signature alone doesn't tell who signed, so the teams are compared too. An unsigned
    // running copy is refused first, or two empty teams would count as a match.
    std::string my_team = team_of(*app_);
    if (my_team.empty()) throw BuildRefused("this copy isn't signed by a developer, so an update can't be matched to it");
    std::string its_team = team_of(bundle);
    if (its_team != my_team)
      throw BuildRefused("it's signed by a different developer (" + (its_team.empty() ? "nobody" : its_team) + ")");
  }

  // The signing team from codesign's description; empty for none.
  std::string team_of(const fs::path& bundle) const {
    ProgramResult r;
    try {
      r = run_program({tools_.codesign, "-dv", "--verbose=2", bundle.string()}, TEAM_SECONDS);
    } catch (const std::exception&) {
      return "";
    }
    // codesign writes its description to the error stream, so that is read first; the added
    // newline keeps the two streams' lines apart.
    std::istringstream lines(r.err + "\n" + r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("TeamIdentifier=", 0) != 0) continue;
      // "TeamIdentifier=" is 15 characters long, so the rest of the line is the team. codesign
      // prints "not set" for a signature without one.
      std::string team = trimmed(line.substr(15));
      return team == "not set" ? "" : team;
    }
    return "";
  }

  // Turns a program that couldn't run or took too long into a BuildRefused beginning with
  // `failed`. A nonzero exit code is not an error here; callers check it themselves.
  static ProgramResult run(const std::string& program, std::vector<std::string> args, double seconds,
                           const std::string& failed) {
    args.insert(args.begin(), program);
    try {
      return run_program(args, seconds);
    } catch (const std::exception& e) {
      throw BuildRefused(failed + e.what());
    }
  }

  std::optional<fs::path> app_;
  SystemTools tools_;
};

}  // namespace

PlatformPtr mac_platform(std::optional<fs::path> bundle, SystemTools tools) {
  return std::make_shared<MacKind>(std::move(bundle), std::move(tools));
}

}  // namespace oz::update
