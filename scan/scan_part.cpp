/*
 * Keeps the application's one scan session in a locked slot and registers the bridge calls that
 * work on it. A call fetches the session from the slot as a shared pointer, so one that is
 * replaced or stopped meanwhile stays alive until its users let go of it. Starting the phone or
 * the scanner opens a session when there is none; status, page actions and the PDF need one that
 * is already open.
 */
#include "scan/scan_part.h"

#include <set>
#include <thread>

#include "base/errors.h"
#include "scan/phone/phone_calls.h"
#include "scan/tray/paper.h"
#include "scan/tray/scan_folder.h"
#include "scan/tray/scan_pdf.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"

namespace oz {

namespace scan {

std::shared_ptr<Session> ScanTray::open_new() { return std::make_shared<Session>(setup_.phone, setup_.temp); }

std::shared_ptr<Session> ScanTray::session(bool create) {
  // The check and the opening share one lock, so two calls arriving together get the same session
  // instead of one each.
  std::lock_guard<std::mutex> held(lock_);
  if (!current_) {
    if (!create) throw UserError(START_FIRST);
    current_ = open_new();
  }
  return current_;
}

std::shared_ptr<Session> ScanTray::start() {
  // The new session is made before the slot is touched: if that throws, the old one stays open and
  // in place.
  std::shared_ptr<Session> old, made = open_new();
  {
    std::lock_guard<std::mutex> held(lock_);
    old = std::exchange(current_, made);
  }
  // Closed after the lock is released, so other calls can already use the new session while the
  // old one shuts down.
  if (old) old->close();
  return made;
}

void ScanTray::stop() {
  std::shared_ptr<Session> old;
  {
    std::lock_guard<std::mutex> held(lock_);
    // The move leaves the slot empty, so a second stop, such as the destructor's after the quit
    // hook, finds nothing to close.
    old = std::move(current_);
  }
  if (old) old->close();
}

}  // namespace scan

namespace {

using namespace scan;

constexpr const char* SCAN_OWNER = "ScanMixin";

// Entries that aren't strings are dropped and a missing argument gives an empty set; a value that
// isn't a list is an error.
std::set<std::string> known_keys(const Args& a) {
  std::set<std::string> keys;
  if (!a.has(0)) return keys;
  const Record& given = a.at(0);
  if (!given.is_array()) throw ArgError("known must be a list of keys");
  for (const Record& key : given)
    if (key.is_string()) keys.insert(key.get<std::string>());
  return keys;
}

}  // namespace

std::shared_ptr<ScanTray> add_scan_part(Bridge& bridge, ScanSetup setup) {
  // Runs before the tray exists, so no session of this tray can lose its folder to the clearing.
  // It also has to read setup before the next line moves it away.
  clear_stale_scan_folders(setup.temp);
  auto tray = std::make_shared<ScanTray>(std::move(setup));
  // Weak, so that the quit hook doesn't keep the tray alive by itself.
  std::weak_ptr<ScanTray> weak = tray;
  bridge.hooks.at_quit.push_back([weak] {
    if (auto held = weak.lock()) held->stop();
  });

  CallTable& calls = bridge.calls();
  calls.add({"scan_start", SCAN_OWNER, Wrapper::safe, [tray](Bridge&, const Args& a) {
               a.at_most(1);
               // keep: a tray left with pages in it is shown again rather than thrown away.
               if (a.flag_or(0, false))
                 tray->session(true);
               else
                 tray->start();
               return Record{{"ok", true}, {"paper", default_paper()}, {"folder", documents_dir().string()}};
             }});
  calls.add({"scan_stop", SCAN_OWNER, Wrapper::safe, [tray](Bridge&, const Args& a) {
               a.at_most(0);
               tray->stop();
               return Record{{"ok", true}};
             }});
  calls.add({"scan_status", SCAN_OWNER, Wrapper::safe, [tray](Bridge&, const Args& a) {
               a.at_most(1);
               std::set<std::string> known = known_keys(a);
               return tray->session(false)->status(known);
             }});
  calls.add({"scan_page", SCAN_OWNER, Wrapper::safe, [tray](Bridge&, const Args& a) {
               a.at_most(3);
               std::string op = a.text(0), id = a.text(1);
               Record arg = a.has(2) ? a.at(2) : Record();
               return tray->session(false)->page_action(op, id, arg);
             }});
  calls.add({"scan_phone_start", SCAN_OWNER, Wrapper::safe, [tray](Bridge&, const Args& a) {
               a.at_most(0);
               return phone_answer(tray->session(true)->start_phone());
             }});
  calls.add({"scan_phone_stop", SCAN_OWNER, Wrapper::safe, [tray](Bridge&, const Args& a) {
               a.at_most(0);
               std::shared_ptr<Session> open;
               try {
                 // Asked for without creating, so that a stop never opens a session.
                 open = tray->session(false);
               } catch (const UserError&) {
                 return Record{{"ok", true}};  // no session: nothing runs
               }
               open->stop_phone();
               return Record{{"ok", true}};
             }});
  calls.add({"scan_device", SCAN_OWNER, Wrapper::safe, [tray](Bridge&, const Args& a) {
               a.at_most(0);
               std::shared_ptr<Session> session = tray->session(true);
               // A refused claim starts no second thread, yet the answer is still ok. The detached
               // thread owns a pointer to the session and a copy of the SANE setup, so it may
               // outlast both this call and the session's time in the slot.
               if (session->claim_scanner())
                 std::thread([session, sane = tray->setup().sane] { scan_one_page(session, sane); }).detach();
               return Record{{"ok", true}};
             }});
  calls.add({"scan_make_pdf", SCAN_OWNER, Wrapper::safe, [tray](Bridge&, const Args& a) {
               a.at_most(1);
               std::vector<PageCopy> pages = tray->session(false)->pages();
               return make_scan_pdf(pages, a.has(0) ? a.at(0) : Record::object());
             }});
  return tray;
}

std::shared_ptr<ScanTray> add_scan_part(Bridge& bridge) {
  ScanSetup setup;
  // The environment is read once, when the part is added; each phone server started later gets
  // these same options.
  setup.phone = [options = PhoneServerOptions::from_environment()](PhoneTray pieces) {
    return start_phone_server(std::move(pieces), options);
  };
  return add_scan_part(bridge, std::move(setup));
}

}  // namespace oz
