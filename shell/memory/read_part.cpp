/*
 * Links the open tab to its stored memory through tab.doc_key. read_opened() sets that key and has
 * to run first: read_saved() and follow_pages() do nothing without it, and doc_remember() answers
 * that nothing was remembered. The hook functions use the tab without taking the bridge lock
 * themselves, while the two document calls copy what they need under it. Storage failures in the
 * hooks that open, save or move pages are logged, so they don't undo the work they accompany.
 */
#include "shell/memory/read_part.h"

#include <system_error>

#include "document/model/pdf_model.h"
#include "shell/docs/bookmark_moves.h"
#include "shell/bridge/bridge.h"
#include "shell/memory/carry_on.h"
#include "shell/memory/memory_store.h"
#include "base/log.h"
#include "base/safe.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr const char* READ_OWNER = "ReadMixin";

// Has to be called from inside a catch block: the text comes from the exception being handled.
void log_failure(const std::string& what) {
  log().error(what + " failed:\n" + describe_failure(std::current_exception()));
}

int page_count(const Tab& tab) { return tab.model ? tab.model->page_count() : 0; }

// At opening: the key of the source file (never for a protected document) and its record.
Record read_opened(Bridge& bridge) {
  Tab& tab = bridge.tab();
  // Cleared before the checks, so an early return can't leave the previous document's key on the
  // tab and mix up two memories.
  tab.doc_key.reset();
  std::error_code ec;
  if (tab.password || !tab.source || !fs::is_regular_file(*tab.source, ec)) return Record::object();
  try {
    // A key already worked out for this source is taken if there is one; otherwise the file is
    // fingerprinted now.
    std::optional<std::string> known = bridge.prepared() ? bridge.prepared()->take_key(*tab.source) : std::nullopt;
    tab.doc_key = known ? *known : fingerprint(*tab.source);
  } catch (...) {
    log_failure("fingerprint");
    return Record::object();
  }
  Record record = memory_store().load(*tab.doc_key);
  try {
    // Written at opening, before a page is turned, so the card follows the document opened last.
    write_carry_on(*tab.source, record, page_count(tab));
  } catch (...) {
    log_failure("carry-on record");  // opening never fails because of the memory
  }
  return record;
}

// After Save and Save As: the saved copy opens with the same memory.
void read_saved(Bridge& bridge, const fs::path& target) {
  Tab& tab = bridge.tab();
  if (!tab.doc_key || tab.password) return;
  try {
    memory_store().copy(*tab.doc_key, fingerprint(target));
  } catch (...) {
    log_failure("copy memory");
  }
}

void follow_pages(Bridge& bridge, const std::string& op, int page, int to) {
  Tab& tab = bridge.tab();
  if (!tab.doc_key) return;
  try {
    Record record = memory_store().load(*tab.doc_key);
    // With no bookmarks there is nothing to move, and the store isn't written.
    if (!record.contains("bookmarks") || !record["bookmarks"].is_array() || record["bookmarks"].empty()) return;
    std::vector<int64_t> marks;
    for (const Record& p : record["bookmarks"])
      if (p.is_number_integer()) marks.push_back(p.get<int64_t>());
    memory_store().update(*tab.doc_key, Record{{"bookmarks", bookmarks_after(marks, op, page, to)}});
  } catch (...) {
    // The page operation itself has happened: it must not be reported as failed.
    log_failure("bookmarks after " + op);
  }
}

// A copy of the tab's values, so the calls can read and write the store after the bridge lock is
// released, even if the tab changes meanwhile.
struct Current {
  std::string key;
  std::optional<fs::path> source;
  int pages = 0;
};

Current current(Bridge& bridge) {
  auto held = bridge.lock();
  const Tab& tab = bridge.tab();
  return {tab.doc_key.value_or(""), tab.source, page_count(tab)};
}

Record doc_remember(Bridge& bridge, const Args& args) {
  args.at_most(1);
  Current now = current(bridge);
  // Without a key, or with something other than an object as argument, nothing is stored and the
  // answer says so instead of failing.
  if (now.key.empty() || !args.has(0) || !args.at(0).is_object()) return Record{{"remembered", false}};
  const Record& fields = args.at(0);
  Record merged = memory_store().update(now.key, fields);
  // The carry-on record depends on the page, so it is rewritten only when the page was among the
  // fields sent; a change of bookmarks alone leaves it as it was.
  if (fields.contains("page") && now.source) write_carry_on(*now.source, merged, now.pages);
  return Record{{"remembered", true}, {"memory", merged}};
}

Record doc_memory(Bridge& bridge, const Args& args) {
  args.at_most(0);
  Current now = current(bridge);
  return Record{{"memory", memory_store().load(now.key)}, {"remembers", !now.key.empty()}};
}

}  // namespace

// The hooks hold the bridge by reference, so they must not be called after it is gone.
void add_read_part(Bridge& bridge) {
  BridgeHooks& hooks = bridge.hooks;
  hooks.read_opened = [&bridge] { return read_opened(bridge); };
  hooks.read_memory = [&bridge] { return memory_store().load(bridge.tab().doc_key.value_or("")); };
  hooks.read_saved = [&bridge](const fs::path& target) { read_saved(bridge, target); };
  hooks.bookmarks_after = [&bridge](const std::string& op, int page, int to) { follow_pages(bridge, op, page, to); };
  hooks.carry_on = [] { return carry_on_card(); };

  CallTable& calls = bridge.calls();
  calls.add({"doc_remember", READ_OWNER, Wrapper::safe, doc_remember});
  calls.add({"doc_memory", READ_OWNER, Wrapper::safe, doc_memory});
  calls.add({"forget_carry_on", READ_OWNER, Wrapper::safe, [](Bridge&, const Args& a) {
               a.at_most(0);
               forget_carry_on();
               return Record{{"ok", true}};
             }});
}

}  // namespace oz
