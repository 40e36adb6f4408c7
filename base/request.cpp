/*
 * Parses request JSON after a plain scan of its bracket depth, which needs no recursion however
 * deep the text goes.
 */
#include "base/request.h"

#include <algorithm>
#include <stdexcept>

namespace oz {

namespace {

// Brackets outside texts.
int nesting_depth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool in_text = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_text) {
      // Skips the escaped character, so the inner quote of "a\"[" doesn't end the text and its
      // bracket isn't counted.
      if (c == '\\') ++i;
      else if (c == '"') in_text = false;
    } else if (c == '"') {
      in_text = true;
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
