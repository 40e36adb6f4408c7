// AI answers of one part read leniently: only what the template asks for, each value tied to a
// page that was really sent, and the parts of a long document joined in page order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace oz::extract {

// The answer's JSON object, also when wrapped in code fences or a sentence. Throws ValueError
// "not JSON" for anything else.
Record parse_answer(std::string_view text);

// A value as the text the table screen shows ("" for null, "yes"/"no", 3.0 as "3").
std::string text_of(const Record& value);

// The page (from 1) an answer names, kept only when it is one of the part's 0-based pages; a
// one-page part takes any other non-zero number as its page; otherwise 0.
int page_of(const Record& value, const std::vector<int>& pages);

// A template answer as {fields: {key: {value, page}}, rows: [{cells: {key: text}, page}], doubts}.
Record normalise(const Record& template_, const Record& answer, const std::vector<int>& pages);

// The normalised answers of a template's parts, in page order, as one.
Record merge(const Record& template_, const std::vector<Record>& parts);

// The value under key when the record is an object holding it, else null (never a copy).
const Record& member_of(const Record& object, const std::string& key);

// Adds each text not yet in `into`, in order.
void add_once(Record& into, const Record& texts);

}  // namespace oz::extract
