// The bridge part for words in scans (owner "ScanWordsMixin"): which pages are scans, and a
// job per tab that reads them one by one and writes all their words as one undo step.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "scan/scanwords.h"

namespace oz {

class Bridge;

namespace scanwords {

// Where the part gets its engine: the name this computer offers (none: no engine), and the
// engine of a name. Tests script both.
struct EngineSource {
  std::function<std::optional<std::string>()> name = default_engine;
  std::function<std::unique_ptr<Engine>(const std::string&)> make = [](const std::string& n) {
    return make_engine(n);
  };
};

}  // namespace scanwords

void add_scan_words_part(Bridge& bridge, scanwords::EngineSource engines = {});

}  // namespace oz
