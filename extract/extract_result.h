// What the table screen shows for one template or one table found.
#pragma once

#include <optional>
#include <string>

#include "base/record.h"

namespace oz::extract {

struct ExtractResult {
  Record template_;                     // with note and footnotes for found tables
  Record fields = Record::object();     // key: {value, page}
  Record rows = Record::array();        // [{cells: {key: text}, page}]
  Record doubts = Record::array();
  Record checks = Record::array();
  std::string provider;                 // empty for tables read on this computer
  std::optional<std::string> model;     // AI results only
  std::optional<int> parts;             // AI results only
  std::optional<std::string> document_type;  // everything in it only
  std::optional<Record> missed;         // the first result of a job, when checked

  Record to_record() const;
};

}  // namespace oz::extract
