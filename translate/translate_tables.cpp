/*
 * Keeps translations, notes and jobs in maps behind one mutex, so tabs and job threads can read
 * and write them at once. Lookups hand back copies or shared pointers, which stay valid after the
 * lock is released. A page is found by document, language, index and the hash of its text, so a
 * page whose text changed misses its old entry.
 */
#include "translate/translate_tables.h"

#include <thread>
#include <vector>

#include "translate/fingerprints.h"
#include "translate/translate_job.h"

namespace oz::translate {

TranslateTables::PageKey TranslateTables::page_key(const std::string& doc, const std::string& language, int index,
                                                   const std::string& text) {
  return {doc, language, index, page_hash(text)};
}

std::optional<std::string> TranslateTables::translation(const std::string& doc, const std::string& language,
                                                        int index, const std::string& text) const {
  // The key is built before locking, so hashing a long page doesn't hold up other threads.
  PageKey key = page_key(doc, language, index, text);
  std::lock_guard guard(mutex_);
  auto found = pages_.find(key);
  if (found == pages_.end()) return std::nullopt;
  return found->second;
}

void TranslateTables::put(const std::string& doc, const std::string& language, int index, const std::string& text,
                          const std::string& translation) {
  PageKey key = page_key(doc, language, index, text);
  std::lock_guard guard(mutex_);
  pages_[std::move(key)] = translation;
}

void TranslateTables::put_kept(const std::string& doc, const std::string& language, int index,
                               const std::string& text, const std::string& translation) {
  PageKey key = page_key(doc, language, index, text);
  std::lock_guard guard(mutex_);
  // emplace leaves an existing entry alone, whereas put overwrites it.
  pages_.emplace(std::move(key), translation);
}

std::optional<std::string> TranslateTables::notes(const std::string& doc, const std::string& language) const {
  std::lock_guard guard(mutex_);
  auto found = notes_.find({doc, language});
  if (found == notes_.end()) return std::nullopt;
  return found->second;
}

void TranslateTables::put_notes(const std::string& doc, const std::string& language, const std::string& notes) {
  std::lock_guard guard(mutex_);
  notes_[{doc, language}] = notes;
}

void TranslateTables::add_job(const std::string& id, std::shared_ptr<TranslateJob> job) {
  std::lock_guard guard(mutex_);
  jobs_[id] = std::move(job);
}

std::shared_ptr<TranslateJob> TranslateTables::job(const std::string& id) const {
  std::lock_guard guard(mutex_);
  auto found = jobs_.find(id);
  return found == jobs_.end() ? nullptr : found->second;
}

// The jobs are copied out first, so the mutex isn't held during the wait and jobs can still store
// results while they wind down. All are cancelled before any is waited for, and they share one
// deadline: three jobs with a limit of 500 ms take about 500 ms in total, not 1500.
void TranslateTables::stop_all(std::chrono::milliseconds limit) const {
  std::vector<std::shared_ptr<TranslateJob>> all;
  {
    std::lock_guard guard(mutex_);
    for (const auto& [id, job] : jobs_) all.push_back(job);
  }
  for (const auto& job : all) job->cancel = true;
  auto until = std::chrono::steady_clock::now() + limit;
  for (const auto& job : all)
    while (!job->finished() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

uint64_t TranslateTables::model_number(const std::shared_ptr<PdfModel>& model) {
  std::lock_guard guard(mutex_);
  // For a known model emplace returns the old entry and the counter stays put; new ones get 1, 2,
  // 3 and so on.
  auto [at, added] = models_.emplace(model, next_model_);
  if (added) ++next_model_;
  return at->second;
}

}  // namespace oz::translate
