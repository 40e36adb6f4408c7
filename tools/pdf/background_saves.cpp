#include "tools/pdf/background_saves.h"

#include <algorithm>
#include <thread>

#include "base/files.h"
#include "tools/pdf/tool_pdf.h"

namespace oz {

namespace {

int save_threads() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

}  // namespace

BackgroundSaves::BackgroundSaves()
    : threads_(save_threads()), state_(std::make_shared<State>()), pool_(threads_) {}

BackgroundSaves::~BackgroundSaves() {
  std::unique_lock lock(state_->mu);
  wait_until(lock, 0);
}

void BackgroundSaves::wait_until(std::unique_lock<std::mutex>& lock, int most_pending) {
  state_->changed.wait(lock, [&] { return state_->pending <= most_pending; });
}

void BackgroundSaves::save(const std::filesystem::path& target, std::string written, int expected_pages) {
  {
    std::unique_lock lock(state_->mu);
    wait_until(lock, 2 * threads_);
    if (state_->failure) return;  // finish reports it; nothing more is written
    ++state_->pending;
  }
  pool_.submit([state = state_, target, written = std::move(written), expected_pages] {
    std::exception_ptr failure;
    try {
      write_file_atomic(target, compacted_pdf(written, expected_pages));
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(state->mu);
    if (failure && !state->failure) state->failure = failure;
    --state->pending;
    state->changed.notify_all();
  });
}

void BackgroundSaves::finish() {
  std::unique_lock lock(state_->mu);
  wait_until(lock, 0);
  if (state_->failure) std::rethrow_exception(state_->failure);
}

}  // namespace oz
