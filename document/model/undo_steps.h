// One list of undo (or redo) entries, each a whole serialised document, oldest first.
// The newest entry always stays in memory, and so do the next ones while together they fit
// a budget; older ones move to owner-only files in a folder of the list's own, removed with
// the list. Without a folder everything stays in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

namespace oz {

class UndoSteps {
 public:
  static constexpr size_t kMemoryBudget = size_t(32) << 20;

  UndoSteps() = default;
  ~UndoSteps();
  UndoSteps(const UndoSteps&) = delete;
  UndoSteps& operator=(const UndoSteps&) = delete;

  // Entries past the budget go to files named "<prefix>-<n>.pdf" in `folder` (made
  // owner-only when first needed). A file that can't be written leaves its entry in memory.
  void spill_to(std::filesystem::path folder, std::string prefix, size_t memory_budget = kMemoryBudget);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The newest entry (read back into memory when it was moved out).
  const std::string& back() const;
  void push_back(std::string bytes);
  // Removes the newest entry and answers it.
  std::string take_back();
  void pop_front();
  void clear();

  // Bytes of entries held in memory, and in files.
  size_t memory_bytes() const;
  size_t file_bytes() const;

 private:
  struct Entry {
    mutable std::string bytes;  // empty while in its file
    std::optional<std::filesystem::path> file;
    size_t size = 0;
  };
  void spill_older();
  bool write_out(Entry& entry);
  void load(const Entry& entry) const;
  void forget(Entry& entry);

  std::deque<Entry> entries_;
  std::optional<std::filesystem::path> folder_;
  std::string prefix_;
  size_t budget_ = kMemoryBudget;
  uint64_t next_file_ = 0;
};

}  // namespace oz
