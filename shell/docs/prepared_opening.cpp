/*
 * Reads one PDF on a background thread and gives its model and key away at most once each. The
 * task started by the constructor stamps the file, opens it, works out the key and stamps it
 * again. take_model and take_key wait for that task under the mutex, then compare its stamp with
 * the file as it is now.
 */
#include "shell/docs/prepared_opening.h"

#include <sys/stat.h>

#include "document/model/pdf_model.h"
#include "document/stores/docmemory.h"

namespace oz {

namespace fs = std::filesystem;

std::optional<PreparedOpening::Stamp> file_stamp(const fs::path& file) {
  std::error_code ec;
  // Resolving links first gives the same stamp whichever link the file is reached by.
  fs::path real = fs::canonical(file, ec);
  struct stat info {};
  if (ec || ::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return PreparedOpening::Stamp{real.string(),
                                static_cast<unsigned long long>(info.st_dev),
                                static_cast<unsigned long long>(info.st_ino),
                                static_cast<unsigned long long>(info.st_size),
                                info.st_ctim.tv_sec,
                                info.st_ctim.tv_nsec,
                                info.st_mtim.tv_sec,
                                info.st_mtim.tv_nsec};
}

PreparedOpening::PreparedOpening(const fs::path& file) {
  reading_ = std::async(std::launch::async, [file] {
    Read read;
    std::optional<Stamp> before = file_stamp(file);
    if (!before) return read;
    // A file that fails to open is left to the page's own open, which reports it.
    try {
      read.model = std::make_shared<PdfModel>(file);
      // A protected document gets no key.
      if (!read.model->needs_password()) read.key = fingerprint(file);
    } catch (...) {
      return Read{};
    }
    // A change during the reading makes the two stamps differ; the result then carries no stamp,
    // and same_file turns it down.
    if (file_stamp(file) == before) read.stamp = before;
    return read;
  });
}

PreparedOpening::~PreparedOpening() {
  if (reading_.valid()) reading_.wait();
}

bool PreparedOpening::same_file(const fs::path& file) {
  // get() may be called once and leaves the future invalid, so the result moves to read_ and later
  // calls skip this.
  if (reading_.valid()) read_ = reading_.get();
  return read_ && read_->stamp && file_stamp(file) == read_->stamp;
}

std::shared_ptr<PdfModel> PreparedOpening::take_model(const fs::path& file) {
  std::lock_guard held(mu_);
  // Compared before the model is taken out, because the model leaves read_ even when the file
  // doesn't match. take_key differs: a mismatch leaves the key in place.
  bool same = same_file(file);
  // Only the first opening may have it: held any longer, it would only take memory.
  std::shared_ptr<PdfModel> model = read_ ? std::exchange(read_->model, nullptr) : nullptr;
  return same ? model : nullptr;
}

std::optional<std::string> PreparedOpening::take_key(const fs::path& file) {
  std::lock_guard held(mu_);
  if (!same_file(file)) return std::nullopt;
  return std::exchange(read_->key, std::nullopt);
}

}  // namespace oz
