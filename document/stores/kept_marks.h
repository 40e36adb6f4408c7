// Unsaved changes kept in the data folder: per document key the whole PDF and a small
// record of its name and when it was kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/record.h"

namespace oz {

class KeptMarks {
 public:
  static constexpr int MAX_DAYS = 30;
  static constexpr size_t MAX_KEPT = 20;

  // `folder` is the "kept" folder of the data folder; it is made on the first keeping.
  explicit KeptMarks(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Keys are 1 to 128 characters of 0-9 and a-f; anything else is refused ("bad document key").
  // An empty key does nothing (or answers none).
  void keep(const std::string& key, const std::string& pdf, const std::string& name);
  // {"name", "time"} of what is kept, or none when nothing usable is kept.
  std::optional<Record> info(const std::string& key) const;
  std::optional<std::string> data(const std::string& key) const;
  void forget(const std::string& key);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path file(const std::string& key, const char* ext) const;
  void prune();

  std::filesystem::path folder_;
};

}  // namespace oz
