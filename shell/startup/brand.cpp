/*
 * Lays branding values over built-in defaults and hands them out as the cached values of the
 * running program, as build values the environment can override, and as text for a file or a
 * command. KEYS drives loading, overriding and writing, while field maps a key to its member, so a
 * new value needs an entry in both.
 */
#include "shell/startup/brand.h"

#include <array>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "shell/files/places.h"
#include "base/files.h"
#include "base/record.h"

namespace oz {

namespace {

// Each key here needs a branch in field, since the loops dereference its result without a null
// check.
constexpr std::array<const char*, 6> KEYS = {"name", "ai_name", "version", "tagline", "publisher", "update_url"};

std::string* field(Brand& b, std::string_view key) {
  if (key == "name") return &b.name;
  if (key == "ai_name") return &b.ai_name;
  if (key == "version") return &b.version;
  if (key == "tagline") return &b.tagline;
  if (key == "publisher") return &b.publisher;
  if (key == "update_url") return &b.update_url;
  return nullptr;
}

std::string trim(std::string_view text, std::string_view chars = " \t\r\n\f\v") {
  size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return "";
  size_t last = text.find_last_not_of(chars);
  return std::string(text.substr(first, last - first + 1));
}

// A value as text: strings as they are, numbers and the like as JSON writes them.
std::string as_text(const Record& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

}  // namespace

Brand load_brand(const std::optional<std::filesystem::path>& file) {
  Brand b;
  Record values;
  try {
    values = Record::parse(read_file(file.value_or(program_dir() / "brand.json")));
  } catch (const std::exception&) {
    return b;  // missing or not JSON
  }
  if (!values.is_object()) return b;
  for (const char* key : KEYS) {
    if (!values.contains(key)) continue;
    // Numbers are accepted as well: a version written as 1.2 without quotes becomes the text
    // "1.2".
    std::string text = trim(as_text(values[key]));
    if (!text.empty()) *field(b, key) = text;
  }
  return b;
}

std::string offered_update_url(const std::string& url) { return url.rfind("https://", 0) == 0 ? url : ""; }

const Brand& brand() {
  // A local static is initialised once, even when several threads make the first call together.
  static const Brand loaded = [] {
    Brand b = load_brand();
    b.update_url = offered_update_url(b.update_url);
    return b;
  }();
  return loaded;
}

std::string file_stem(const std::string& name) {
  std::string kept;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) continue;
    kept.push_back(c);
  }
  // Only the ends are trimmed, after the forbidden characters are gone: "Orlenzo: PDF." becomes
  // "Orlenzo PDF".
  kept = trim(kept, " .");
  return kept.empty() ? "App" : kept;
}

Brand brand_for_build(const std::optional<std::filesystem::path>& file) {
  Brand b = load_brand(file);
  for (const char* key : KEYS) {
    // The key "ai_name" is looked up as BRAND_AI_NAME.
    const char* env = std::getenv(("BRAND_" + upper(key)).c_str());
    if (!env) continue;
    std::string text = trim(env);
    if (!text.empty()) *field(b, key) = text;
  }
  static const std::regex version(R"(\d+(\.\d+){0,3})");
  if (!std::regex_match(b.version, version))
    throw std::runtime_error("brand version must look like 1.2.3, not '" + b.version + "'");
  return b;
}

std::string brand_file_text(const Brand& values) {
  // field needs a Brand it may change, hence the copy.
  Brand copy = values;
  Record out = Record::object();
  for (const char* key : KEYS) out[key] = *field(copy, key);
  return dump_file_json(out, 2) + "\n";
}

std::string brand_command(const Brand& values, const std::vector<std::string>& args) {
  if (args.empty()) return values.name;
  if (args[0] == "stem") return file_stem(values.name);
  Brand copy = values;
  const std::string* value = field(copy, args[0]);
  return value ? *value : "";
}

}  // namespace oz
