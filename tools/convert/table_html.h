// Tables for the text route's page layout: one small table per row, so that the layout
// can break a long table between any two rows, with cells sized so that their words stay
// inside them.
#pragma once

#include <string>
#include <vector>

namespace oz {

// The class (first after "row") of a table laid out for a landscape page: its words don't
// fit a portrait one.
inline constexpr const char* WIDE_TABLE_CLASS = "landscape";

// Rows whose cells are all blank are dropped; no table when none is left. A note, when
// given, ends the table as one cell across its whole width.
std::string table_html(const std::vector<std::vector<std::string>>& rows, const std::string& note = "");

}  // namespace oz
