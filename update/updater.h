// The Updater: gets a newer build in the background when this copy can replace itself,
// checks it, keeps it ready in the updates folder and starts its installer once the
// application quits.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "base/record.h"
#include "update/update_platform.h"

namespace oz::update {

// "updates" in the data folder.
std::filesystem::path updates_dir();

inline constexpr const char* NO_FILE = "the relay gave no file to install";

struct UpdaterSetup {
  std::string current;   // the running version
  PlatformPtr platform;  // with the running application
  std::filesystem::path folder;
  std::string stem;           // the product name as it stands in file names
  double idle_seconds = 30;   // a download without a byte for this long fails
};

class Updater {
 public:
  explicit Updater(UpdaterSetup setup);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Copies of the state record ({state, version, done, total, error} as they apply) and of
  // the ready record (the checked build's ready.json), taken under the lock.
  Record status() const;
  std::optional<Record> ready() const;

  // (true, "") when this copy can replace itself, else (false, why).
  std::pair<bool, std::string> possible() const;

  // Starts or continues getting the version the document names ({version, file, sha256,
  // size}); answers the state record, or {state "unavailable", why}.
  Record start(const Record& info);

  // At start: tidies the folder and takes back a checked build never installed, once its
  // download still matches its digest.
  void startup();

  // Starts the installer of the ready build, at most once per run; true when it started.
  bool install_on_exit(int pid, bool relaunch);

  const std::filesystem::path& folder() const { return setup_.folder; }

 private:
  void get_build(std::string version, std::string url, std::string sha256, uint64_t size);
  std::optional<Record> still_good(const Record& ready) const;
  std::set<std::string> names_of(const std::string& version) const;
  void fail(const std::string& version, const std::string& reason);

  UpdaterSetup setup_;
  mutable std::mutex mu_;
  Record state_;
  std::optional<Record> ready_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> spawned_{false};
};

}  // namespace oz::update
