// One list of undo (or redo) entries, oldest first. An entry is a document as it was: the
// bytes a document was opened from (held once in memory, shared by the entries made on them)
// followed by an update of what changed since, or a whole serialised document on its own.
// The newest entry always stays in memory, and so do the next ones while together they fit
// a budget; older ones move to owner-only files in a folder of the list's own, removed with
// the list. Without a folder everything stays in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oz {

// A page as shown, in points (rotation applied).
struct ShownSize {
  double w, h;
  int rot;
};

// A document as `*base` with `bytes` appended, or `bytes` alone without a base; with its
// pages' shown sizes, which a long file opened anew would have to read every page for.
struct DocState {
  std::shared_ptr<const std::string> base;
  std::string bytes;
  std::shared_ptr<const std::vector<ShownSize>> sizes;

  std::string whole() const { return base ? *base + bytes : bytes; }
};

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
  // The newest entry's own bytes (read back into memory when they were moved out), and the
  // bytes they follow (none for a whole document).
  const std::string& back() const;
  const std::shared_ptr<const std::string>& back_base() const { return entries_.back().base; }
  DocState back_state() const { return {back_base(), back(), entries_.back().sizes}; }
  void push_back(DocState state);
  // Removes the newest entry and answers it.
  DocState take_back();
  void pop_front();
  void clear();

  // Own bytes of entries held in memory, and in files (the shared bytes they follow not counted).
  size_t memory_bytes() const;
  size_t file_bytes() const;

 private:
  struct Entry {
    std::shared_ptr<const std::string> base;
    std::shared_ptr<const std::vector<ShownSize>> sizes;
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
