#include "base/record.h"

#include <algorithm>
#include <stdexcept>

namespace oz {

std::string dump_record(const Record& record, int indent) {
  return record.dump(indent, ' ', false, Record::error_handler_t::replace);
}

std::string dump_file_json(const Record& record, int indent) {
  return record.dump(indent, ' ', true, Record::error_handler_t::replace);
}

namespace {

// Brackets outside strings, counted before the parser builds anything.
int nesting_depth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Record parse_request(const std::string& text) {
  if (nesting_depth(text) > kRequestDepth) throw std::invalid_argument("request nested too deeply");
  return Record::parse(text);
}

}  // namespace oz
