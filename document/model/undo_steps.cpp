/*
 * Keeps a list of document states in memory and, once given a folder, moves the bytes of older
 * ones into files there when they exceed a budget. Pushing a state or setting the folder triggers
 * the spill; reading or taking the newest loads its bytes back first. Dropping an entry deletes
 * its file too.
 */
#include "document/model/undo_steps.h"

#include <sys/stat.h>

#include <exception>
#include <system_error>

#include "document/mupdf/freed_memory.h"
#include "base/files.h"

namespace oz {

namespace fs = std::filesystem;

UndoSteps::~UndoSteps() { clear(); }

void UndoSteps::spill_to(fs::path folder, std::string prefix, size_t memory_budget) {
  folder_ = std::move(folder);
  prefix_ = std::move(prefix);
  budget_ = memory_budget;
  spill_older();
}

// The list must not be empty. A step read back keeps its file, so a later spill can drop the bytes
// without writing them again.
const std::string& UndoSteps::back() const {
  const Entry& newest = entries_.back();
  load(newest);
  return newest.bytes;
}

void UndoSteps::push_back(DocState state) {
  Entry entry;
  // Taken before the bytes are moved out; it still tells the length once they are only on disk.
  entry.size = state.bytes.size();
  entry.base = std::move(state.base);
  entry.sizes = std::move(state.sizes);
  entry.bytes = std::move(state.bytes);
  entries_.push_back(std::move(entry));
  spill_older();
}

DocState UndoSteps::take_back() {
  Entry& newest = entries_.back();
  load(newest);
  // Bytes must be loaded and moved out before forget deletes the file.
  DocState state{std::move(newest.base), std::move(newest.bytes), std::move(newest.sizes)};
  forget(newest);
  entries_.pop_back();
  return state;
}

void UndoSteps::pop_front() {
  forget(entries_.front());
  entries_.pop_front();
}

void UndoSteps::clear() {
  for (Entry& entry : entries_) forget(entry);
  entries_.clear();
}

size_t UndoSteps::memory_bytes() const {
  size_t total = 0;
  for (const Entry& entry : entries_) total += entry.bytes.size();
  return total;
}

size_t UndoSteps::file_bytes() const {
  size_t total = 0;
  for (const Entry& entry : entries_)
    if (entry.file) total += entry.size;
  return total;
}

// Newest first: the newest entry always stays, the others while they fit the budget.
void UndoSteps::spill_older() {
  if (!folder_ || entries_.size() < 2) return;
  bool freed = false;
  size_t held = entries_.back().bytes.size();
  for (size_t k = entries_.size() - 1; k-- > 0;) {
    Entry& entry = entries_[k];
    if (entry.bytes.empty()) continue;
    // With a budget of 100 and sizes 60, 30, 20, 5 from the newest, 60 and 30 stay, 20 would make
    // 110 and goes out, 5 still fits at 95.
    if (held + entry.bytes.size() <= budget_) {
      held += entry.bytes.size();
      continue;
    }
    if (!entry.file && !write_out(entry)) break;
    // Swapping releases the buffer, which clear() could keep allocated.
    std::string().swap(entry.bytes);
    freed = true;
  }
  if (freed) give_back_freed_memory();
}

bool UndoSteps::write_out(Entry& entry) {
  fs::path file = *folder_ / (prefix_ + "-" + std::to_string(next_file_++) + ".pdf");
  try {
    // The folder holds documents and their changes, passwords lifted: for the owner's eyes only.
    std::error_code ec;
    // True only when the folder was newly created, so an existing one keeps its mode.
    if (fs::create_directories(*folder_, ec)) ::chmod(folder_->c_str(), 0700);
    write_file(file, entry.bytes, 0600);
  } catch (const std::exception&) {
    return false;  // disk full or folder gone: memory it is
  }
  entry.file = file;
  return true;
}

void UndoSteps::load(const Entry& entry) const {
  if (entry.file && entry.bytes.empty() && entry.size > 0) entry.bytes = read_file(*entry.file);
}

void UndoSteps::forget(Entry& entry) {
  if (!entry.file) return;
  std::error_code ec;
  fs::remove(*entry.file, ec);
  entry.file.reset();
}

}  // namespace oz
