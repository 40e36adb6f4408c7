// What a words-only copy shows, in order: stretches of HTML for MuPDF's layout, and tables,
// which we lay out ourselves since MuPDF 1.21 gives every column the same width.
#pragma once

#include <string>
#include <vector>

namespace oz {

using TableRows = std::vector<std::vector<std::string>>;

struct BodyPart {
  std::string html;  // when no table
  TableRows table;   // rows of plain text cells
  bool is_table() const { return !table.empty(); }
};

using TextBody = std::vector<BodyPart>;

void add_html(TextBody& body, const std::string& html);
// Rows whose cells are all blank are dropped; nothing is added when none is left. A note,
// when given, follows the table.
void add_table(TextBody& body, const TableRows& rows, const std::string& note = "");

}  // namespace oz
