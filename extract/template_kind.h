// Telling templates apart: the everything-in-it template, and templates with a table of rows.
#pragma once

#include "base/record.h"

namespace oz::extract {

inline bool is_all(const Record& t) { return t.value("id", "") == "all"; }
inline bool has_rows(const Record& t) { return t.contains("rows") && t["rows"].is_object(); }

}  // namespace oz::extract
