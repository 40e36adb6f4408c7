/*
 * Stores one reading position in the settings together with the file's size and modification time,
 * and offers it again only while both still fit. Writing replaces the previous record, so the
 * latest document wins. Reading checks the type of the fields it uses, since the settings may hold
 * something else under the key.
 */
#include "shell/memory/carry_on.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <system_error>

#include "shell/startup/settings.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr const char* CARRY_ON_KEY = "carry_on";
constexpr double MTIME_SLACK = 1.0;

struct FileStamp {
  int64_t size;
  double mtime;
};

std::optional<FileStamp> stamp_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{int64_t(st.st_size), double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9};
}

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void write_carry_on(const fs::path& source, const Record& memory, int pages) {
  auto stamp = stamp_of(source);
  if (!stamp) return;
  // A memory without a whole-number page gives 0. The record is still written and replaces the
  // older one, but carry_on_card() refuses pages below 1, so no card is shown.
  int64_t page = memory.contains("page") && memory["page"].is_number_integer() ? memory["page"].get<int64_t>() : 0;
  Record record{{"path", source.string()},  {"name", source.filename().string()},
                {"page", page},             {"pages", pages},
                {"size", stamp->size},      {"mtime", stamp->mtime},
                {"when", now_seconds()}};
  try {
    update_settings([&](Record& s) { s[CARRY_ON_KEY] = record; });
  } catch (const std::system_error&) {
    // Logged by the writer; the page is remembered in the document memory all the same.
  }
}

Record carry_on_card() {
  Record settings = load_settings();
  if (!settings.contains(CARRY_ON_KEY)) return nullptr;
  const Record& r = settings[CARRY_ON_KEY];
  if (!r.is_object() || !r.contains("path") || !r["path"].is_string()) return nullptr;
  if (!r.contains("page") || !r["page"].is_number_integer() || r["page"].get<int64_t>() < 1) return nullptr;
  if (!r.contains("size") || !r["size"].is_number_integer() || !r.contains("mtime") || !r["mtime"].is_number())
    return nullptr;
  fs::path file(r["path"].get<std::string>());
  auto stamp = stamp_of(file);
  // The size must match exactly; a file that can't be read gets no card either, as it couldn't be
  // opened from it.
  if (!stamp || ::access(file.c_str(), R_OK) != 0 || stamp->size != r["size"].get<int64_t>()) return nullptr;
  if (std::fabs(stamp->mtime - r["mtime"].get<double>()) > MTIME_SLACK) return nullptr;
  return Record{{"path", r["path"]},
                {"name", r.contains("name") && r["name"].is_string() ? r["name"] : Record(file.filename().string())},
                {"page", r["page"]},
                {"pages", r.contains("pages") && r["pages"].is_number_integer() ? r["pages"] : Record(0)}};
}

void forget_carry_on() {
  update_settings([](Record& s) { s.erase(CARRY_ON_KEY); });
}

}  // namespace oz
