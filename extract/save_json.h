// Everything the page shows as one JSON record, for a program to read.
#pragma once

#include <ctime>
#include <string>

#include "base/record.h"
#include "extract/save_values.h"

namespace oz::extract {

struct JsonSource {
  std::string document;  // the base file's name with its extension
  int pages = 0;
  std::time_t extracted = 0;
  const DocumentWords* words = nullptr;  // everything in it only
};

Record to_json(const Record& sheets, const JsonSource& source);

// Indented by two, non-ASCII as it is, bad UTF-8 replaced, with a final newline.
std::string json_text(const Record& record);

}  // namespace oz::extract
