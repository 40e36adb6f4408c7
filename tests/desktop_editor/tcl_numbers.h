// The numbers in a script's answer, such as coordinates, a view or a colour.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace oz::test {

inline std::vector<double> numbers(const std::string& text) {
  std::vector<double> values;
  std::stringstream in(text);
  for (double v; in >> v;) values.push_back(v);
  return values;
}

}  // namespace oz::test
