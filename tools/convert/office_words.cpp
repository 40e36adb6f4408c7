#include "tools/convert/office_words.h"

#include <algorithm>
#include <map>
#include <regex>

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

void run_text(fz_xml* node, std::string& out) {
  for (fz_xml* c = fz_xml_down(node); c; c = fz_xml_next(c)) {
    std::string tag = local_name(c);
    if (tag == "t") out += all_text(c);
    else if (tag == "tab") out += '\t';
    else if (tag == "br" || tag == "cr") out += '\n';
    else if (tag != "pPr" && tag != "rPr" && tag != "delText" && tag != "instrText") run_text(c, out);
  }
}

std::string paragraph_text(fz_xml* p) {
  std::string text;
  run_text(p, text);
  return text;
}

std::string paragraph_html(fz_xml* p) {
  std::string text = paragraph_text(p);
  if (blank(text)) return "";
  fz_xml* props = child(p, "pPr");
  std::string style;
  bool numbered = false;
  if (props) {
    if (fz_xml* s = child(props, "pStyle")) style = attribute(s, "w:val");
    numbered = child(props, "numPr") != nullptr;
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

std::string word_table(fz_xml* table) {
  std::vector<std::vector<std::string>> rows;
  for (fz_xml* tr = fz_xml_down(table); tr; tr = fz_xml_next(tr)) {
    if (local_name(tr) != "tr") continue;
    std::vector<std::string> row;
    for (fz_xml* tc = fz_xml_down(tr); tc; tc = fz_xml_next(tc)) {
      if (local_name(tc) != "tc") continue;
      std::vector<fz_xml*> paras;
      find_all(tc, {"p"}, paras);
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
  for (fz_xml* si = fz_xml_down(xml_root(doc)); si; si = fz_xml_next(si)) {
    if (local_name(si) != "si") continue;
    std::vector<fz_xml*> texts;
    find_all(si, {"t", "rPh"}, texts);
    std::string s;
    for (auto* t : texts)
      if (local_name(t) == "t") s += all_text(t);
    strings.push_back(s);
  }
  return strings;
}

// The relationship targets of the workbook, by id.
std::map<std::string, std::string> workbook_targets(fz_archive* zip) {
  std::map<std::string, std::string> targets;
  if (!has_part(zip, "xl/_rels/workbook.xml.rels")) return targets;
  XmlPtr doc = parse_part(zip, "xl/_rels/workbook.xml.rels");
  for (fz_xml* r = fz_xml_down(xml_root(doc)); r; r = fz_xml_next(r)) {
    std::string target = attribute(r, "Target");
    if (target.empty()) continue;
    target = target.front() == '/' ? target.substr(1) : "xl/" + target;
    targets[attribute(r, "Id")] = target;
  }
  return targets;
}

std::string cell_value(fz_xml* c, const std::vector<std::string>& strings) {
  std::string type = attribute(c, "t");
  if (type == "inlineStr") {
    fz_xml* is = child(c, "is");
    return is ? all_text(is) : "";
  }
  fz_xml* v = child(c, "v");
  std::string value = v ? all_text(v) : "";
  if (type == "s") {
    size_t i = value.empty() ? strings.size() : std::stoul(value);
    return i < strings.size() ? strings[i] : "";
  }
  if (type == "b") return value == "1" ? "TRUE" : "FALSE";
  return value;
}

std::string sheet_table(fz_archive* zip, const std::string& part, const std::vector<std::string>& strings) {
  XmlPtr doc = parse_part(zip, part);
  fz_xml* data = child(xml_root(doc), "sheetData");
  std::vector<std::vector<std::string>> rows;
  bool more = false;
  for (fz_xml* r = data ? fz_xml_down(data) : nullptr; r; r = fz_xml_next(r)) {
    if (local_name(r) != "row") continue;
    if (rows.size() == MAX_ROWS) {
      more = true;
      break;
    }
    std::vector<std::string> row;
    int next = 0;
    for (fz_xml* c = fz_xml_down(r); c; c = fz_xml_next(c)) {
      if (local_name(c) != "c") continue;
      std::string ref = attribute(c, "r");
      int col = ref.empty() ? next : column_of(ref);
      if (col < 0 || col >= int(MAX_CELLS)) continue;
      if (int(row.size()) <= col) row.resize(size_t(col) + 1);
      row[size_t(col)] = cell_value(c, strings);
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
  fz_xml* body = child(xml_root(doc), "body");
  std::string html;
  for (fz_xml* c = body ? fz_xml_down(body) : nullptr; c; c = fz_xml_next(c)) {
    std::string tag = local_name(c);
    if (tag == "p") {
      html += paragraph_html(c);
    } else if (tag == "tbl") {
      html += word_table(c);
    } else if (tag == "sdt") {
      std::vector<fz_xml*> paras;
      find_all(c, {"p"}, paras);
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
    std::vector<fz_xml*> paras;
    find_all(xml_root(doc), {"p"}, paras);
    for (auto* p : paras) {
      std::vector<fz_xml*> texts;
      find_all(p, {"t"}, texts);
      std::string text;
      for (auto* t : texts) text += all_text(t);
      if (!blank(text)) html += "<p>" + html_escape(text) + "</p>";
    }
  }
  return html;
}

std::string xlsx_html(const std::filesystem::path& file) {
  ArchivePtr zip = open_zip(file);
  auto strings = shared_strings(zip.get());
  auto targets = workbook_targets(zip.get());
  XmlPtr book = parse_part(zip.get(), "xl/workbook.xml");
  fz_xml* sheets = child(xml_root(book), "sheets");
  std::string html;
  for (fz_xml* s = sheets ? fz_xml_down(sheets) : nullptr; s; s = fz_xml_next(s)) {
    if (local_name(s) != "sheet") continue;
    auto target = targets.find(attribute(s, "r:id"));
    if (target == targets.end() || !has_part(zip.get(), target->second)) continue;
    std::string table = sheet_table(zip.get(), target->second, strings);
    if (!table.empty()) html += "<h2>" + html_escape(attribute(s, "name")) + "</h2>" + table;
  }
  return html;
}

std::string odt_html(const std::filesystem::path& file) {
  ArchivePtr zip = open_zip(file);
  XmlPtr doc = parse_part(zip.get(), "content.xml");
  std::vector<fz_xml*> items;
  find_all(xml_root(doc), {"h", "p"}, items);
  std::string html;
  for (auto* item : items) {
    std::string text = trimmed(all_text(item));
    if (text.empty()) continue;
    html += local_name(item) == "h" ? "<h2>" + html_escape(text) + "</h2>" : "<p>" + html_escape(text) + "</p>";
  }
  return html;
}

}  // namespace oz
