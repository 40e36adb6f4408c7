// What the application remembers about each document it has opened, keyed by the
// SHA-256 of the file's contents: the page, zoom, fit, bookmarks, spread, notes,
// the Ask conversation and translations. Three files per key in one folder.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "base/record.h"

namespace oz {

inline constexpr int MAX_DOCS = 200;
inline constexpr int MAX_TURNS = 40;
inline constexpr int MAX_LANGUAGES = 4;
inline constexpr int MAX_TRANSLATED = 2000;
inline constexpr int MAX_NOTES = 20000;
inline constexpr int MAX_BOOKMARK = 99999;

// The key of a file: SHA-256 of its bytes as 64 lower-case hex digits, read a mebibyte at
// a time. Throws std::system_error when the file can't be read.
std::string fingerprint(const std::filesystem::path& file);

// One store per folder. Every read-change-write cycle holds the store's lock, so writers on
// several threads never lose each other's changes; every write goes through a temporary file
// and a rename, so a reader never sees half a file. An empty key means "no key": reads give
// the empty answer and writes do nothing. A key that is not lower-case hex is refused with
// ValueError("bad document key") by writes and reads as empty.
class DocMemory {
 public:
  explicit DocMemory(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }

  // The record; {} when there is none or it can't be read.
  Record load(const std::string& key) const;
  // Merges the fields (an object) into the record, stamps `seen`, writes, prunes; the new record.
  Record update(const std::string& key, const Record& fields);

  // The Ask turns, oldest first; an empty list deletes them.
  Record load_chat(const std::string& key) const;
  void save_chat(const std::string& key, const Record& turns);
  void forget_chat(const std::string& key);

  // One language's translated pages: page index to {"h", "t"}.
  std::map<int, Record> load_translations(const std::string& key, const std::string& language) const;
  void save_translation(const std::string& key, const std::string& language, int page, const std::string& h,
                        const std::string& translation);
  void forget_translations(const std::string& key);

  // Carries one document's memory over to another key (a saved copy).
  void copy(const std::string& from, const std::string& to);

 private:
  std::filesystem::path file(const std::string& key, const char* suffix) const;
  Record update_locked(const std::string& key, const Record& fields);
  void save_chat_locked(const std::string& key, const Record& turns);
  void write(const std::filesystem::path& target, const Record& record);
  void prune();

  std::filesystem::path folder_;
  std::mutex mu_;
};

}  // namespace oz
