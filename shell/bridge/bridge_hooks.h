// Calls from the core into parts that may not stand yet. Each does nothing until
// its part fills it in.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/record.h"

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

  // PDF copies of other kinds of file: the extensions that open through a copy (".docx", ...),
  // whether a file is one of them, and making the copy in a folder ({pdf, kind, via, text_only}).
  std::function<std::vector<std::string>()> openable = [] { return std::vector<std::string>{}; };
  std::function<bool(const std::filesystem::path&)> can_open = [](const std::filesystem::path&) { return false; };
  std::function<Record(const std::filesystem::path&, const std::filesystem::path&)> to_pdf;

  // Who signed a file, in the file's order: a list of {signer (the signer's name text),
  // signed_at (ISO 8601 text or null), intact, changes (text or null), trusted, error (text or null)}.
  // An encrypted file is read with the password given.
  std::function<Record(const std::filesystem::path&, const std::string& password)> verify_pdf =
      [](const std::filesystem::path&, const std::string&) { return Record::array(); };

  // Updates: start installing a waiting update once the application has quit; true when started.
  std::function<bool(bool relaunch)> update_on_exit = [](bool) { return false; };
  // Closes the application without the closing question (the window, or developer mode's server).
  std::function<void()> quit = [] {};

  // Run once when the application quits, in order: parts let go of what must not outlive it.
  std::vector<std::function<void()>> at_quit;
};

}  // namespace oz
