// Finishing many small PDFs at once: qpdf's rewrite, its page count and the file write of
// each run on a saving thread while the caller builds the next one, and on the caller's
// thread when the saving thread is behind. Each file is written under a temporary name;
// finish flushes them all to disk at once and only then gives them their names, so no name
// ever holds a half-written file.
#pragma once

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/worker_pool.h"

namespace oz {

class BackgroundSaves {
 public:
  BackgroundSaves();
  // Waits for the saves still running; files not yet named are removed.
  ~BackgroundSaves();
  BackgroundSaves(const BackgroundSaves&) = delete;
  BackgroundSaves& operator=(const BackgroundSaves&) = delete;

  // Written PDF bytes (write_pdf_bytes) to give object streams and place at `target` once
  // qpdf counts `expected_pages` in them. Saves it before returning when a few are queued
  // already, so memory stays bounded.
  void save(const std::filesystem::path& target, std::string written, int expected_pages);

  // Waits for every save, flushes them and names them; rethrows the first failure, and then
  // names none.
  void finish();

 private:
  struct State {
    std::mutex mu;
    std::condition_variable changed;
    int pending = 0;
    std::exception_ptr failure;
    std::vector<std::filesystem::path> written;  // targets whose temporary file is complete
  };
  void wait_until(std::unique_lock<std::mutex>& lock, int most_pending);
  static void save_now(State& state, const std::filesystem::path& target, const std::string& written,
                       int expected_pages);
  void remove_unnamed();

  std::shared_ptr<State> state_;
  platform::WorkerPool pool_;
};

}  // namespace oz
