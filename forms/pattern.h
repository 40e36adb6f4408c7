// A regular expression over UTF-8 where letters and digits of every script are word
// characters, so \b holds around "é" and "Ł" as around "e".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

namespace oz::forms {

class Pattern {
 public:
  explicit Pattern(const std::string& expression);
  ~Pattern();
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;
  bool found_in(std::string_view text) const { return position_in(text) != std::string_view::npos; }
  // The byte offset of the first match, npos when none.
  size_t position_in(std::string_view text) const;
  // The byte span [first, second) of the first match at or after `from`, none when none.
  std::optional<std::pair<size_t, size_t>> span_from(std::string_view text, size_t from) const;
  // Whether a reading [first, second) of the text counts.
  using Accept = std::function<bool(size_t first, size_t second)>;
  // As above, the first match `accept` takes: a refused reading sends the expression on to its
  // shorter readings and later starts, as if the check were part of it.
  std::optional<std::pair<size_t, size_t>> span_from(std::string_view text, size_t from, const Accept& accept) const;

 private:
  struct Code;
  std::unique_ptr<Code> code_;
};

}  // namespace oz::forms
