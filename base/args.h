// Positional arguments of a page call. A wrong count or kind throws ArgError,
// which `safe` words as the catch-all sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"

namespace oz {

class Args {
 public:
  // Null means no arguments; anything but a list is refused.
  explicit Args(const Record& list);

  size_t size() const { return list_.size(); }
  void at_most(size_t n) const;
  bool has(size_t i) const { return i < list_.size() && !list_[i].is_null(); }
  const Record& at(size_t i) const;

  std::string text(size_t i) const;
  std::optional<std::string> optional_text(size_t i) const;
  double number(size_t i) const;
  double number_or(size_t i, double fallback) const;
  int64_t integer(size_t i) const;
  int64_t integer_or(size_t i, int64_t fallback) const;
  bool flag_or(size_t i, bool fallback) const;

 private:
  Record list_;
};

}  // namespace oz
