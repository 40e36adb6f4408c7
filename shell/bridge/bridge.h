// The one object the page calls: tabs, the current tab of each thread, the call
// table and the one bridge lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge/bridge_hooks.h"
#include "shell/bridge/call_table.h"
#include "shell/startup/page_window.h"
#include "shell/bridge/tab.h"
#include "shell/docs/prepared_opening.h"
#include "base/record.h"

namespace oz {

class PdfModel;

using BridgeLock = std::unique_lock<std::recursive_mutex>;

class Bridge {
 public:
  explicit Bridge(std::vector<std::filesystem::path> start_files = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Composition: parts add their calls while the bridge is being made.
  CallTable& calls() { return calls_; }
  const CallTable& calls() const { return calls_; }
  BridgeHooks hooks;

  // The page's entry point: run a call by name for a tab (or the tab on screen).
  Record tab_call(const Record& tab, const Record& name, const Record& args);
  // A call by name as the page's API offers it (developer mode): tab_call or any page call.
  // Answers none for a name the page can't call.
  std::optional<Record> call_by_name(const std::string& name, const Record& args);
  bool has_call(const std::string& name) const;

  // The current tab of this thread: its pin, else the tab on screen, else the blank tab.
  Tab& tab() { return *current_tab(); }
  TabPtr current_tab();
  PdfModel& need_doc();

  // Wraps a function to run with this thread pinned to a tab (the current one by default).
  template <class F>
  auto pinned(F f, TabPtr to = nullptr) {
    if (!to) to = current_tab();
    return [this, f = std::move(f), to](auto&&... args) mutable {
      PinScope pin(*this, to);
      return f(std::forward<decltype(args)>(args)...);
    };
  }

  // A background job pinned to the current tab; not started until start() is called.
  class Job {
   public:
    explicit Job(std::function<void()> run) : run_(std::move(run)) {}
    void start();

   private:
    std::function<void()> run_;
  };
  Job thread(std::function<void()> fn) { return Job(pinned(std::move(fn))); }

  // Sets this thread's pin for a scope and puts the previous one back, however the scope ends.
  class PinScope {
   public:
    PinScope(Bridge& bridge, TabPtr tab);
    ~PinScope();
    PinScope(const PinScope&) = delete;
    PinScope& operator=(const PinScope&) = delete;

   private:
    const Bridge* saved_bridge_;
    TabPtr saved_tab_;
  };
  void move_pin(TabPtr to);  // when this thread is pinned, its pin moves to `to`

  // The one re-entrant bridge lock.
  BridgeLock lock() {
    waiting_.fetch_add(1);
    BridgeLock held(lock_);
    waiting_.fetch_sub(1);
    taken_.fetch_add(1);
    return held;
  }
  // A long read calls this between its steps, not holding the lock: a call that waits for the
  // lock gets it before the read takes it again (a mutex alone hands it back to the reader).
  void let_waiting_in();

  // The tab table.
  TabPtr add_tab();  // a new tab at the end, put on screen
  TabPtr find_tab(const std::string& id) const;
  void remove_tab(const std::string& id);
  std::vector<TabPtr> open_tabs() const;
  std::optional<std::string> active() const;
  void set_active(std::optional<std::string> id);

  // A PDF that waits for its password (only one at a time).
  std::shared_ptr<PdfModel> pending() const;
  void set_pending(std::shared_ptr<PdfModel> model);

  const std::vector<std::filesystem::path>& start_files() const { return start_files_; }
  // The first start file when it is a PDF, read ahead; none otherwise.
  PreparedOpening* prepared() const { return prepared_.get(); }

  PageWindow* window() const { return window_.get(); }
  void set_window(std::shared_ptr<PageWindow> window) { window_ = std::move(window); }

  // Page calls of the core.
  Record tabs();
  Record tab_switch(const std::string& id);
  Record tab_list() const;

 private:
  Record run(const PageCall& call, const Record& args);

  CallTable calls_;
  std::recursive_mutex lock_;
  std::atomic<int> waiting_{0};
  std::atomic<uint64_t> taken_{0};
  mutable std::mutex tabs_mu_;  // leaf lock for the tab table, the tab on screen and the waiting PDF
  std::vector<TabPtr> tabs_;
  std::optional<std::string> active_;
  std::shared_ptr<PdfModel> pending_;
  std::atomic<int> next_tab_number_{1};
  TabPtr blank_;
  std::vector<std::filesystem::path> start_files_;
  std::unique_ptr<PreparedOpening> prepared_;
  std::shared_ptr<PageWindow> window_;
};

// The answers for a tab that was closed and for a name the page can't call.
Record closed_record();
Record unknown_action_record();

}  // namespace oz
