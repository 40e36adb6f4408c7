// Reading an answer's items as the figure checks do: missing or odd fields read as empty.
#pragma once

#include <string>

#include "base/record.h"

namespace oz::extract {

// A string or number as text, anything else as "".
inline std::string scalar_text(const Record& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  return "";
}

// The item's page from 1, 0 when it has none.
inline int page_of(const Record& item) { return item.contains("page") && item["page"].is_number() ? item["page"].get<int>() : 0; }

}  // namespace oz::extract
