/*
 * Keeps each document's PDF and its JSON record side by side, both named by the key, so the pair
 * is found again without an index. Reading the PDF goes through the record's check first, so a
 * copy with a missing, unreadable or expired record is not handed out. Each keeping ends with a
 * prune of the whole folder.
 */
#include "document/stores/kept_marks.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/errors.h"
#include "base/files.h"
#include "document/stores/wall_clock.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr double DAY = 86400;

// The key becomes a file name, so a separator or dot in it must be refused. An empty key would
// pass here; the public methods return before asking for its path.
void check_key(const std::string& key) {
  bool hex = std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (key.size() > 128 || !hex) throw ValueError("bad document key");
}

}  // namespace

fs::path KeptMarks::file(const std::string& key, const char* ext) const {
  check_key(key);
  return folder_ / (key + ext);
}

void KeptMarks::keep(const std::string& key, const std::string& pdf, const std::string& name) {
  if (key.empty() || pdf.empty()) return;
  fs::path pdf_file = file(key, ".pdf");
  fs::create_directories(folder_);
  // The PDF first: a record never points at a copy that isn't there yet.
  write_file_atomic(pdf_file, pdf);
  Record record{{"name", name}, {"time", now_seconds()}};
  write_file_atomic(file(key, ".json"), dump_file_json(record));
  prune();
}

std::optional<Record> KeptMarks::info(const std::string& key) const {
  if (key.empty()) return std::nullopt;
  std::error_code ec;
  // The path is built outside the try, so a malformed key throws here instead of answering none.
  if (!fs::is_regular_file(file(key, ".pdf"), ec)) return std::nullopt;
  try {
    Record record = Record::parse(read_file(file(key, ".json")));
    double time = record.at("time").get<double>();
    if (now_seconds() - time > MAX_DAYS * DAY) return std::nullopt;
    return Record{{"name", record.at("name").get<std::string>()}, {"time", time}};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> KeptMarks::data(const std::string& key) const {
  if (!info(key)) return std::nullopt;
  try {
    return read_file(file(key, ".pdf"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void KeptMarks::forget(const std::string& key) {
  if (key.empty()) return;
  std::error_code ec;
  fs::remove(file(key, ".pdf"), ec);
  fs::remove(file(key, ".json"), ec);
}

// Only the 20 most recently kept documents stay, none older than 30 days.
void KeptMarks::prune() {
  // Age and rank come from the record's file time, while info() goes by the time stored inside the
  // record.
  auto kept = newest_first(folder_, [](const fs::path& p) { return p.extension() == ".json"; });
  if (!kept) return;  // a folder that can't be listed is left alone
  auto too_old = fs::file_time_type::clock::now() - std::chrono::hours(24 * MAX_DAYS);
  for (size_t i = 0; i < kept->size(); ++i) {
    const DatedFile& json = (*kept)[i];
    if (i < MAX_KEPT && json.when >= too_old) continue;
    std::error_code ec;
    // A copy, because replace_extension changes the path in place.
    fs::path pdf = json.path;
    fs::remove(json.path, ec);
    fs::remove(pdf.replace_extension(".pdf"), ec);
  }
}

}  // namespace oz
