/*
 * Runs page calls by name against the right document tab. tab_call and call_by_name look the name
 * up in the call table and go through run, which turns an exception into an error record. A tab
 * named in the call is pinned to the thread while the call runs, and current_tab reads that pin
 * before it looks at the tab on screen. The tab table, the tab on screen and the waiting PDF share
 * tabs_mu_, while lock() guards the longer work on documents.
 */
#include "shell/bridge/bridge.h"

#include <algorithm>
#include <chrono>

#include "document/model/pdf_model.h"
#include "shell/bridge/core_calls.h"
#include "shell/docs/document_info.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/safe.h"
#include "base/text.h"

namespace oz {

namespace {

// The bridge pointer says whose pin this is: another bridge used on the same thread finds a
// mismatch and ignores it. The pin is per thread, so a new thread starts without one, and
// Bridge::thread has to wrap its function with pinned().
struct Pin {
  const Bridge* bridge = nullptr;
  TabPtr tab;
};
thread_local Pin t_pin;

std::string tab_id(int number) {
  std::string id = "t";
  id += std::to_string(number);
  return id;
}

}  // namespace

Record closed_record() { return Record{{"error", "That document was closed."}, {"closed", true}}; }
Record unknown_action_record() { return Record{{"error", "Unknown action."}}; }

void Bridge::let_waiting_in() {
  if (waiting_.load() == 0) return;
  // The count of locks taken ends the wait even when more callers queue up. With two waiting and
  // taken_ at 7, the first to get the lock makes it 8 and the read goes on, though one caller
  // still waits.
  uint64_t seen = taken_.load();
  // bounded, in case the waiter is held up by something else than this read
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (waiting_.load() > 0 && taken_.load() == seen && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}

Bridge::Bridge(std::vector<std::filesystem::path> start_files) : start_files_(std::move(start_files)) {
  // The blank tab uses up the first number, so it is "t1" and the first tab added is "t2". It
  // never enters tabs_, so find_tab can't return it.
  blank_ = std::make_shared<Tab>(tab_id(next_tab_number_++));
  add_core_calls(calls_);
  // The page opens the start files only once it has loaded: the first is read meanwhile.
  if (!start_files_.empty() && ascii_lower(start_files_[0].extension().string()) == ".pdf")
    prepared_ = std::make_unique<PreparedOpening>(start_files_[0]);
}

// The parts go first, while the lock and the tabs their threads use still stand.
Bridge::~Bridge() {
  // Members are destroyed in reverse order of declaration, and hooks and calls_ are declared
  // before the lock and the tabs. Without these assignments they would be the last to go.
  hooks = BridgeHooks();
  calls_ = CallTable();
}

// The old pin is saved in the initializer list, before the body overwrites it, so scopes can nest.
Bridge::PinScope::PinScope(Bridge& bridge, TabPtr tab) : saved_bridge_(t_pin.bridge), saved_tab_(t_pin.tab) {
  t_pin.bridge = &bridge;
  t_pin.tab = std::move(tab);
}

Bridge::PinScope::~PinScope() {
  t_pin.bridge = saved_bridge_;
  t_pin.tab = std::move(saved_tab_);
}

void Bridge::move_pin(TabPtr to) {
  // An unpinned thread stays unpinned and keeps following the tab on screen. Within a PinScope the
  // move lasts until that scope ends and restores the earlier pin.
  if (t_pin.bridge == this && t_pin.tab) t_pin.tab = std::move(to);
}

// The function is moved into the thread, so a job can be started once. The thread is detached:
// nothing here waits for it to finish.
void Bridge::Job::start() { std::thread(std::move(run_)).detach(); }

TabPtr Bridge::current_tab() {
  if (t_pin.bridge == this && t_pin.tab) return t_pin.tab;
  std::lock_guard guard(tabs_mu_);
  // set_active doesn't check its id, so active_ may name a tab that isn't in the table; the blank
  // tab is the answer then too.
  if (active_) {
    for (const auto& t : tabs_)
      if (t->id == *active_) return t;
  }
  return blank_;
}

PdfModel& Bridge::need_doc() {
  TabPtr t = current_tab();
  if (!t->model) throw ValueError("No document is open.");
  return *t->model;
}

TabPtr Bridge::add_tab() {
  auto t = std::make_shared<Tab>(tab_id(next_tab_number_++));
  {
    // The tab joins the table and goes on screen under one lock, so no other thread sees one
    // without the other.
    std::lock_guard guard(tabs_mu_);
    tabs_.push_back(t);
    active_ = t->id;
  }
  move_pin(t);
  return t;
}

TabPtr Bridge::find_tab(const std::string& id) const {
  std::lock_guard guard(tabs_mu_);
  for (const auto& t : tabs_)
    if (t->id == id) return t;
  return nullptr;
}

void Bridge::remove_tab(const std::string& id) {
  // This reference keeps the tab alive after the erase, so that clear() can run once tabs_mu_ is
  // released. Other holders of the same TabPtr then see a cleared tab, not a dangling one.
  TabPtr gone;
  {
    std::lock_guard guard(tabs_mu_);
    auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const TabPtr& t) { return t->id == id; });
    if (it == tabs_.end()) return;
    gone = *it;
    tabs_.erase(it);
    if (active_ == id) active_.reset();
  }
  gone->clear();
}

std::vector<TabPtr> Bridge::open_tabs() const {
  std::lock_guard guard(tabs_mu_);
  // Returns a copy, so callers can loop over the tabs without the lock while others are added or
  // removed.
  return tabs_;
}

std::optional<std::string> Bridge::active() const {
  std::lock_guard guard(tabs_mu_);
  return active_;
}

void Bridge::set_active(std::optional<std::string> id) {
  std::lock_guard guard(tabs_mu_);
  active_ = std::move(id);
}

std::shared_ptr<PdfModel> Bridge::pending() const {
  std::lock_guard guard(tabs_mu_);
  return pending_;
}

void Bridge::set_pending(std::shared_ptr<PdfModel> model) {
  std::lock_guard guard(tabs_mu_);
  pending_ = std::move(model);
}

Record Bridge::run(const PageCall& call, const Record& args) {
  // The last layer: nothing escapes to the window's or the server's threads.
  try {
    if (call.wrapper == Wrapper::safe)
      return safe(call.name, [&] { return call.fn(*this, Args(args)); });
    return call.fn(*this, Args(args));
  } catch (...) {
    log().error(call.name + " failed:\n" + describe_failure(std::current_exception()));
    return Record{{"error", SOMETHING_WRONG}};
  }
}

Record Bridge::tab_call(const Record& tab, const Record& name, const Record& args) {
  if (!name.is_string()) return unknown_action_record();
  const PageCall* call = calls_.find(name.get<std::string>());
  if (!call) return unknown_action_record();
  // Null or "" means the current tab, and the call runs without a new pin. Any other value that
  // isn't text, such as 5, counts as a named tab that can't be found and gets the closed answer.
  bool named = !tab.is_null() && !(tab.is_string() && tab.get<std::string>().empty());
  if (!named) return run(*call, args);
  TabPtr t = tab.is_string() ? find_tab(tab.get<std::string>()) : nullptr;
  if (!t) return closed_record();
  PinScope pin(*this, t);
  return run(*call, args);
}

bool Bridge::has_call(const std::string& name) const { return name == "tab_call" || calls_.find(name); }

std::optional<Record> Bridge::call_by_name(const std::string& name, const Record& args) {
  if (name == "tab_call") {
    if (!args.is_array()) return Record{{"error", SOMETHING_WRONG}};
    // Missing trailing arguments become null: ["t2", "tabs"] runs tabs on t2 with null args, and
    // an empty list ends in the unknown-action answer.
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : Record(); };
    if (args.size() > 3) return Record{{"error", SOMETHING_WRONG}};
    return tab_call(arg(0), arg(1), arg(2));
  }
  const PageCall* call = calls_.find(name);
  if (!call) return std::nullopt;
  return run(*call, args);
}

Record Bridge::tab_list() const {
  Record list = Record::array();
  for (const auto& t : open_tabs())
    list.push_back(Record{{"tab", t->id}, {"name", t->name()}, {"dirty", t->model && t->model->dirty()}});
  return list;
}

Record Bridge::tabs() {
  auto on_screen = active();
  return Record{{"tabs", tab_list()}, {"active", on_screen ? Record(*on_screen) : Record()}};
}

Record Bridge::tab_switch(const std::string& id) {
  TabPtr t = find_tab(id);
  if (!t) return closed_record();
  // keep_now works on the current tab, so it must run before set_active and move_pin change which
  // tab that is. After them, read_memory and document_info below see the new tab.
  if (t != current_tab()) hooks.keep_now();
  set_active(id);
  move_pin(t);
  auto held = lock();
  Record memory = t->doc_key ? hooks.read_memory() : Record::object();
  Record answer = document_info(*this);
  answer["memory"] = memory;
  answer["remembers"] = bool(t->doc_key);
  return answer;
}

}  // namespace oz
