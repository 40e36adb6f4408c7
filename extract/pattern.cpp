// Compiles each pattern twice with PCRE2: as given, for finding matches along a text, and tied to
// both ends, for matching a whole text. Matches on one thread share a result block, so whole() and
// all() copy out what they need before the next match. The code unit width must be defined before
// pcre2.h is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "extract/pattern.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace oz::extract {

namespace {

// The shared result block is sized from this, so compile refuses a pattern with more groups.
constexpr uint32_t MOST_GROUPS = 16;

pcre2_code* compile(std::string_view pattern, uint32_t options) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options | PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR words[256];
    pcre2_get_error_message(error, words, sizeof words);
    throw std::logic_error("bad pattern at " + std::to_string(offset) + ": " + reinterpret_cast<char*>(words));
  }
  uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  if (groups > MOST_GROUPS) throw std::logic_error("a pattern with too many groups");
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without a JIT the interpreter runs
  return code;
}

// One block of match results per thread, for every pattern (none has more groups).
pcre2_match_data* match_data() {
  struct Owned {
    pcre2_match_data* data = pcre2_match_data_create(MOST_GROUPS + 1, nullptr);
    ~Owned() { pcre2_match_data_free(data); }
  };
  thread_local Owned owned;
  return owned.data;
}

}  // namespace

Pattern::Pattern(std::string_view pattern, bool ignore_case) {
  uint32_t options = ignore_case ? PCRE2_CASELESS : 0;
  code_ = compile(pattern, options);
  // The group keeps alternatives together: without it a|b would become a|b\z, and "ax" would pass
  // on its first letter. Unlike $, \z doesn't accept a final newline.
  anchored_ = compile("(?:" + std::string(pattern) + ")\\z", options | PCRE2_ANCHORED);
}

Pattern::~Pattern() {
  pcre2_code_free(code_);
  pcre2_code_free(anchored_);
}

std::optional<std::vector<std::string>> Pattern::whole(std::string_view text) const {
  pcre2_match_data* data = match_data();
  int rc = pcre2_match(anchored_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, nullptr);
  if (rc <= 0) return std::nullopt;  // no match, or text that isn't UTF-8
  uint32_t count = 0;
  pcre2_pattern_info(anchored_, PCRE2_INFO_CAPTURECOUNT, &count);
  ++count;
  PCRE2_SIZE* at = pcre2_get_ovector_pointer(data);
  std::vector<std::string> groups;
  for (uint32_t i = 1; i < count; ++i) {
    // rc is one more than the highest group set. For (a)|(b), "a" gives 2 and leaves group 2 out,
    // while "b" gives 3 with group 1 unset. Both become empty strings, so group n stays at index n
    // - 1.
    if (int(i) >= rc || at[2 * i] == PCRE2_UNSET) groups.emplace_back();
    else groups.emplace_back(text.substr(at[2 * i], at[2 * i + 1] - at[2 * i]));
  }
  return groups;
}

std::vector<Pattern::Found> Pattern::all(std::string_view text) const {
  std::vector<Found> found;
  pcre2_match_data* data = match_data();
  PCRE2_SIZE start = 0;
  while (start <= text.size()) {
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, data, nullptr);
    if (rc <= 0) break;
    PCRE2_SIZE* at = pcre2_get_ovector_pointer(data);
    // Without the step the same empty match would be found for ever. Continuation bytes are
    // skipped because a UTF-8 search must start on a whole character. Empty matches are not
    // returned.
    if (at[1] == at[0]) {  // an empty match: step over one character
      size_t next = at[1] + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      start = next;
      continue;
    }
    found.push_back({at[0], at[1]});
    start = at[1];
  }
  return found;
}

}  // namespace oz::extract
