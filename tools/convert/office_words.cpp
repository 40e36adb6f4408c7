/*
 * Pulls the text out of Word, PowerPoint, Excel and OpenDocument text files and turns it into
 * simple HTML or a TextBody of HTML and tables. The zip formats are opened here, their XML parts
 * parsed, and paragraphs, table cells or slides collected from the nodes; workbooks come through
 * read_xlsx already split into sheets and cells. Styling is reduced to headings, list bullets and
 * line breaks. Text is escaped here before it goes into markup, while table cells are handed on as
 * plain text to add_table.
 */
#include "tools/convert/office_words.h"

#include <algorithm>
#include <map>
#include <regex>

#include "base/text.h"
#include "tools/convert/sheet_dates.h"
#include "tools/convert/text_read.h"
#include "tools/convert/zip_xml.h"
#include "tools/sheets/xlsx_read.h"

namespace oz {

namespace {

// Handed to read_xlsx as the most it should take of a sheet; a sheet marked as cut gets a note
// under its table.
constexpr size_t MAX_ROWS = 2000, MAX_CELLS = 30;

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

std::string with_breaks(const std::string& text) {
  // Escaping has to come before the breaks go in, or the break tags themselves would be escaped
  // and show as text. Each replacement removes one newline, so the loop ends.
  std::string html = html_escape(text);
  for (size_t at; (at = html.find('\n')) != std::string::npos;) html.replace(at, 1, "<br/>");
  return html;
}

// --- Word ---

bool word(XmlNode* node, const char* local) { return is_element(node, ns::WORD, local); }

// The text of the runs below node; text boxes go to boxes when it is given, else their
// words join the text.
void run_text(XmlNode* node, std::string& out, std::vector<XmlNode*>* boxes) {
  for (XmlNode* c : children(node)) {
    if (c->is_text()) continue;
    if (word(c, "t")) out += all_text(c);
    else if (word(c, "tab")) out += '\t';
    else if (word(c, "br") || word(c, "cr")) out += '\n';
    else if (boxes && word(c, "txbxContent")) boxes->push_back(c);
    else if (!word(c, "pPr") && !word(c, "rPr") && !word(c, "delText") && !word(c, "instrText")) run_text(c, out, boxes);
  }
}

std::string paragraph_text(XmlNode* p, std::vector<XmlNode*>* boxes = nullptr) {
  std::string text;
  run_text(p, text, boxes);
  return text;
}

std::string paragraph_html(XmlNode* p);

// A text box's paragraphs follow the paragraph it is anchored in.
std::string boxes_html(const std::vector<XmlNode*>& boxes) {
  // Going back through paragraph_html gives box paragraphs their own heading and list treatment,
  // and lets a box inside them be collected in turn.
  std::string html;
  for (XmlNode* box : boxes) {
    std::vector<XmlNode*> paras;
    find_all(box, ns::WORD, {"p"}, paras);
    for (XmlNode* p : paras) html += paragraph_html(p);
  }
  return html;
}

std::string own_paragraph_html(XmlNode* p, const std::string& text) {
  // Returning nothing for a blank paragraph keeps empty lines used as spacing out of the copy.
  if (blank(text)) return "";
  XmlNode* props = child(p, ns::WORD, "pPr");
  std::string style;
  bool numbered = false;
  if (props) {
    if (XmlNode* s = child(props, ns::WORD, "pStyle")) style = ns_attribute(s, ns::WORD, "val");
    numbered = child(props, ns::WORD, "numPr") != nullptr;
  }
  // The order of these tests matters: a numbered heading stays a heading and gets no bullet,
  // because numbering is looked at last.
  static const std::regex heading("^heading\\s*(\\d)", std::regex::icase);
  static const std::regex title("^title", std::regex::icase);
  static const std::regex list("^list", std::regex::icase);
  std::smatch m;
  if (std::regex_search(style, m, heading)) {
    // The digit is held between 1 and 3: style "Heading2" gives h2, "heading 7" gives h3, and a 0
    // gives h1.
    std::string level = std::to_string(std::min(3, std::max(1, m[1].str()[0] - '0')));
    return "<h" + level + ">" + with_breaks(text) + "</h" + level + ">";
  }
  if (std::regex_search(style, title)) return "<h1>" + with_breaks(text) + "</h1>";
  if (numbered || std::regex_search(style, list)) return "<p>• " + with_breaks(text) + "</p>";
  return "<p>" + with_breaks(text) + "</p>";
}

std::string paragraph_html(XmlNode* p) {
  std::vector<XmlNode*> boxes;
  // The boxes are gathered while the text is read, so their words stay out of the paragraph. They
  // are added even when the paragraph itself is blank, as it often is when it just anchors a box.
  std::string text = paragraph_text(p, &boxes);
  return own_paragraph_html(p, text) + boxes_html(boxes);
}

TableRows word_table(XmlNode* table) {
  TableRows rows;
  for (XmlNode* tr : children(table)) {
    if (!word(tr, "tr")) continue;
    std::vector<std::string> row;
    for (XmlNode* tc : children(tr)) {
      if (!word(tc, "tc")) continue;
      std::vector<XmlNode*> paras;
      find_all(tc, ns::WORD, {"p"}, paras);
      std::string cell;
      for (auto* p : paras) {
        // No box list is passed, so words in a text box stay in line with the cell's text.
        std::string t = paragraph_text(p);
        // Paragraphs of one cell are joined with spaces. Empty ones at the start add nothing,
        // while an empty one between "a" and "b" leaves two spaces.
        if (!cell.empty()) cell += ' ';
        cell += t;
      }
      row.push_back(cell);
    }
    rows.push_back(row);
  }
  return rows;
}

// --- Excel ---

// A cell as the sheet shows it: dates and times in their format's shape.
std::string shown_text(const XlsxCell& cell, bool date1904) {
  // When serial_as_date gives no date for the number, control falls through to the plain cell text
  // at the end.
  if (cell.kind == XlsxCell::Kind::datetime || cell.kind == XlsxCell::Kind::time)
    if (auto date = serial_as_date(cell.text, cell.shape, date1904)) return *date;
  if (cell.kind == XlsxCell::Kind::boolean) return cell.number != 0 ? "TRUE" : "FALSE";
  return cell_text(cell);
}

TableRows sheet_rows(const XlsxSheet& sheet) {
  TableRows rows;
  for (const auto& row : sheet.rows) {
    std::vector<std::string> cells;
    // The date system belongs to the sheet, and the same serial number means a different day in
    // the 1904 system, so it goes along with every cell.
    for (const auto& cell : row) cells.push_back(shown_text(cell, sheet.date1904));
    rows.push_back(std::move(cells));
  }
  return rows;
}

}  // namespace

TextBody docx_body(const std::filesystem::path& file) {
  ArchivePtr zip = open_zip(file);
  XmlPtr doc = parse_part(zip.get(), "word/document.xml");
  XmlNode* body = child(xml_root(doc), ns::WORD, "body");
  TextBody out;
  // A document without a body element gives an empty result instead of walking a null node.
  for (XmlNode* c : body ? children(body) : std::vector<XmlNode*>{}) {
    if (word(c, "p")) {
      add_html(out, paragraph_html(c));
    } else if (word(c, "tbl")) {
      // Tables stay structured rows, so add_table decides their markup.
      add_table(out, word_table(c));
    } else if (word(c, "sdt")) {
      std::vector<XmlNode*> paras;
      // A content control wraps its paragraphs in further elements, so they are searched for below
      // it and added one by one.
      find_all(c, ns::WORD, {"p"}, paras);
      for (auto* p : paras) add_html(out, paragraph_html(p));
    }
  }
  return out;
}

std::string pptx_html(const std::filesystem::path& file) {
  ArchivePtr zip = open_zip(file);
  // The full match leaves out layouts, notes and the relationship parts that lie beside the
  // slides.
  static const std::regex slide("^ppt/slides/slide(\\d+)\\.xml$");
  std::vector<std::pair<long, std::string>> slides;
  for (const auto& name : part_names(zip.get())) {
    std::smatch m;
    if (std::regex_match(name, m, slide)) slides.emplace_back(std::stol(m[1]), name);
  }
  // Sorting on the parsed number puts slide10 after slide2, which sorting by name would not.
  std::sort(slides.begin(), slides.end());
  std::string html;
  int i = 0;
  for (const auto& [number, part] : slides) {
    // The label counts positions, not part numbers: parts slide2 and slide5 show as Slide 1 and
    // Slide 2.
    html += "<p class=\"slide\">Slide " + std::to_string(++i) + "</p>";
    XmlPtr doc = parse_part(zip.get(), part);
    std::vector<XmlNode*> paras;
    find_all(xml_root(doc), ns::DRAWING, {"p"}, paras);
    for (auto* p : paras) {
      std::vector<XmlNode*> texts;
      find_all(p, ns::DRAWING, {"t"}, texts);
      std::string text;
      // PowerPoint splits a paragraph into runs wherever formatting changes, even inside a word,
      // so the pieces are joined without a space.
      for (auto* t : texts) text += all_text(t);
      if (!blank(text)) html += "<p>" + html_escape(text) + "</p>";
    }
  }
  return html;
}

TextBody xlsx_body(const std::filesystem::path& file) {
  TextBody out;
  for (const auto& sheet : read_xlsx(file, {MAX_ROWS, MAX_CELLS})) {
    // Each table is built apart first, so that a sheet with nothing to show leaves no lone heading
    // behind.
    TextBody table;
    add_table(table, sheet_rows(sheet), sheet.cut ? "… this sheet has more rows than this copy shows." : "");
    if (table.empty()) continue;
    add_html(out, "<h2>" + html_escape(sheet.title) + "</h2>");
    out.insert(out.end(), table.begin(), table.end());
  }
  return out;
}

std::string odt_html(const std::filesystem::path& file) {
  ArchivePtr zip = open_zip(file);
  XmlPtr doc = parse_part(zip.get(), "content.xml");
  std::vector<XmlNode*> items;
  find_all(xml_root(doc), ns::ODF_TEXT, {"h", "p"}, items);
  std::string html;
  for (auto* item : items) {
    std::string text = trimmed(all_text(item));
    if (text.empty()) continue;
    // Headings of every outline level become h2, since the level attribute isn't read.
    html += is_element(item, ns::ODF_TEXT, "h") ? "<h2>" + html_escape(text) + "</h2>" : "<p>" + html_escape(text) + "</p>";
  }
  return html;
}

}  // namespace oz
