/*
 * Reads and writes one JSON settings file under a single process-wide mutex. On trouble
 * load_settings answers with an empty object, while update_settings reports the failure to its
 * caller. The change function runs with the mutex held, so it must not call either of them:
 * std::mutex isn't recursive.
 */
#include "shell/startup/settings.h"

#include <cerrno>
#include <mutex>
#include <system_error>

#include "shell/files/places.h"
#include "base/files.h"
#include "base/log.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

std::mutex& settings_mutex() {
  static std::mutex mu;
  return mu;
}

enum class Read { ok, missing, broken };

// Reads the file; an I/O failure other than a missing file is thrown.
Read read_settings(const fs::path& file, Record& out) {
  std::string bytes;
  try {
    bytes = read_file(file);
  } catch (const std::system_error& e) {
    if (e.code().value() == ENOENT) return Read::missing;
    throw;
  }
  // With exceptions turned off, bad text gives a discarded value instead of a throw.
  Record parsed = Record::parse(bytes, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Read::broken;
  out = std::move(parsed);
  return Read::ok;
}

void keep_aside(const fs::path& file) {
  // unique picks a free name, so a file set aside earlier isn't overwritten.
  fs::path aside = unique(file.parent_path() / "settings (broken).json");
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec) throw std::system_error(ec, "keeping " + file.string() + " aside");
  log().warning("settings.json could not be read; it was kept as " + aside.filename().string() +
                " and new settings were started");
}

}  // namespace

Record load_settings() {
  std::lock_guard guard(settings_mutex());
  Record settings = Record::object();
  try {
    if (read_settings(settings_file(), settings) != Read::ok) return Record::object();
  } catch (const std::exception&) {
    return Record::object();
  }
  return settings;
}

void update_settings(const std::function<void(Record& settings)>& change) {
  std::lock_guard guard(settings_mutex());
  fs::path file = settings_file();
  try {
    Record settings = Record::object();
    // If the rename fails, keep_aside throws and the broken file is not written over.
    if (read_settings(file, settings) == Read::broken) keep_aside(file);
    // A change that throws leaves the file unwritten.
    change(settings);
    ensure_config_dir();
    write_file_atomic(file, dump_file_json(settings, 2));
  } catch (const std::system_error& e) {
    log().error(std::string("could not write settings: ") + e.what());
    throw;
  }
}

}  // namespace oz
