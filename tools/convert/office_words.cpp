#include "tools/convert/office_words.h"

#include <algorithm>
#include <map>
#include <regex>

#include "tools/convert/text_read.h"
#include "tools/convert/zip_xml.h"
#include "tools/sheets/xlsx_read.h"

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

std::vector<std::vector<std::string>> sheet_rows(const XlsxSheet& sheet) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : sheet.rows) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(cell_text(cell));
    rows.push_back(std::move(cells));
  }
  if (sheet.cut) rows.push_back({"… this sheet has more rows than this copy shows."});
  return rows;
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
  std::string html;
  for (const auto& sheet : read_xlsx(file, {MAX_ROWS, MAX_CELLS})) {
    std::string table = table_html(sheet_rows(sheet));
    if (!table.empty()) html += "<h2>" + html_escape(sheet.title) + "</h2>" + table;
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
