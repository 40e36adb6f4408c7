// The daily update check and the update settings: the version document fetched at most once
// a day, snoozed versions kept quiet for a week, the link offered, a newer build handed to the
// Updater when updates install by themselves, and the outcome of an installation told once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/record.h"
#include "update/update_platform.h"
#include "update/updater.h"

namespace oz::update {

inline constexpr double UPDATE_EVERY = 86400;      // seconds between two fetches
inline constexpr double SNOOZE = 604800;           // seconds a snoozed version stays quiet
inline constexpr double REPORT_WITHIN = 259200;    // seconds an installation's outcome is still told
inline constexpr uint64_t MAX_DOCUMENT = 65536;    // bytes of the version document read
inline constexpr size_t NOTES_SHOWN = 200;         // characters of the notes shown

struct ChecksSetup {
  std::function<double()> now;  // seconds since the epoch
  PlatformPtr platform;
  std::string current;  // the running version
  std::string stem;     // the product name as it stands in file names
  std::filesystem::path folder;
  double fetch_seconds = 5;
  double download_idle_seconds = 30;
};

// The setup of this run: the wall clock, this system, the branding's version and name,
// the updates folder in the data folder.
ChecksSetup checks_of_this_run();

// The update address: the settings' update_url when not empty, else KAVRIN_UPDATE_URL when
// set (even empty), else the branding's; empty (checks off) unless it is https, or http to
// this computer (a local update service).
std::string update_address(const Record& settings);

// The first `n` characters (code points) of the text.
std::string first_chars(const std::string& text, size_t n);

class UpdateChecks {
 public:
  explicit UpdateChecks(ChecksSetup setup);

  Record check(bool force);
  Record status();
  Record settings_get();
  Record settings_set(bool auto_install);
  Record snooze(const std::string& version);
  // Starts the installer of a waiting build when the window closes; never throws.
  bool on_exit(bool relaunch);

  // A checked build is waiting to be installed (only once the Updater of this run is made).
  bool waiting();
  // The link the last check offered ("" when none).
  std::string link() const;

 private:
  Updater& updater();
  Updater* made();
  Record installed_report(double now);

  ChecksSetup setup_;
  mutable std::mutex mu_;
  std::unique_ptr<Updater> updater_;
  std::string link_;
};

}  // namespace oz::update
