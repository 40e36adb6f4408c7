/*
 * Turns records into text, replacing invalid UTF-8 instead of throwing; dump_file_json also
 * escapes non-ASCII characters.
 */
#include "base/record.h"

namespace oz {

std::string dump_record(const Record& record, int indent) {
  return record.dump(indent, ' ', false, Record::error_handler_t::replace);
}

std::string dump_file_json(const Record& record, int indent) {
  return record.dump(indent, ' ', true, Record::error_handler_t::replace);
}

}  // namespace oz
