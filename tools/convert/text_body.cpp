#include "tools/convert/text_body.h"

#include "base/text.h"

namespace oz {

void add_html(TextBody& body, const std::string& html) {
  if (html.empty()) return;
  if (body.empty() || body.back().is_table()) body.emplace_back();
  body.back().html += html;
}

void add_table(TextBody& body, const TableRows& rows, const std::string& note) {
  TableRows kept;
  for (const auto& row : rows) {
    for (const auto& cell : row)
      if (cell.find_first_not_of(" \t\r\n") != std::string::npos) {
        kept.push_back(row);
        break;
      }
  }
  if (kept.empty()) return;
  body.push_back(BodyPart{"", std::move(kept)});
  if (!note.empty()) add_html(body, "<p class=\"note\">" + html_escape(note) + "</p>");
}

}  // namespace oz
