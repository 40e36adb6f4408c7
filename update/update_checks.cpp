/*
 * Decides when to ask for a newer version and what the page is told about it. check() settles the
 * outcome of an earlier installation, weighs the address, the last fetch and the snooze, and hands
 * a newer build to the Updater. on_exit() starts the installer and leaves an update_installing
 * record in the settings, which check() in a later run turns into a one-time report. Settings are
 * loaded afresh where they are needed, while the Updater, made on first use, and the link are
 * shared under mu_.
 */
#include "update/update_checks.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "base/log.h"
#include "base/text.h"
#include "document/text/unicode_text.h"
#include "shell/bridge/http_client.h"
#include "shell/startup/brand.h"
#include "shell/startup/settings.h"
#include "update/addresses.h"
#include "update/versions.h"

namespace oz::update {

namespace {

constexpr const char* ADDRESS_REFUSED =
    "Update checks are off: the update address must start with https:// (plain http only to this computer).";

// A change of the settings; a failure to write is logged, never reported.
void save(const Record& changes) {
  try {
    // The changes are merged key by key into what is stored at that moment, so settings not named
    // in them stay as they are.
    update_settings([&](Record& s) {
      if (!s.is_object()) s = Record::object();
      for (const auto& [key, value] : changes.items()) s[key] = value;
    });
  } catch (const std::exception& e) {
    log().error(std::string("could not write settings: ") + e.what());
  }
}

Record settings_object() {
  Record s = load_settings();
  return s.is_object() ? s : Record::object();
}

bool auto_of(const Record& settings) {
  // Missing settings or a missing key count as on; only a stored false turns automatic installing
  // off.
  return !(settings.is_object() && settings.contains("update_auto") && settings["update_auto"] == false);
}

// A value that isn't a number gives the fallback too. Callers pass -1e300 for times, which makes a
// missing time look endlessly long ago.
double number_or(const Record& r, const char* key, double fallback) {
  return r.is_object() && r.contains(key) && r[key].is_number() ? r[key].get<double>() : fallback;
}

Record with(Record answer, const Record& extra) {
  // On a shared key the extra record wins over the answer.
  for (const auto& [key, value] : extra.items()) answer[key] = value;
  return answer;
}

// The version document's own keys for this system: on macOS the mac_ ones, whose version
// counts only beside a mac_url.
Record keys_for(const Record& doc, const std::string& prefix) {
  // With the prefix "mac_", mac_version is taken over as version and a plain version is ignored,
  // so the rest of check() needs to know nothing of prefixes.
  Record info = Record::object();
  for (const char* key : {"version", "url", "file", "sha256", "size", "notes"}) {
    std::string name = prefix + key;
    if (doc.contains(name)) info[key] = doc[name];
  }
  // An empty version is never newer in check(), so no update is offered.
  if (!prefix.empty() && !doc.contains(prefix + "url")) info["version"] = "";
  return info;
}

}  // namespace

ChecksSetup checks_of_this_run() {
  ChecksSetup s;
  s.now = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  s.platform = this_system();
  s.current = brand().version;
  s.stem = file_stem(brand().name);
  s.folder = updates_dir();
  return s;
}

// The address as set, before it is judged.
static std::string configured_address(const Record& settings) {
  std::string from_settings = settings.is_object() ? text_of(settings, "update_url") : "";
  const char* env = std::getenv("KAVRIN_UPDATE_URL");
  // Blanks alone count as not set and fall through to the environment.
  if (!trimmed(from_settings).empty()) return trimmed(from_settings);
  if (env) return trimmed(env);
  return trimmed(brand().update_url);
}

std::string update_address(const Record& settings) {
  std::string url = configured_address(settings);
  // A refused address and a missing one look the same here; check() judges configured_address()
  // itself to tell the page which it was.
  return address_ok(url) ? url : "";
}

std::string first_chars(const std::string& text, size_t n) {
  // Counted in code points rather than bytes, so the cut can't fall inside a UTF-8 sequence.
  std::u32string chars = utf8_to_u32(text);
  if (chars.size() > n) chars.resize(n);
  return u32_to_utf8(chars);
}

UpdateChecks::UpdateChecks(ChecksSetup setup) : setup_(std::move(setup)) {}

// Null until updater() has run, which lets waiting() and on_exit() look without making an Updater.
// The pointer stays good after the lock is released, because updater_ is set once and never
// replaced.
Updater* UpdateChecks::made() {
  std::lock_guard lock(mu_);
  return updater_.get();
}

Updater& UpdateChecks::updater() {
  // Held through startup(), so no caller gets the Updater before a build from an earlier run is
  // taken back. The mutex isn't recursive: nothing that holds mu_ may call this.
  std::lock_guard lock(mu_);
  if (!updater_) {
    updater_ = std::make_unique<Updater>(UpdaterSetup{setup_.current, setup_.platform, setup_.folder, setup_.stem,
                                                      setup_.download_idle_seconds});
    // A failing startup() is logged and the Updater kept, so later calls don't repeat it.
    try {
      updater_->startup();
    } catch (const std::exception& e) {
      log().error(std::string("update folder: ") + e.what());
    }
  }
  return *updater_;
}

Record UpdateChecks::installed_report(double now) {
  Record settings = settings_object();
  Record installing = settings.value("update_installing", Record());
  if (!installing.is_object()) return Record::object();
  // Cleared before the record is judged, so a stale or incomplete one is dropped as well and no
  // outcome is told twice.
  save({{"update_installing", nullptr}});
  std::string version = text_of(installing, "version");
  double at = number_or(installing, "at", -1e300);
  if (version.empty() || now - at > REPORT_WITHIN) return Record::object();
  // The running version tells the outcome: with 2.1 recorded, running 2.1 or later means it was
  // updated, still running 2.0 means the installation failed.
  if (compare_versions(setup_.current, version) >= 0)
    return {{"updated", version}, {"updated_notes", first_chars(text_of(installing, "notes"), NOTES_SHOWN)}};
  return {{"update_failed", version}};
}

Record UpdateChecks::check(bool force) {
  double now = setup_.now();
  // Reading the report also clears it, so it is taken before the first return, and each answer
  // below carries it along.
  Record once = installed_report(now);
  Record settings = settings_object();
  std::string address = configured_address(settings);
  if (address.empty()) return with({{"enabled", false}}, once);
  if (!address_ok(address)) {
    log().info("update checks are off: the update address must be https (or http to this computer)");
    return with({{"enabled", false}, {"note", ADDRESS_REFUSED}}, once);
  }
  bool auto_on = auto_of(settings);
  double checked = number_or(settings, "update_checked", -1e300);
  // A check 3600 seconds after the last fetch is under 86400 and fetches nothing, unless forced.
  // Without a stored time the difference is huge and the fetch goes ahead.
  if (!force && now - checked < UPDATE_EVERY) {
    // A build that is already waiting is still announced between fetches. In a new run this call
    // makes the Updater, whose startup() finds the build in the folder; the notes come from the
    // settings, as no document was read.
    auto ready = auto_on ? updater().ready() : std::nullopt;
    if (ready)
      return with({{"enabled", true},
                   {"newer", true},
                   {"version", text_of(*ready, "version")},
                   {"current", setup_.current},
                   {"url", ""},
                   {"notes", first_chars(text_of(settings, "update_notes"), NOTES_SHOWN)},
                   {"auto", true},
                   {"update", updater().status()}},
                  once);
    return with({{"enabled", true}, {"newer", false}, {"skipped", true}}, once);
  }

  Record doc;
  try {
    HttpRequest request;
    request.url = address;
    request.headers = {{"User-Agent", setup_.stem + "/" + setup_.current}};
    request.timeout = setup_.fetch_seconds;
    request.max_bytes = MAX_DOCUMENT;
    HttpResponse answer = http_send(request);
    // Any other status, like a broken document, ends in the offline answer below.
    if (answer.status != 200) throw std::runtime_error("HTTP " + std::to_string(answer.status));
    doc = Record::parse(answer.body);
    if (!doc.is_object()) throw std::runtime_error("the version document is not a JSON object");
  } catch (const std::exception& e) {
    log().info(std::string("update check failed: ") + e.what());
    return with({{"enabled", true}, {"newer", false}, {"offline", true}}, once);
  }
  // Stamped only once a valid document has arrived, so after a failure the next check tries again
  // instead of waiting a day.
  save({{"update_checked", now}});

  Record info = keys_for(doc, setup_.platform->keys());
  std::string version = trimmed(text_of(info, "version"));
  bool newer = !version.empty() && newer_than(version, setup_.current);
  Record snoozed = settings.value("update_snoozed", Record());
  // The snooze holds for exactly the version it names: with 2.1 snoozed, 2.2 is announced at once.
  // Clearing newer also keeps the snoozed build from being downloaded; a forced check passes over
  // the snooze.
  if (!force && newer && snoozed.is_object() && text_of(snoozed, "version") == version &&
      now - number_or(snoozed, "at", -1e300) < SNOOZE)
    newer = false;
  std::string link = page_link(address, text_of(info, "url"));
  {
    // The lock ends with this block, before updater() below takes the same mutex.
    std::lock_guard lock(mu_);
    link_ = link;
  }
  std::string notes = text_of(info, "notes");
  Record answer = {{"enabled", true},   {"newer", newer}, {"version", version}, {"current", setup_.current},
                   {"url", link},       {"notes", first_chars(notes, NOTES_SHOWN)}};
  if (newer && auto_on) {
    Record asked = {{"version", version},
                    {"file", info.value("file", Record())},
                    {"sha256", info.value("sha256", Record())},
                    {"size", info.value("size", Record())}};
    // Returns at once with the state, while the download runs on the Updater's own thread.
    Record state = updater().start(asked);
    // When this copy can't replace itself or the document names no usable file, the answer goes
    // out without "auto" and offers just the link.
    if (state.value("state", "") != "unavailable") {
      // Kept in full and cut only when shown, for the answers between fetches and for the report
      // after the installation.
      save({{"update_notes", notes}});
      answer["auto"] = true;
      answer["update"] = state;
    } else {
      log().info("update " + version + ": not installing it by itself - " + text_of(state, "why"));
    }
  }
  return with(answer, once);
}

Record UpdateChecks::status() { return updater().status(); }

Record UpdateChecks::settings_get() {
  Record settings = settings_object();
  auto [possible, why] = updater().possible();
  return {{"auto", auto_of(settings)},
          {"possible", possible},
          {"why", why},
          {"current", setup_.current},
          {"update", updater().status()},
          {"enabled", !update_address(settings).empty()}};
}

Record UpdateChecks::settings_set(bool auto_install) {
  save({{"update_auto", auto_install}});
  return settings_get();
}

Record UpdateChecks::snooze(const std::string& version) {
  save({{"update_snoozed", {{"version", version}, {"at", setup_.now()}}}});
  return {{"ok", true}};
}

bool UpdateChecks::waiting() {
  Updater* u = made();
  return u && u->ready();
}

std::string UpdateChecks::link() const {
  std::lock_guard lock(mu_);
  return link_;
}

bool UpdateChecks::on_exit(bool relaunch) {
  try {
    Updater* u = made();
    if (!u) return false;
    auto ready = u->ready();
    Record settings = settings_object();
    // Turning automatic installing off after the download also holds back a build that is ready.
    if (!ready || !auto_of(settings)) return false;
    if (!u->install_on_exit(int(::getpid()), relaunch)) return false;
    // Written only after the installer has started; otherwise a start that failed would later be
    // told as a failed installation.
    save({{"update_installing",
           {{"version", text_of(*ready, "version")},
            {"from", setup_.current},
            {"at", setup_.now()},
            {"notes", text_of(settings, "update_notes")}}}});
    return true;
  } catch (const std::exception& e) {
    log().error(std::string("update on exit: ") + e.what());
    return false;
  }
}

}  // namespace oz::update
