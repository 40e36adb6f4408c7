// Systems without a way to replace the running copy (Linux and the like): the page offers
// the link instead.
#include "update/update_platform.h"

#include "base/text.h"

namespace oz::update {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOT_SUPPORTED = "this system isn't supported";

// Refuses both installing steps, so callers should ask cannot_install first. A dev run gets its
// own reason, ahead of the unsupported system.
class OtherKind : public UpdatePlatform {
 public:
  explicit OtherKind(std::optional<fs::path> app) : app_(std::move(app)) {}
  std::string kind() const override { return "other"; }
  const std::optional<fs::path>& app() const override { return app_; }
  std::optional<std::string> cannot_install() const override {
    if (!app_) return "not a built app (a dev run)";
    return NOT_SUPPORTED;
  }
  std::string download_name(const std::string& stem, const std::string& version) const override {
    return stem + "-" + version;
  }
  fs::path check_build(const fs::path&, const std::string&, const fs::path&) const override {
    throw BuildRefused(NOT_SUPPORTED);
  }
  void start_installer(const fs::path&, const fs::path&, int, bool) const override {
    throw std::runtime_error(NOT_SUPPORTED);
  }

 private:
  std::optional<fs::path> app_;
};

}  // namespace

PlatformPtr other_platform(std::optional<fs::path> app) { return std::make_shared<OtherKind>(std::move(app)); }

std::optional<fs::path> running_executable() {
  std::error_code ec;
  // Linux keeps a link to the running program here; where it can't be read, the error code gives
  // none instead of an exception.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

// Goes up three levels, as a bundle keeps its program in Contents/MacOS:
// Name.app/Contents/MacOS/Name gives Name.app. The length check wants at least one character
// before ".app".
std::optional<fs::path> bundle_of(const fs::path& executable) {
  fs::path bundle = executable.parent_path().parent_path().parent_path();
  if (bundle.filename().string().size() > 4 && bundle.extension() == ".app") return bundle;
  return std::nullopt;
}

// The system is chosen at compile time. macOS is given the bundle around the program, the others
// the program itself.
PlatformPtr this_system() {
  auto exe = running_executable();
#if defined(__APPLE__)
  return mac_platform(exe ? bundle_of(*exe) : std::nullopt);
#elif defined(_WIN32)
  return windows_platform(exe);
#else
  return other_platform(exe);
#endif
}

// Keeps the end, where programs tend to put the actual error. Trimming comes first, so trailing
// blanks don't use up the n bytes: 250 bytes with n = 200 start at 50.
std::string tail_of(const std::string& text, size_t n) {
  std::string t = trimmed(text);
  return t.size() <= n ? t : t.substr(t.size() - n);
}

}  // namespace oz::update
