// Regular expressions over UTF-8 text with Unicode classes, compiled once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace oz::extract {

class Pattern {
 public:
  // Throws std::logic_error for a pattern that doesn't compile (a fault in our code).
  explicit Pattern(std::string_view pattern, bool ignore_case = false);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The groups of a match of the whole text ("" for a group that took no part), or none.
  std::optional<std::vector<std::string>> whole(std::string_view text) const;
  bool matches_whole(std::string_view text) const { return whole(text).has_value(); }

  struct Found {
    size_t begin, end;  // byte offsets
  };
  // Every match, left to right, not overlapping.
  std::vector<Found> all(std::string_view text) const;

 private:
  pcre2_real_code_8* code_ = nullptr;
  pcre2_real_code_8* anchored_ = nullptr;
};

}  // namespace oz::extract
