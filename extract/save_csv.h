// One sheet as CSV text: rows with their pages, else the single values.
#pragma once

#include <string>

#include "base/record.h"

namespace oz::extract {

// Lines end in CR LF; no byte-order mark (the file gets one).
std::string to_csv(const Record& sheet);

}  // namespace oz::extract
