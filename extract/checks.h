// Arithmetic checks of pulled-out data: each result's figures tested against each other, so a
// misread figure is flagged instead of trusted. Pure; sentences are the page's own.
#pragma once

#include "base/record.h"

namespace oz::extract {

// The check lines ({level, text, rows, fields}) of a result ({fields, rows}) of the template.
// found_tables: the found-table results ({template, rows}) for "found_values", else ignored.
// Fields and rows of the wrong shape count as empty, as people's edits may leave them.
Record checks(const Record& tmpl, const Record& result, const Record& found_tables = Record::array());

}  // namespace oz::extract
