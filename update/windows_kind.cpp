// Windows: the downloaded installer (an Inno Setup one) is itself the build; a hidden
// PowerShell command waits for the app to quit and runs it with the installer's switches.
#include "shell/files/open_external.h"
#include "update/update_platform.h"

namespace oz::update {

namespace fs = std::filesystem;

namespace {

// One single-quoted PowerShell word, a quote inside doubled.
std::string ps_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string installer_script(int pid, const fs::path& installer, const fs::path& log, bool relaunch) {
  std::vector<std::string> switches = {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS", "/UPDATE=1"};
  if (relaunch) switches.push_back("/RELAUNCH=1");
  switches.push_back("/LOG=\"" + log.string() + "\"");
  std::string list;
  for (const auto& s : switches) list += (list.empty() ? "" : ",") + ps_quoted(s);
  std::string id = std::to_string(pid);
  // The installer closes running copies: never start it while this one still runs.
  return "Wait-Process -Id " + id + " -Timeout 60 -ErrorAction SilentlyContinue; " +
         "if (Get-Process -Id " + id + " -ErrorAction SilentlyContinue) { exit 1 }; " +
         "Start-Process -FilePath " + ps_quoted(installer.string()) + " -ArgumentList " + list;
}

class WindowsKind : public UpdatePlatform {
 public:
  WindowsKind(std::optional<fs::path> exe, SystemTools tools) : app_(std::move(exe)), tools_(std::move(tools)) {}

  std::string kind() const override { return "windows"; }
  const std::optional<fs::path>& app() const override { return app_; }

  std::optional<std::string> cannot_install() const override {
    if (!app_) return "not a built app (a dev run)";
    std::error_code ec;
    if (!fs::exists(app_->parent_path() / "unins000.exe", ec)) return "not installed by the installer (the portable copy)";
    return std::nullopt;
  }

  std::string download_name(const std::string& stem, const std::string& version) const override {
    return stem + "Setup-" + version + ".exe";
  }

  fs::path check_build(const fs::path& installer, const std::string&, const fs::path&) const override {
    return installer;
  }

  // No input or output; on Windows itself the process also gets CREATE_NO_WINDOW and
  // CREATE_NEW_PROCESS_GROUP.
  void start_installer(const fs::path& installer, const fs::path& folder, int pid, bool relaunch) const override {
    start_detached({tools_.powershell, "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-WindowStyle",
                    "Hidden", "-Command", installer_script(pid, installer, folder / "install.log", relaunch)});
  }

 private:
  std::optional<fs::path> app_;
  SystemTools tools_;
};

}  // namespace

PlatformPtr windows_platform(std::optional<fs::path> executable, SystemTools tools) {
  return std::make_shared<WindowsKind>(std::move(executable), std::move(tools));
}

}  // namespace oz::update
