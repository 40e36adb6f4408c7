// Calls from the core into parts that may not stand yet. Each does nothing until
// its part fills it in.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/util/record.h"

namespace oz {

struct BridgeHooks {
  // Kept changes: keep the current tab's changes now; start the timer; offer after opening; saved.
  std::function<void()> keep_now = [] {};
  std::function<void()> kept_soon = [] {};
  std::function<Record()> kept_after_open = [] { return Record(); };
  std::function<void(const std::filesystem::path&)> kept_saved = [](const std::filesystem::path&) {};

  // Document memory: work out the key and load the record at opening; the current tab's record.
  std::function<Record()> read_opened = [] { return Record::object(); };
  std::function<Record()> read_memory = [] { return Record::object(); };
  std::function<void(const std::filesystem::path&)> read_saved = [](const std::filesystem::path&) {};
  std::function<void(const std::string& op, int page, int arg)> bookmarks_after = [](const std::string&, int,
                                                                                      int) {};

  // Recent files.
  std::function<void(const std::filesystem::path&)> remember = [](const std::filesystem::path&) {};
  // The recent entries for the start-up record; until that part stands, the settings' list.
  std::function<Record()> recent;
  // The carry-on-reading card for the start-up record, or null.
  std::function<Record()> carry_on = [] { return Record(); };

  // PDF copies of other kinds of file.
  std::function<bool(const std::filesystem::path&)> can_open = [](const std::filesystem::path&) { return false; };
  std::function<Record(const std::filesystem::path&, const std::filesystem::path&)> to_pdf;
  // The extensions that open through a PDF copy (".docx", ...).
  std::function<std::vector<std::string>()> openable = [] { return std::vector<std::string>(); };

  // Who signed a file: a list of {signer, when, ok, trusted, error}.
  std::function<Record(const std::filesystem::path&)> verify_pdf = [](const std::filesystem::path&) {
    return Record::array();
  };

  // Updates: start installing a waiting update once the application has quit; true when started.
  std::function<bool(bool relaunch)> update_on_exit = [](bool) { return false; };
};

}  // namespace oz
