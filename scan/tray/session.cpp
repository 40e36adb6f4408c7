/*
 * Keeps the tray that status polls, phone uploads and scans share, with lock_ guarding the fields
 * that change. Slow work follows one pattern: copy or move what is needed under the lock, decode
 * pictures or start and stop the server outside it, then lock again and check that the page or
 * session is still there. lock_ isn't recursive, so `find` and `new_id` expect the caller to hold
 * it. A scan goes from claim_scanner through set_scanner to `status`, which hands out the outcome
 * and resets the record.
 */
#include "scan/tray/session.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdio>

#include "base/errors.h"
#include "base/log.h"
#include "base/safe.h"
#include "scan/tray/picture_open.h"

namespace oz::scan {

namespace fs = std::filesystem;

namespace {

using Guard = std::lock_guard<std::mutex>;

// A state added later must be listed here, or `status` will go on reporting it instead of
// returning to idle.
bool is_final(const std::string& state) {
  return state == "done" || state == "cancelled" || state == "nodevice" || state == "error";
}

Record scanner_info(const ScannerRecord& record) {
  return Record{{"state", record.state}, {"error", record.error ? Record(*record.error) : Record()}};
}

}  // namespace

std::string random_hex(int digits) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  std::string hex;
  for (int i = 0; i < digits; ++i) {
    // Each byte gives two digits, taken one per turn: for 3 digits, bytes a1 and b2 give "a1b".
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[i / 2]);
    hex += pair[i % 2];
  }
  return hex;
}

// folder_ is declared before dir_, so it is made first. dir_ is a copy because folder_ forgets its
// path once removed, while dir() can still be called.
Session::Session(PhoneFactory phone, const fs::path& parent)
    : phone_factory_(std::move(phone)), folder_(parent), dir_(folder_.path()) {}

Session::~Session() { close(); }

Record Session::info(const Page& page) {
  // A quarter turn swaps the sides: a 3000 x 2000 picture is landscape at 0 and 180, but not at 90
  // or 270.
  bool turned_sideways = page.rot == 90 || page.rot == 270;
  return Record{{"id", page.id},
                {"rot", page.rot},
                {"source", page.source},
                {"key", page.id + ":" + std::to_string(page.rot)},
                {"landscape", (page.w > page.h) != turned_sideways}};
}

// The pointer is good only while the lock is held and pages_ isn't added to, erased from or
// reordered.
Session::Page* Session::find(const std::string& id) {
  auto it = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.id == id; });
  return it == pages_.end() ? nullptr : &*it;
}

std::string Session::new_id() const {
  for (;;) {
    std::string id = random_hex(10);
    if (std::none_of(pages_.begin(), pages_.end(), [&](const Page& p) { return p.id == id; })) return id;
  }
}

Record Session::add(const fs::path& picture, const std::string& source) {
  // Asked twice: first to refuse before the costly read, then again because the tray may have
  // filled or the session closed during it.
  auto refusal = [&]() -> const char* {
    if (closed_) return SESSION_OVER;
    return pages_.size() >= size_t(MAX_PAGES) ? TRAY_FULL : nullptr;
  };
  {
    Guard held(lock_);
    if (const char* why = refusal()) throw UserError(why);
  }
  // Read outside the lock: a large photo takes a while, and polls and uploads go on.
  PictureSize size = check_picture(picture);
  Guard held(lock_);
  if (const char* why = refusal()) throw UserError(why);
  pages_.push_back(Page{new_id(), picture, source, 0, size.w, size.h, {}});
  return info(pages_.back());
}

void Session::close() {
  std::shared_ptr<PhoneLink> phone;
  {
    Guard held(lock_);
    if (closed_) return;
    // Set in the same locked step that takes the phone, so an upload still under way is refused at
    // its second check and a later close() returns at once.
    closed_ = true;
    phone = std::move(phone_);
    pages_.clear();
  }
  // Outside the lock: the server's threads may be waiting for it in `add`.
  if (phone) phone->stop();
  folder_.remove();
}

Record Session::status(const std::set<std::string>& known) {
  struct Wanted {
    size_t at;
    std::string id;
    fs::path path;
    int rot;
  };
  std::vector<Wanted> wanted;
  Record pages = Record::array();
  Record scanner;
  std::shared_ptr<PhoneLink> phone;
  std::optional<std::string> notice;
  {
    Guard held(lock_);
    for (const Page& page : pages_) {
      Record entry = info(page);
      if (!known.count(entry["key"].get<std::string>())) {
        auto made = page.thumbnails.find(page.rot);
        // The entry isn't pushed yet, so pages.size() is the index it is about to get.
        if (made != page.thumbnails.end()) entry["thumb"] = made->second;
        else wanted.push_back({pages.size(), page.id, page.path, page.rot});
      }
      pages.push_back(std::move(entry));
    }
    scanner = scanner_info(scanner_);
    if (is_final(scanner_.state)) scanner_ = {};
    phone = phone_;
    notice = notice_;
  }
  // Thumbnails are decoded outside the lock and kept under it.
  for (const Wanted& want : wanted) {
    try {
      std::string thumb = thumbnail_url(want.path, want.rot, THUMB_PX);
      pages[want.at]["thumb"] = thumb;
      // The page may have been deleted or turned during decoding, so it is looked up again by id
      // and the thumbnail is filed under the rotation it was made for.
      Guard held(lock_);
      if (Page* page = find(want.id)) page->thumbnails[want.rot] = std::move(thumb);
    } catch (...) {
      // One bad picture costs only its own thumbnail; the answer still goes out.
      log().error("scan thumbnail failed:\n" + describe_failure(std::current_exception()));
    }
  }
  bool running = phone && phone->running();
  Record answer{{"pages", pages},
                {"scanner", scanner},
                {"phone", Record{{"running", running}, {"uploads", phone ? phone->uploads() : 0}}}};
  if (notice) answer["notice"] = *notice;
  return answer;
}

Record Session::page_action(const std::string& op, const std::string& page_id, const Record& arg) {
  std::set<std::string> keys;
  {
    Guard held(lock_);
    Page* page = find(page_id);
    if (!page) throw UserError(PAGE_GONE);
    double amount = arg.is_number() ? arg.get<double>() : 0;
    if (op == "rotate") {
      // No argument or a positive number turns by 90, anything else by 270, which is a quarter
      // turn back: 0 becomes 270, and 270 turned forward becomes 0.
      page->rot = (page->rot + ((arg.is_null() || amount > 0) ? 90 : 270)) % 360;
    } else if (op == "delete") {
      std::error_code ec;
      fs::remove(page->path, ec);
      pages_.erase(pages_.begin() + (page - pages_.data()));
    } else if (op == "move") {
      // The target is the place in the finished order, rounded down and kept in range: in A B C D,
      // moving A to 2 gives B C A D, and a target of 9 means 3.
      double last = double(pages_.size() - 1);
      size_t to = size_t(std::clamp(std::floor(amount), 0.0, last));
      Page moved = std::move(*page);
      pages_.erase(pages_.begin() + (page - pages_.data()));
      pages_.insert(pages_.begin() + long(to), std::move(moved));
    } else {
      throw UserError(UNKNOWN_ACTION);
    }
    // Collected after the change, so a turned page is known under its new key. The status call
    // below also uses up a final scanner state, so the caller must not drop it.
    for (const Page& p : pages_) keys.insert(p.id + ":" + std::to_string(p.rot));
  }
  return status(keys);
}

// The copies name the picture files but don't hold them: deleting a page or closing the session
// still removes them.
std::vector<PageCopy> Session::pages() const {
  Guard held(lock_);
  std::vector<PageCopy> copies;
  for (const Page& page : pages_) copies.push_back({page.id, page.path, page.rot});
  return copies;
}

// Testing and marking under one lock lets just one of two simultaneous requests win. The claim
// lasts until set_scanner stores another state.
bool Session::claim_scanner() {
  Guard held(lock_);
  if (closed_ || scanner_.state == "running") return false;
  scanner_ = {"running", std::nullopt};
  return true;
}

void Session::set_scanner(ScannerRecord record) {
  Guard held(lock_);
  scanner_ = std::move(record);
}

std::string Session::start_phone() {
  std::shared_ptr<PhoneLink> running;
  {
    Guard held(lock_);
    if (closed_) throw UserError(SESSION_OVER);
    notice_.reset();
    running = phone_;
  }
  if (running && running->running()) return running->url();
  if (!phone_factory_) throw UserError("Photos from a phone can't be received here.");
  // The session owns the phone link and the link gets these callbacks, so a shared pointer here
  // would keep both alive for good. It needs a Session held by a shared_ptr; otherwise lock()
  // gives null and photos are refused.
  std::weak_ptr<Session> self = weak_from_this();
  AddPhoto add = [self](const fs::path& photo) {
    auto session = self.lock();
    if (!session) throw UserError(SESSION_OVER);
    session->add(photo, "phone");
  };
  PhoneStopped stopped = [self](const std::string& notice) {
    if (auto session = self.lock()) {
      Guard held(session->lock_);
      session->notice_ = notice;
    }
  };
  std::function<int()> pages = [self] {
    auto session = self.lock();
    return session ? int(session->pages().size()) : 0;
  };
  // Made without the lock, because the callbacks take it themselves.
  std::shared_ptr<PhoneLink> made = phone_factory_(PhoneTray{dir_, std::move(add), std::move(pages), std::move(stopped)});
  std::shared_ptr<PhoneLink> old;
  bool kept = false;
  {
    Guard held(lock_);
    if (!closed_) {
      // When two starts overlap, the later swap wins and the earlier server is stopped below.
      old = std::exchange(phone_, made);
      kept = true;
    }
  }
  if (old) old->stop();
  if (!kept) {  // the session closed meanwhile
    made->stop();
    throw UserError(SESSION_OVER);
  }
  return made->url();
}

void Session::stop_phone() {
  std::shared_ptr<PhoneLink> phone;
  {
    Guard held(lock_);
    // Moving leaves phone_ null, so a second call does nothing.
    phone = std::move(phone_);
  }
  if (phone) phone->stop();
}

}  // namespace oz::scan
