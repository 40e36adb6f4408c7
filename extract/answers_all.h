// Everything-in-it answers: the values and tables found, read, joined over the parts and made
// into the same results as a template's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "extract/extract_result.h"

namespace oz::extract {

// The cells cleaned of the footnote marks listed in the row's marks text.
std::vector<std::string> unmark(std::vector<std::string> cells, std::string_view marks);

// Table names as compared: lower case, only a to z and 0 to 9.
std::string name_key(std::string_view name);

// {document_type, values: [{section, label, value, unit, page}], tables: [{name, note, columns,
// rows: [{cells, marks, page}], footnotes: [{mark, text}]}], doubts}, every row as wide as its table.
Record normalise_all(const Record& answer, const std::vector<int>& pages);

// The normalised answers of the parts, in page order, as one; a table printed over several
// parts becomes one table.
Record merge_all(std::vector<Record> answers);

// [{name, columns}] of the tables joined so far.
Record known_tables(const std::vector<Record>& answers);

// One result for the values found and one for each table, without checks.
std::vector<ExtractResult> expand_all(Record joined);

}  // namespace oz::extract
