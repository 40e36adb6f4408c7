// The translation tables of the whole run, shared by every tab and job: translations by page
// text, notes by document and language, jobs by id, and numbers for documents without a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace oz {
class PdfModel;
}

namespace oz::translate {

class TranslateJob;

class TranslateTables {
 public:
  // The translation of the page while its text is this one.
  std::optional<std::string> translation(const std::string& doc, const std::string& language, int index,
                                         const std::string& text) const;
  void put(const std::string& doc, const std::string& language, int index, const std::string& text,
           const std::string& translation);
  // Only when there is none yet: a translation of this run wins over a kept one.
  void put_kept(const std::string& doc, const std::string& language, int index, const std::string& text,
                const std::string& translation);

  std::optional<std::string> notes(const std::string& doc, const std::string& language) const;
  void put_notes(const std::string& doc, const std::string& language, const std::string& notes);

  void add_job(const std::string& id, std::shared_ptr<TranslateJob> job);
  std::shared_ptr<TranslateJob> job(const std::string& id) const;
  // Cancels every job and waits for them to end, at most `limit`.
  void stop_all(std::chrono::milliseconds limit) const;

  // A number for the model, the same for as long as the run lasts and never given to another.
  uint64_t model_number(const std::shared_ptr<PdfModel>& model);

 private:
  using PageKey = std::tuple<std::string, std::string, int, std::string>;  // text as its hash
  static PageKey page_key(const std::string& doc, const std::string& language, int index, const std::string& text);

  mutable std::mutex mutex_;
  std::map<PageKey, std::string> pages_;
  std::map<std::pair<std::string, std::string>, std::string> notes_;
  std::map<std::string, std::shared_ptr<TranslateJob>> jobs_;
  // Held weakly: a closed model's control block stays, so its number is never reused.
  std::map<std::weak_ptr<PdfModel>, uint64_t, std::owner_less<std::weak_ptr<PdfModel>>> models_;
  uint64_t next_model_ = 1;
};

}  // namespace oz::translate
