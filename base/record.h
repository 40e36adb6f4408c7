// Page-call records and the JSON helpers every part shares.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace oz {

// Key order is part of several records, so every record keeps insertion order.
using Record = nlohmann::ordered_json;

// Text for the page: invalid UTF-8 (document text, odd file names) is replaced,
// so dumping can never make a call fail.
std::string dump_record(const Record& record, int indent = -1);

// Text for the application's JSON files: UTF-8 with non-ASCII characters escaped.
std::string dump_file_json(const Record& record, int indent = -1);

}  // namespace oz
