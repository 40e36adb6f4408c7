#include "tools/pdf/background_saves.h"

#include <set>
#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "document/qpdf/compact_pdf.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// One besides the caller: the allocator has two arenas (tune_allocator), and further saving
// threads spent most of their time waiting on the arenas' locks.
constexpr int kSaveThreads = 1;

fs::path temporary(const fs::path& target) {
  fs::path temp = target;
  temp += ".tmp";
  return temp;
}

// A few pages copied into a new file: qpdf counted the page tree it wrote, so the result is
// not read back again as a file of unknown making would be.
std::string counted_pages_pdf(const std::string& pdf, int expected_pages) {
  CompactPdf compact = compact_pdf(pdf);
  if (expected_pages <= 0 || compact.pages != expected_pages)
    throw FileDataError("the result holds " + std::to_string(compact.pages) + " pages, not " +
                        std::to_string(expected_pages));
  return std::move(compact.bytes);
}

}  // namespace

BackgroundSaves::BackgroundSaves()
    : state_(std::make_shared<State>()), pool_(kSaveThreads) {}

BackgroundSaves::~BackgroundSaves() {
  std::unique_lock lock(state_->mu);
  wait_until(lock, 0);
  remove_unnamed();
}

void BackgroundSaves::wait_until(std::unique_lock<std::mutex>& lock, int most_pending) {
  state_->changed.wait(lock, [&] { return state_->pending <= most_pending; });
}

// Called with the lock held and nothing pending.
void BackgroundSaves::remove_unnamed() {
  std::error_code ignored;
  for (const fs::path& target : state_->written) fs::remove(temporary(target), ignored);
  state_->written.clear();
}

void BackgroundSaves::save(const fs::path& target, std::string written, int expected_pages) {
  bool queued;
  {
    std::unique_lock lock(state_->mu);
    if (state_->failure) return;  // finish reports it; nothing more is written
    queued = state_->pending < 2 * kSaveThreads;
    ++state_->pending;
  }
  if (!queued) {
    // The saving thread is behind: the caller saves this one itself rather than wait.
    save_now(*state_, target, written, expected_pages);
    return;
  }
  pool_.submit([state = state_, target, written = std::move(written), expected_pages] {
    save_now(*state, target, written, expected_pages);
  });
}

void BackgroundSaves::save_now(State& state, const fs::path& target, const std::string& written,
                               int expected_pages) {
  std::exception_ptr failure;
  try {
    write_file(temporary(target), counted_pages_pdf(written, expected_pages));
  } catch (...) {
    failure = std::current_exception();
  }
  std::lock_guard lock(state.mu);
  if (failure && !state.failure) state.failure = failure;
  if (!failure) state.written.push_back(target);
  --state.pending;
  state.changed.notify_all();
}

void BackgroundSaves::finish() {
  std::unique_lock lock(state_->mu);
  wait_until(lock, 0);
  if (state_->failure) {
    remove_unnamed();
    std::rethrow_exception(state_->failure);
  }
  if (state_->written.empty()) return;
  // One flush for every file: a flush each was most of the time of a split into many pages.
  std::set<fs::path> folders;
  for (const fs::path& target : state_->written) folders.insert(target.has_parent_path() ? target.parent_path() : fs::path("."));
  for (const fs::path& folder : folders) sync_file_system(folder);
  for (const fs::path& target : state_->written) fs::rename(temporary(target), target);
  state_->written.clear();
}

}  // namespace oz
