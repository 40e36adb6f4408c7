/*
 * Keeps a tab's conversation in two parallel lists, ai_turns for the panel and ai_chat with two
 * messages per turn for the AI, and saves the turns to the memory store when the document has a
 * key. A job takes a ChatView from conversation() and hands it back to add_turn, where identity
 * and generation tell whether the tab still holds that conversation. chat_mu guards the tab's chat
 * fields and the generation counters; the memory store is read and written outside it.
 */
#include "ai/ask/ask_chat.h"

#include <map>
#include <mutex>

#include "base/log.h"
#include "shell/bridge/tab.h"
#include "shell/memory/memory_store.h"

namespace oz::ai {

namespace {

// One small lock for the tabs' conversation fields, which jobs change without the bridge lock.
std::mutex& chat_mu() {
  static std::mutex mu;
  return mu;
}
std::map<std::string, uint64_t>& generations() {
  static std::map<std::string, uint64_t> g;
  return g;
}

Record identity_of(const Tab& tab) {
  if (tab.doc_key) return *tab.doc_key;
  if (tab.source) return tab.source->string();
  return Record();
}

Record messages_of(const Record& turns) {
  Record messages = Record::array();
  for (const auto& turn : turns) {
    messages.push_back({{"role", "user"}, {"content", turn.value("prompt", "")}});
    messages.push_back({{"role", "assistant"}, {"content", turn.value("answer", "")}});
  }
  return messages;
}

Record kept_turns(const Tab& tab) {
  if (!tab.doc_key) return Record::array();
  Record turns = memory_store().load_chat(*tab.doc_key);
  return turns.is_array() ? turns : Record::array();
}

// A failed save is logged and not passed on, so it can't fail the answer that was just added.
void keep(const std::optional<std::string>& key, const Record& turns) {
  if (!key) return;
  try {
    memory_store().save_chat(*key, turns);
  } catch (const std::exception& e) {
    log().error(std::string("keep conversation failed: ") + e.what());
  }
}

}  // namespace

ChatView conversation(Tab& tab) {
  Record identity = identity_of(tab);
  {
    std::lock_guard guard(chat_mu());
    if (tab.ai_chat_doc == identity) return {tab.ai_chat, identity, generations()[tab.id]};
  }
  Record turns = kept_turns(tab);  // read outside the lock
  std::lock_guard guard(chat_mu());
  // Checked again, as another thread may have loaded the same document while the lock was free;
  // overwriting would lose turns added since.
  if (tab.ai_chat_doc != identity) {
    tab.ai_turns = turns;
    tab.ai_chat = messages_of(turns);
    tab.ai_chat_doc = identity;
    ++generations()[tab.id];
  }
  return {tab.ai_chat, identity, generations()[tab.id]};
}

void add_turn(Tab& tab, const ChatView& view, const Record& turn, bool redo) {
  std::optional<std::string> key = tab.doc_key;
  Record turns;
  {
    std::lock_guard guard(chat_mu());
    // Identity alone would miss a reset of the same document, which changes only the generation.
    bool same = tab.ai_chat_doc == view.identity && generations()[tab.id] == view.generation;
    if (same) {
      // A redo takes out only the exchange it answers again.
      size_t n = tab.ai_chat.size();
      // With 3 turns there are 6 messages, so index 4 is the last question. Both lists are checked
      // and cut together to keep two messages per turn.
      if (redo && n >= 2 && tab.ai_chat[n - 2].value("content", "") == turn.value("prompt", "") &&
          !tab.ai_turns.empty() && tab.ai_turns.back().value("prompt", "") == turn.value("prompt", "")) {
        tab.ai_chat.erase(tab.ai_chat.end() - 2, tab.ai_chat.end());
        tab.ai_turns.erase(tab.ai_turns.end() - 1);
      }
      tab.ai_chat.push_back({{"role", "user"}, {"content", turn["prompt"]}});
      tab.ai_chat.push_back({{"role", "assistant"}, {"content", turn["answer"]}});
      tab.ai_turns.push_back(turn);
      turns = tab.ai_turns;
    }
  }
  // Still null only if the branch above was skipped, as a pushed turn makes it an array.
  if (turns.is_null()) {
    // The conversation was reset or the tab moved on: the answer joins the kept turns.
    if (!key || !view.identity.is_string() || view.identity != Record(*key)) return;
    turns = memory_store().load_chat(*key);
    if (!turns.is_array()) turns = Record::array();
    turns.push_back(turn);
  }
  keep(key, turns);
}

Record history(Tab& tab) {
  if (!tab.model) return {{"turns", Record::array()}, {"kept", false}};
  // Called to load the turns; the returned view is not needed.
  conversation(tab);
  Record shown = Record::array();
  {
    std::lock_guard guard(chat_mu());
    for (const auto& turn : tab.ai_turns) {
      Record t = Record::object();
      for (const char* k : {"mode", "label", "answer", "pages", "partial", "provider", "think", "at"})
        t[k] = turn.value(k, Record());
      if (turn.contains("card") && turn["card"].is_object()) t["card"] = turn["card"];
      shown.push_back(t);
    }
  }
  return {{"turns", shown}, {"kept", tab.doc_key.has_value()}};
}

void reset_chat(Tab& tab) {
  {
    std::lock_guard guard(chat_mu());
    tab.ai_chat = Record::array();
    tab.ai_turns = Record::array();
    // Marks the empty lists as this document's, so conversation() doesn't load the old turns back
    // before forget_chat has run.
    tab.ai_chat_doc = tab.model ? identity_of(tab) : Record();
    // Makes the views of running jobs stale, so their answers don't enter the emptied tab.
    ++generations()[tab.id];
  }
  if (tab.doc_key) {
    try {
      memory_store().forget_chat(*tab.doc_key);
    } catch (const std::exception& e) {
      log().error(std::string("forget conversation failed: ") + e.what());
    }
  }
}

}  // namespace oz::ai
