// What Pull out data can pull out: the section "extract" of the instructions file and the
// template records every other piece passes around (id, label, about, fields, rows).
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/record.h"

namespace oz::extract {

// The section, read once from the instructions file (checked at start-up).
const Record& extract_section();
const Record& all_section();     // extract_section()["all"]
const Record& missed_section();  // extract_section()["missed"]
// Parts sent at the same time (default 4) and the effort sent to Claude models (default "medium").
int at_once();
std::string effort();
// Each built-in id and its completed template, in the order the page offers them.
const Record& built_in_templates();

// The complete template for an id: "all", "own" (with the person's own fields: {labels, list,
// one}) or a built-in one, always a copy. Throws UserError for an unknown id or own fields
// without a usable label.
Record template_for(std::string_view id, const Record& own = Record());

// A JSON key for the label, not yet in taken, added to it; n names a label without letters.
std::string slug(std::string_view label, std::set<std::string>& taken, int n);
// The key itself, else with "_2", "_3"... until it is not in taken; added to it.
std::string take_key(const std::string& key, std::set<std::string>& taken);

// The heading of the person's own rows from the word for one row ("receipt" gives "Receipts").
std::string rows_heading(std::string_view one);

}  // namespace oz::extract
