/*
 * Turns version texts into lists of numbers to order them, and checks which texts may name a file.
 * Comparing accepts malformed text, since a part without digits counts as 0. The name check is
 * separate and sees the raw text, untrimmed.
 */
#include "update/versions.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace oz::update {

std::string text_of(const Record& info, const char* key) {
  if (!info.is_object() || !info.contains(key) || info[key].is_null()) return "";
  return info[key].is_string() ? info[key].get<std::string>() : info[key].dump();
}

std::vector<unsigned long long> version_numbers(std::string_view text) {
  std::string t = trimmed(text);
  size_t start = t.find_first_not_of("vV");
  std::string_view rest = start == std::string::npos ? std::string_view() : std::string_view(t).substr(start);
  std::vector<unsigned long long> out;
  for (;;) {
    size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    unsigned long long n = 0;
    for (char c : part)
      if (std::isdigit((unsigned char)c)) n = std::min<unsigned long long>(n * 10 + (c - '0'), 1ULL << 60);
    out.push_back(n);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  while (out.size() > 1 && out.back() == 0) out.pop_back();
  return out;
}

int compare_versions(std::string_view a, std::string_view b) {
  auto x = version_numbers(a);
  auto y = version_numbers(b);
  size_t n = std::max(x.size(), y.size());
  // Equal lengths: 1.2 against 1.2.1 becomes {1, 2, 0} against {1, 2, 1}, giving -1.
  x.resize(n, 0);
  y.resize(n, 0);
  return x < y ? -1 : x > y ? 1 : 0;
}

bool is_safe_version(std::string_view text) {
  // The empty test must come before text[0] is read.
  if (text.empty() || text.size() > 40 || !std::isalnum((unsigned char)text[0])) return false;
  if (text.find("..") != std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-';
  });
}

}  // namespace oz::update
