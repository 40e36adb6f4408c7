#include "tools/convert/office_words.h"

#include <algorithm>
#include <map>
#include <regex>

#include "tools/convert/sheet_dates.h"
#include "tools/convert/table_html.h"
#include "tools/convert/text_read.h"
#include "tools/convert/zip_xml.h"

namespace oz {

namespace {

constexpr size_t MAX_ROWS = 2000, MAX_CELLS = 30;

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

std::string trimmed(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(" \t\r\n") - a + 1);
}

std::string with_breaks(const std::string& text) {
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
  std::string html;
  for (XmlNode* box : boxes) {
    std::vector<XmlNode*> paras;
    find_all(box, ns::WORD, {"p"}, paras);
    for (XmlNode* p : paras) html += paragraph_html(p);
  }
  return html;
}

std::string own_paragraph_html(XmlNode* p, const std::string& text) {
  if (blank(text)) return "";
  XmlNode* props = child(p, ns::WORD, "pPr");
  std::string style;
  bool numbered = false;
  if (props) {
    if (XmlNode* s = child(props, ns::WORD, "pStyle")) style = ns_attribute(s, ns::WORD, "val");
    numbered = child(props, ns::WORD, "numPr") != nullptr;
  }
  static const std::regex heading("^heading\\s*(\\d)", std::regex::icase);
  static const std::regex title("^title", std::regex::icase);
  static const std::regex list("^list", std::regex::icase);
  std::smatch m;
  if (std::regex_search(style, m, heading)) {
    std::string level = std::to_string(std::min(3, std::max(1, m[1].str()[0] - '0')));
    return "<h" + level + ">" + with_breaks(text) + "</h" + level + ">";
  }
  if (std::regex_search(style, title)) return "<h1>" + with_breaks(text) + "</h1>";
  if (numbered || std::regex_search(style, list)) return "<p>• " + with_breaks(text) + "</p>";
  return "<p>" + with_breaks(text) + "</p>";
}

std::string paragraph_html(XmlNode* p) {
  std::vector<XmlNode*> boxes;
  std::string text = paragraph_text(p, &boxes);
  return own_paragraph_html(p, text) + boxes_html(boxes);
}

std::string word_table(XmlNode* table) {
  std::vector<std::vector<std::string>> rows;
  for (XmlNode* tr : children(table)) {
    if (!word(tr, "tr")) continue;
    std::vector<std::string> row;
    for (XmlNode* tc : children(tr)) {
      if (!word(tc, "tc")) continue;
      std::vector<XmlNode*> paras;
      find_all(tc, ns::WORD, {"p"}, paras);
      std::string cell;
      for (auto* p : paras) {
        std::string t = paragraph_text(p);
        if (!cell.empty()) cell += ' ';
        cell += t;
      }
      row.push_back(cell);
    }
    rows.push_back(row);
  }
  return table_html(rows);
}

// --- Excel ---

int column_of(const std::string& ref) {
  int col = 0;
  for (char c : ref) {
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + (c - 'A' + 1);
  }
  return col - 1;
}

std::vector<std::string> shared_strings(fz_archive* zip) {
  std::vector<std::string> strings;
  if (!has_part(zip, "xl/sharedStrings.xml")) return strings;
  XmlPtr doc = parse_part(zip, "xl/sharedStrings.xml");
  for (XmlNode* si : children(xml_root(doc))) {
    if (!is_element(si, ns::SHEET, "si")) continue;
    std::vector<XmlNode*> texts;
    find_all(si, ns::SHEET, {"t", "rPh"}, texts);  // phonetic guides are left out
    std::string s;
    for (auto* t : texts)
      if (is_element(t, ns::SHEET, "t")) s += all_text(t);
    strings.push_back(s);
  }
  return strings;
}

// The relationship targets of the workbook, by id.
std::map<std::string, std::string> workbook_targets(fz_archive* zip) {
  std::map<std::string, std::string> targets;
  if (!has_part(zip, "xl/_rels/workbook.xml.rels")) return targets;
  XmlPtr doc = parse_part(zip, "xl/_rels/workbook.xml.rels");
  for (XmlNode* r : children(xml_root(doc))) {
    if (!is_element(r, ns::PACKAGE_RELS, "Relationship")) continue;
    std::string target = attribute(r, "Target");
    if (target.empty()) continue;
    target = target.front() == '/' ? target.substr(1) : "xl/" + target;
    targets[attribute(r, "Id")] = target;
  }
  return targets;
}

struct Book {
  std::vector<std::string> strings;
  std::vector<NumberShape> styles;
  bool date1904 = false;
};

std::string cell_value(XmlNode* c, const Book& book) {
  const auto& strings = book.strings;
  std::string type = attribute(c, "t");
  if (type == "inlineStr") {
    XmlNode* is = child(c, ns::SHEET, "is");
    return is ? all_text(is) : "";
  }
  XmlNode* v = child(c, ns::SHEET, "v");
  std::string value = v ? all_text(v) : "";
  if (type == "s") {
    size_t i = value.empty() ? strings.size() : std::stoul(value);
    return i < strings.size() ? strings[i] : "";
  }
  if (type == "b") return value == "1" ? "TRUE" : "FALSE";
  if (type.empty() || type == "n") {
    size_t style = size_t(std::atoi(attribute(c, "s").c_str()));
    if (style < book.styles.size())
      if (auto date = serial_as_date(value, book.styles[style], book.date1904)) return *date;
  }
  return value;
}

std::string sheet_table(fz_archive* zip, const std::string& part, const Book& book) {
  XmlPtr doc = parse_part(zip, part);
  XmlNode* data = child(xml_root(doc), ns::SHEET, "sheetData");
  std::vector<std::vector<std::string>> rows;
  bool more = false;
  for (XmlNode* r : data ? children(data) : std::vector<XmlNode*>{}) {
    if (!is_element(r, ns::SHEET, "row")) continue;
    if (rows.size() == MAX_ROWS) {
      more = true;
      break;
    }
    std::vector<std::string> row;
    int next = 0;
    for (XmlNode* c : children(r)) {
      if (!is_element(c, ns::SHEET, "c")) continue;
      std::string ref = attribute(c, "r");
      int col = ref.empty() ? next : column_of(ref);
      if (col < 0 || col >= int(MAX_CELLS)) continue;
      if (int(row.size()) <= col) row.resize(size_t(col) + 1);
      row[size_t(col)] = cell_value(c, book);
      next = col + 1;
    }
    rows.push_back(row);
  }
  return table_html(rows, more ? "… this sheet has more rows than this copy shows." : "");
}

}  // namespace

std::string docx_html(const std::filesystem::path& file) {
  ArchivePtr zip = open_zip(file);
  XmlPtr doc = parse_part(zip.get(), "word/document.xml");
  XmlNode* body = child(xml_root(doc), ns::WORD, "body");
  std::string html;
  for (XmlNode* c : body ? children(body) : std::vector<XmlNode*>{}) {
    if (word(c, "p")) {
      html += paragraph_html(c);
    } else if (word(c, "tbl")) {
      html += word_table(c);
    } else if (word(c, "sdt")) {
      std::vector<XmlNode*> paras;
      find_all(c, ns::WORD, {"p"}, paras);
      for (auto* p : paras) html += paragraph_html(p);
    }
  }
  return html;
}

std::string pptx_html(const std::filesystem::path& file) {
  ArchivePtr zip = open_zip(file);
  static const std::regex slide("^ppt/slides/slide(\\d+)\\.xml$");
  std::vector<std::pair<long, std::string>> slides;
  for (const auto& name : part_names(zip.get())) {
    std::smatch m;
    if (std::regex_match(name, m, slide)) slides.emplace_back(std::stol(m[1]), name);
  }
  std::sort(slides.begin(), slides.end());
  std::string html;
  int i = 0;
  for (const auto& [number, part] : slides) {
    html += "<p class=\"slide\">Slide " + std::to_string(++i) + "</p>";
    XmlPtr doc = parse_part(zip.get(), part);
    std::vector<XmlNode*> paras;
    find_all(xml_root(doc), ns::DRAWING, {"p"}, paras);
    for (auto* p : paras) {
      std::vector<XmlNode*> texts;
      find_all(p, ns::DRAWING, {"t"}, texts);
      std::string text;
      for (auto* t : texts) text += all_text(t);
      if (!blank(text)) html += "<p>" + html_escape(text) + "</p>";
    }
  }
  return html;
}

std::string xlsx_html(const std::filesystem::path& file) {
  ArchivePtr zip = open_zip(file);
  Book book{shared_strings(zip.get()), cell_style_shapes(zip.get())};
  auto targets = workbook_targets(zip.get());
  XmlPtr workbook = parse_part(zip.get(), "xl/workbook.xml");
  XmlNode* root = xml_root(workbook);
  if (XmlNode* props = child(root, ns::SHEET, "workbookPr")) {
    std::string system = attribute(props, "date1904");
    book.date1904 = system == "1" || system == "true";
  }
  XmlNode* sheets = child(root, ns::SHEET, "sheets");
  std::string html;
  for (XmlNode* s : sheets ? children(sheets) : std::vector<XmlNode*>{}) {
    if (!is_element(s, ns::SHEET, "sheet")) continue;
    auto target = targets.find(ns_attribute(s, ns::RELATIONSHIP, "id"));
    if (target == targets.end() || !has_part(zip.get(), target->second)) continue;
    std::string table = sheet_table(zip.get(), target->second, book);
    if (!table.empty()) html += "<h2>" + html_escape(attribute(s, "name")) + "</h2>" + table;
  }
  return html;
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
    html += is_element(item, ns::ODF_TEXT, "h") ? "<h2>" + html_escape(text) + "</h2>" : "<p>" + html_escape(text) + "</p>";
  }
  return html;
}

}  // namespace oz
