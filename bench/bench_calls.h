// Page calls from a benchmark: through the composed bridge, failures said on stderr.
#pragma once

#include <cstdio>
#include <string>

#include "base/record.h"
#include "shell/bridge/bridge.h"

namespace oz::bench {

inline Record call(Bridge& bridge, const std::string& name, Record args) {
  Record answer = bridge.tab_call(nullptr, name, args);
  if (answer.contains("error")) std::fprintf(stderr, "%s: %s\n", name.c_str(), answer["error"].dump().c_str());
  return answer;
}

}  // namespace oz::bench
