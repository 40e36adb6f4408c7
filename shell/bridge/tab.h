// One open document: a tab across the top of the window.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/record.h"

namespace oz {

class PdfModel;

// The per-tab fields every part reaches through the bridge's current tab.
inline constexpr std::array<const char*, 15> TAB_STATE = {
    "_model",    "_source",        "_target", "_password", "_converted", "_doc_key", "_kept_key",   "_kept_timer",
    "_kept_offered", "_garbled_pages", "_xtables", "_ai_chat",  "_ai_turns",  "_ai_chat_doc", "_scanjob"};

struct Tab {
  explicit Tab(std::string id) : id(std::move(id)) {}

  const std::string id;
  std::shared_ptr<PdfModel> model;
  std::optional<std::filesystem::path> source;
  std::optional<std::filesystem::path> target;
  std::optional<std::string> password;
  Record converted;  // null, or {from, kind, via, text_only}
  std::optional<std::string> doc_key;
  std::optional<std::string> kept_key;
  std::shared_ptr<void> kept_timer;  // the pending kept-changes timer, owned by its part
  bool kept_offered = false;
  std::set<int> garbled_pages;
  std::shared_ptr<void> xtables;  // the table cache of pulling data out
  Record ai_chat = Record::array();
  Record ai_turns = Record::array();
  Record ai_chat_doc;
  Record scanjob = Record{{"running", false}};

  // Empties the fields when the tab is closed, so a job still pinned to it finds no document.
  void clear();

  // The name shown for the tab: the target's, else the source's, else the model's file name.
  std::string name() const;
};

using TabPtr = std::shared_ptr<Tab>;

}  // namespace oz
