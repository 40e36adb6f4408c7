/*
 * Takes a build from its announcement to a started installer. start() checks the announcement and
 * launches a thread, on which get_build() downloads and checks the build, moving state_ from
 * downloading through checking to ready, or to failed. ready.json carries the finished build into
 * a later run, where startup() takes it back if still_good() agrees. mu_ guards state_ and ready_,
 * and the atomic flags are used across threads without it. startup() belongs before the first
 * start(), since both may clear the folder.
 */
#include "update/updater.h"

#include <algorithm>

#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "shell/bridge/http_client.h"
#include "shell/files/places.h"
#include "update/addresses.h"
#include "update/download.h"
#include "update/tidy.h"
#include "update/versions.h"

namespace oz::update {

namespace fs = std::filesystem;

namespace {

constexpr size_t ERROR_CHARS = 300;

// The 64 hex digits of a SHA-256, in lower case only; start() lowers the announced digest first,
// so that the later plain comparisons hold.
bool is_hex_digest(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<uint64_t> size_of(const Record& info) {
  // A size given as text or as a fraction counts as missing, and start() then refuses the build.
  if (!info.is_object() || !info.contains("size") || !info["size"].is_number_integer()) return std::nullopt;
  if (info["size"].is_number_unsigned()) return info["size"].get<uint64_t>();
  int64_t n = info["size"].get<int64_t>();
  // A negative number would turn into a huge one when made unsigned, so it is dropped before the
  // conversion.
  return n < 0 ? std::nullopt : std::optional<uint64_t>(uint64_t(n));
}

Record unavailable(const std::string& why) { return {{"state", "unavailable"}, {"why", why}}; }

std::optional<Record> read_ready_file(const fs::path& folder) {
  try {
    Record r = Record::parse(read_file(folder / "ready.json"));
    if (r.is_object()) return r;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

fs::path updates_dir() { return config_dir() / "updates"; }

Updater::Updater(UpdaterSetup setup) : setup_(std::move(setup)), state_({{"state", "idle"}}) {}

Updater::~Updater() {
  // Set before the join, so that a running download sees it through job.cancelled. The join is
  // needed because the thread works on this object's members, and destroying a joinable thread
  // ends the program.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

Record Updater::status() const {
  std::lock_guard lock(mu_);
  return state_;
}

std::optional<Record> Updater::ready() const {
  std::lock_guard lock(mu_);
  return ready_;
}

std::pair<bool, std::string> Updater::possible() const {
  auto why = setup_.platform->cannot_install();
  return {!why, why.value_or("")};
}

Record Updater::start(const Record& info) {
  std::string version = text_of(info, "version");
  std::string url = text_of(info, "file");
  std::string sha256 = ascii_lower(text_of(info, "sha256"));
  std::optional<uint64_t> size = size_of(info);
  if (auto why = setup_.platform->cannot_install()) return unavailable(*why);
  // The version names files and a folder: nothing that could lead out of the updates folder.
  if (version.empty() || !is_safe_version(version) || !address_ok(url) || !is_hex_digest(sha256) || !size ||
      *size == 0 || *size > MAX_BYTES)
    return unavailable(NO_FILE);
  if (!newer_than(version, setup_.current)) return unavailable("not newer");
  // Held to the end, so two callers can't both find no download running and start one each.
  std::lock_guard lock(mu_);
  std::string state = state_.value("state", "");
  // A repeated check for the same version just gets its present state. A failed one isn't in this
  // list and is tried again.
  if (state_.value("version", "") == version && (state == "downloading" || state == "checking" || state == "ready"))
    return state_;
  // Another version doesn't interrupt the one in progress; it has to be asked for again once that
  // has ended.
  if (running_) return state_;
  // A finished thread stays joinable, and assigning over it would end the program. Joining under
  // the lock can't block for good: running_ is cleared as the thread's last step, after its last
  // use of mu_.
  if (thread_.joinable()) thread_.join();
  state_ = {{"state", "downloading"}, {"version", version}, {"done", 0}, {"total", *size}};
  running_ = true;
  // The texts are captured by value because start() returns while the thread still needs them.
  thread_ = std::thread([this, version, url, sha256, size] {
    get_build(version, url, sha256, *size);
    running_ = false;
  });
  return state_;
}

// The names tidy_folder() spares for this version: the download, and an entry called exactly like
// the version.
std::set<std::string> Updater::names_of(const std::string& version) const {
  return {setup_.platform->download_name(setup_.stem, version), version};
}

std::optional<Record> Updater::still_good(const Record& ready) const {
  std::string version = text_of(ready, "version");
  // The record comes from a file, so its version and kind are checked again before its paths are
  // used.
  if (!is_safe_version(version) || text_of(ready, "kind") != setup_.platform->kind()) return std::nullopt;
  fs::path install = text_of(ready, "install");
  fs::path file = text_of(ready, "file");
  std::error_code ec;
  // Both paths must lie in the updates folder, so a ready.json pointing elsewhere can't get
  // another file installed.
  if (!inside(setup_.folder, install) || !inside(setup_.folder, file) || !fs::exists(install, ec)) return std::nullopt;
  // What was checked once may have changed since: its bytes must still be those announced.
  if (sha256_of_file(file) != text_of(ready, "sha256")) return std::nullopt;
  return ready;
}

void Updater::get_build(std::string version, std::string url, std::string sha256, uint64_t size) {
  try {
    fs::create_directories(setup_.folder);
    // Clears what other versions left but spares this version's finished download, which may be
    // used again below.
    tidy_folder(setup_.folder, version, names_of(version));
    fs::path target = setup_.folder / setup_.platform->download_name(setup_.stem, version);
    if (!inside(setup_.folder, target)) throw BuildRefused(NO_FILE);
    std::optional<Record> done;
    auto earlier = read_ready_file(setup_.folder);
    // The digest must match as well: a version announced again with other contents is fetched
    // anew.
    if (earlier && text_of(*earlier, "version") == version && text_of(*earlier, "sha256") == sha256)
      done = still_good(*earlier);
    if (!done) {
      std::error_code ec;
      // The size is compared first, so a file of the wrong length isn't hashed at all. A full
      // match skips the download but not the check of the build.
      bool have = fs::is_regular_file(target, ec) && fs::file_size(target, ec) == size && sha256_of_file(target) == sha256;
      if (!have) {
        DownloadJob job;
        job.url = url;
        job.target = target;
        job.size = size;
        job.sha256 = sha256;
        job.user_agent = setup_.stem + "/" + setup_.current + " (update)";
        job.idle_seconds = setup_.idle_seconds;
        job.cancelled = [this] { return bool(stopping_); };
        job.progress = [this, &version, size](uint64_t got) {
          // Locked just for the assignment, so status() doesn't wait for the download.
          std::lock_guard lock(mu_);
          state_ = {{"state", "downloading"}, {"version", version}, {"done", got}, {"total", size}};
        };
        download_checked(job);
      }
      {
        std::lock_guard lock(mu_);
        state_ = {{"state", "checking"}, {"version", version}};
      }
      // Runs without the lock, leaving status() free to answer "checking"; a refusal is thrown and
      // ends in fail().
      fs::path install = setup_.platform->check_build(target, version, setup_.folder);
      Record record = {{"version", version},
                       {"sha256", sha256},
                       {"kind", setup_.platform->kind()},
                       {"install", install.string()},
                       {"file", target.string()}};
      // Written only after the build has passed its check, so startup() finds no record of a build
      // that was refused.
      write_file_atomic(setup_.folder / "ready.json", dump_file_json(record, 2));
      done = record;
    }
    {
      // Record and state change under one lock, so whoever reads "ready" in the state can also get
      // the record.
      std::lock_guard lock(mu_);
      ready_ = done;
      state_ = {{"state", "ready"}, {"version", version}};
    }
    log().info("update " + version + " ready to install (" + text_of(*done, "install") + ")");
  } catch (const Cancelled&) {
  } catch (const std::exception& e) {
    // A failed download and a refused build both end here, so nothing derived from std::exception
    // leaves the thread, where it would end the program.
    fail(version, e.what());
  }
}

void Updater::fail(const std::string& version, const std::string& reason) {
  log().warning("update " + version + " not ready: " + reason);
  std::lock_guard lock(mu_);
  // The log gets the whole reason, the state just its first 300 bytes.
  state_ = {{"state", "failed"}, {"version", version}, {"error", reason.substr(0, ERROR_CHARS)}};
}

void Updater::startup() {
  auto ready = read_ready_file(setup_.folder);
  // Without a readable record there is nothing to take back, and the folder is left alone until
  // the next get_build().
  if (!ready) return;
  std::string version = text_of(*ready, "version");
  // A waiting version that isn't newer is already installed or overtaken: with 2.1 running, a
  // waiting 2.1 is cleared away. The same goes when this copy can't replace itself.
  if (!newer_than(version, setup_.current) || setup_.platform->cannot_install()) {
    tidy_folder(setup_.folder, std::nullopt, {});
    return;
  }
  auto good = still_good(*ready);
  if (!good) {
    log().warning("update " + version + " not ready: the waiting download changed since it was checked");
    tidy_folder(setup_.folder, std::nullopt, {});
    return;
  }
  std::lock_guard lock(mu_);
  ready_ = good;
  state_ = {{"state", "ready"}, {"version", version}};
}

bool Updater::install_on_exit(int pid, bool relaunch) {
  auto build = ready();
  // The exchange claims the start in one step, so of two callers at the same moment only one goes
  // on. The build is looked at first, so the claim isn't used up while nothing is ready.
  if (!build || spawned_.exchange(true)) return false;
  try {
    fs::create_directories(setup_.folder);
    setup_.platform->start_installer(text_of(*build, "install"), setup_.folder, pid, relaunch);
  } catch (const std::exception& e) {
    log().error(std::string("couldn't start installing the update: ") + e.what());
    // The claim is given back, so closing the app later can try once more.
    spawned_ = false;
    return false;
  }
  log().info("installing update " + text_of(*build, "version") + " once the app has quit");
  return true;
}

}  // namespace oz::update
