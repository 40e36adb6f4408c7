/*
 * Remembers reading state, chat turns and translations for each document in JSON files named by a
 * key, which fingerprint derives from the file's content. Public writers check the key and take
 * the mutex, then work through the _locked methods, which expect it to be held. Saving a chat or a
 * translation ends in update_locked, which stamps the main file as seen and prunes the oldest
 * documents along with their side files. Readers take no lock and treat a missing or damaged file
 * as empty.
 */
#include "document/stores/docmemory.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <vector>

#include "base/errors.h"
#include "base/files.h"
#include "document/stores/wall_clock.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr size_t CHUNK = 1 << 20;
// The fields update accepts and copy carries over; other names are ignored. A name added here also
// needs a branch in has_type, or it will be accepted as a boolean.
constexpr const char* FIELDS[] = {"page", "zoom", "fit", "bookmarks", "spread", "notes"};

// Keys become file names, so allowing lowercase hex alone keeps dots and slashes out of the path.
// Uppercase digits are refused.
bool is_key(const std::string& key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

void need_key(const std::string& key) {
  if (!is_key(key)) throw ValueError("bad document key");
}

// Parsing is told not to throw and returns a discarded value on bad JSON; the catch is for a file
// that can't be read. Both end as an empty object, so callers can test for members straight away.
Record read_json_object(const fs::path& file) {
  try {
    Record parsed = Record::parse(read_file(file), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) return parsed;
  } catch (const std::exception&) {
  }
  return Record::object();
}

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

bool is_field(const std::string& name) {
  return std::any_of(std::begin(FIELDS), std::end(FIELDS), [&](const char* f) { return name == f; });
}

bool has_type(const std::string& name, const Record& value) {
  if (name == "page") return value.is_number_integer();
  if (name == "zoom") return value.is_number();
  if (name == "fit" || name == "notes") return value.is_string();
  if (name == "bookmarks") return value.is_array();
  return value.is_boolean();  // spread
}

// Gives a sorted list without duplicates: [5, 2, 5, -1, "x"] becomes [2, 5]. Bad entries are
// dropped one by one, not the whole list.
Record clean_bookmarks(const Record& list) {
  std::vector<int64_t> pages;
  for (const Record& p : list) {
    if (!p.is_number_integer()) continue;
    int64_t n = p.get<int64_t>();
    if (n >= 0 && n <= MAX_BOOKMARK) pages.push_back(n);
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return Record(pages);
}

// Code points of UTF-8 text: the notes limit counts characters, not bytes.
size_t cut_at_characters(const std::string& text, size_t characters) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) belong to the character before them, so the cut can't split
    // one: "aéb" cut at 2 characters gives 3 bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == characters) return i;
    ++count;
  }
  return text.size();
}

bool is_space_code_point(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Empty text counts as only spaces, so empty notes are erased and an empty translation isn't
// stored.
bool only_spaces(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, and the mask keeps its payload bits: E3 80 80 has length 3
    // and decodes to 0x3000, the ideographic space.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_space_code_point(c)) return false;
    i += len;
  }
  return true;
}

// A main memory file: hex digits followed by ".json".
bool is_main_file(const fs::path& name) {
  std::string text = name.string();
  const std::string suffix = ".json";
  if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  // For "ab.ask.json" the part tested is "ab.ask", which isn't hex, so chat and translation files
  // don't count as documents.
  return is_key(text.substr(0, text.size() - suffix.size()));
}

// An entry without a numeric time counts as 0, so it sorts as the oldest and is the first to be
// dropped.
double at_of(const Record& language) {
  if (language.is_object() && language.contains("at") && language["at"].is_number()) return language["at"].get<double>();
  return 0;
}

bool is_text_pair(const Record& entry) {
  return entry.is_object() && entry.contains("h") && entry["h"].is_string() && entry.contains("t") &&
         entry["t"].is_string();
}

}  // namespace

// The SHA-256 of the content as 64 lowercase hex digits, a form is_key accepts. It depends on the
// bytes alone, so a renamed or moved file keeps its memory, while an edited one gets a new key.
std::string fingerprint(const fs::path& file) {
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  } in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) throw std::system_error(errno, std::generic_category(), file.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("sha256 unavailable");
  std::vector<char> chunk(CHUNK);
  for (;;) {
    ssize_t n = ::read(in.fd, chunk.data(), chunk.size());
    // A signal can interrupt the read before any data arrives; that is no error, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), file.string());
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), chunk.data(), size_t(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0xAF becomes "af".
    key.push_back(hex[digest[i] >> 4]);
    key.push_back(hex[digest[i] & 15]);
  }
  return key;
}

fs::path DocMemory::file(const std::string& key, const char* suffix) const { return folder_ / (key + suffix); }

void DocMemory::write(const fs::path& target, const Record& record) {
  fs::create_directories(folder_);
  write_file_atomic(target, dump_file_json(record));
}

Record DocMemory::load(const std::string& key) const {
  if (!is_key(key)) return Record::object();
  return read_json_object(file(key, ".json"));
}

// An empty key means there is nothing to remember and is ignored; a malformed one throws
// ValueError.
Record DocMemory::update(const std::string& key, const Record& fields) {
  if (key.empty()) return Record::object();
  need_key(key);
  std::lock_guard guard(mu_);
  return update_locked(key, fields);
}

// The caller holds mu_. Fields are merged into the stored record, so those not named stay as they
// are; with no fields at all it just renews the time and the file.
Record DocMemory::update_locked(const std::string& key, const Record& fields) {
  Record record = load(key);
  if (fields.is_object()) {
    for (const auto& [name, value] : fields.items()) {
      if (!is_field(name)) continue;
      if (value.is_null()) {
        // A null fit is kept as a value of its own, while null for another field removes it.
        if (name == "fit") record[name] = nullptr;
        else record.erase(name);
        continue;
      }
      // A value of the wrong type leaves the stored one untouched.
      if (!has_type(name, value)) continue;
      if (name == "bookmarks") {
        record[name] = clean_bookmarks(value);
      } else if (name == "notes") {
        std::string notes = value.get<std::string>();
        notes.resize(cut_at_characters(notes, MAX_NOTES));
        // The test runs on the shortened notes, so text whose kept part is blank is erased too.
        if (only_spaces(notes)) record.erase(name);
        else record[name] = notes;
      } else {
        record[name] = value;
      }
    }
  }
  record["seen"] = now_seconds();
  write(file(key, ".json"), record);
  // Pruning comes after the write, so a new document is already in the list being counted.
  prune();
  return record;
}

void DocMemory::prune() {
  auto mains = newest_first(folder_, [](const fs::path& p) { return is_main_file(p.filename()); });
  if (!mains || mains->size() <= size_t(MAX_DOCS)) return;  // a folder that can't be listed is left alone
  // The list runs from newest to oldest, so everything from index MAX_DOCS on goes. The two side
  // files go with the main one, since pruning looks for main files and wouldn't find them later.
  for (size_t i = MAX_DOCS; i < mains->size(); ++i)
    for (const char* suffix : {".json", ".ask.json", ".translate.json"})
      remove_quietly(file((*mains)[i].path.stem().string(), suffix));
}

Record DocMemory::load_chat(const std::string& key) const {
  Record turns = Record::array();
  if (!is_key(key)) return turns;
  Record stored = read_json_object(file(key, ".ask.json"));
  if (!stored.contains("turns") || !stored["turns"].is_array()) return turns;
  // Turns lacking a text prompt or answer are left out, so callers can read both without checking.
  for (const Record& turn : stored["turns"])
    if (turn.is_object() && turn.contains("prompt") && turn["prompt"].is_string() && turn.contains("answer") &&
        turn["answer"].is_string())
      turns.push_back(turn);
  return turns;
}

void DocMemory::save_chat(const std::string& key, const Record& turns) {
  if (key.empty()) return;
  need_key(key);
  std::lock_guard guard(mu_);
  save_chat_locked(key, turns);
}

void DocMemory::save_chat_locked(const std::string& key, const Record& turns) {
  // Saving no turns deletes the chat file and leaves the seen time alone.
  if (!turns.is_array() || turns.empty()) {
    remove_quietly(file(key, ".ask.json"));
    return;
  }
  Record kept = Record::array();
  // The latest turns are kept: with 3 more than MAX_TURNS, first is 3 and the oldest three are
  // dropped.
  size_t first = turns.size() > size_t(MAX_TURNS) ? turns.size() - MAX_TURNS : 0;
  for (size_t i = first; i < turns.size(); ++i) kept.push_back(turns[i]);
  write(file(key, ".ask.json"), Record{{"turns", kept}});
  update_locked(key, Record::object());  // in use: not to be pruned
}

void DocMemory::forget_chat(const std::string& key) {
  if (!is_key(key)) return;
  std::lock_guard guard(mu_);
  remove_quietly(file(key, ".ask.json"));
}

std::map<int, Record> DocMemory::load_translations(const std::string& key, const std::string& language) const {
  std::map<int, Record> pages;
  if (!is_key(key)) return pages;
  Record stored = read_json_object(file(key, ".translate.json"));
  if (!stored.contains("languages") || !stored["languages"].is_object()) return pages;
  const Record& languages = stored["languages"];
  if (!languages.contains(language) || !languages[language].is_object()) return pages;
  const Record& entry = languages[language];
  if (!entry.contains("pages") || !entry["pages"].is_object()) return pages;
  for (const auto& [index, value] : entry["pages"].items()) {
    if (!is_text_pair(value)) continue;
    try {
      size_t used = 0;
      int page = std::stoi(index, &used);
      // stoi stops at the first non-digit, so "12x" gives 12 with used at 2 of 3 characters and is
      // refused. Text without a number, or one too large for int, throws and is skipped as well.
      if (used == index.size()) pages[page] = Record{{"h", value["h"]}, {"t", value["t"]}};
    } catch (const std::exception&) {
    }
  }
  return pages;
}

void DocMemory::save_translation(const std::string& key, const std::string& language, int page, const std::string& h,
                                 const std::string& translation) {
  // A blank translation isn't stored, and an earlier one for the page stays.
  if (key.empty() || only_spaces(translation)) return;
  need_key(key);
  std::lock_guard guard(mu_);
  fs::path target = file(key, ".translate.json");
  Record stored = read_json_object(target);
  Record languages = stored.contains("languages") && stored["languages"].is_object() ? stored["languages"]
                                                                                    : Record::object();
  Record entry = languages.contains(language) ? languages[language] : Record();
  languages.erase(language);  // written last, so it goes to the end
  // A missing or malformed entry starts afresh with no pages, so the reference taken below refers
  // to an object.
  if (!entry.is_object() || !entry.contains("pages") || !entry["pages"].is_object())
    entry = Record{{"pages", Record::object()}};
  Record& pages = entry["pages"];
  pages[std::to_string(page)] = Record{{"h", h}, {"t", translation}};
  if (pages.size() > size_t(MAX_TRANSLATED)) {
    Record last = Record::object();
    // Entries are dropped from the front until MAX_TRANSLATED remain.
    size_t skip = pages.size() - MAX_TRANSLATED, i = 0;
    for (const auto& [index, value] : pages.items())
      if (i++ >= skip) last[index] = value;
    pages = std::move(last);
  }
  entry["at"] = now_seconds();
  languages[language] = entry;

  std::vector<std::pair<std::string, Record>> all;
  for (const auto& [name, value] : languages.items()) all.emplace_back(name, value);
  // Newest first for the cut, then oldest first for the file. With times 30, 10, 20 and room for
  // two, the first sort and the cut leave 30, 20, and the second stores 20, 30.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return at_of(a.second) > at_of(b.second); });
  if (all.size() > size_t(MAX_LANGUAGES)) all.resize(MAX_LANGUAGES);
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return at_of(a.second) < at_of(b.second); });
  Record kept = Record::object();
  for (auto& [name, value] : all) kept[name] = std::move(value);
  write(target, Record{{"languages", kept}});
  // Marks the document as in use, so that pruning counts it among the recent ones.
  update_locked(key, Record::object());
}

void DocMemory::forget_translations(const std::string& key) {
  // Forgetting under a malformed key does nothing, whereas saving under one throws.
  if (!is_key(key)) return;
  std::lock_guard guard(mu_);
  remove_quietly(file(key, ".translate.json"));
}

// Merges one document's memory into another's under a single lock, which is why it calls the
// _locked methods. Fields the source lacks keep the target's values.
void DocMemory::copy(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || from == to) return;
  need_key(from);
  need_key(to);
  std::lock_guard guard(mu_);
  Record old = load(from);
  Record fields = Record::object();
  for (const char* name : FIELDS)
    if (old.contains(name)) fields[name] = old[name];
  update_locked(to, fields);
  Record turns = load_chat(from);
  // Skipped when the source has no turns, because saving an empty list would delete the target's
  // own chat.
  if (!turns.empty()) save_chat_locked(to, turns);
  try {
    // The source is read before the target is opened for writing, so when it has no translations
    // the exception leaves the target's file as it was. The folder exists by now, as update_locked
    // has written to it.
    write_file_atomic(file(to, ".translate.json"), read_file(file(from, ".translate.json")));
  } catch (const std::exception&) {
  }
}

}  // namespace oz
