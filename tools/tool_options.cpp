/*
 * Reads loosely typed options and tidies file names and selections for the tools. A missing key, a
 * wrong type or options that aren't an object give the caller's fallback instead of an error, and
 * both numeric readers share one parser.
 */
#include "tools/tool_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/text.h"
#include "tools/extensions.h"

namespace oz {

namespace {

bool parse_number(const Record& value, double& out) {
  if (value.is_number()) {
    out = value.get<double>();
    return std::isfinite(out);
  }
  if (!value.is_string()) return false;
  std::string text = trimmed(value.get<std::string>());
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "12px" stops at the p and is refused, and "1e999" is refused
  // as infinite.
  return end && *end == '\0' && std::isfinite(out);
}

}  // namespace

int int_option(const Record& options, const char* key, int fallback) {
  double value = 0;
  if (!options.is_object() || !options.contains(key) || !parse_number(options[key], value)) return fallback;
  // Clamping comes before the cast, because converting a double outside int's range is undefined:
  // "5e12" gives 1000000000.
  return int(std::clamp(std::trunc(value), -1e9, 1e9));
}

double number_option(const Record& options, const char* key, double fallback) {
  double value = 0;
  if (!options.is_object() || !options.contains(key) || !parse_number(options[key], value)) return fallback;
  return value;
}

std::string text_option(const Record& options, const char* key, const std::string& fallback) {
  if (!options.is_object() || !options.contains(key) || !options[key].is_string()) return fallback;
  return options[key].get<std::string>();
}

std::string safe_stem(const std::string& name, const std::string& fallback) {
  std::string stem = name;
  std::replace(stem.begin(), stem.end(), '/', ' ');
  std::replace(stem.begin(), stem.end(), '\0', ' ');
  // Slashes are blanks by now, so "../x" has become ".. x" and leaves "x". A name of dots alone
  // finds no other character, and erasing up to npos empties it.
  stem.erase(0, stem.find_first_not_of(". \t\r\n"));
  stem = trimmed(stem);
  return stem.empty() ? fallback : stem;
}

Paths with_extensions(const Paths& files, const std::vector<std::string>& exts) {
  Paths chosen;
  for (const auto& file : files)
    if (std::find(exts.begin(), exts.end(), lower_extension(file)) != exts.end()) chosen.push_back(file);
  return chosen;
}

}  // namespace oz
