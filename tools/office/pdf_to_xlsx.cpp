#include "tools/office/pdf_to_xlsx.h"

#include "base/errors.h"
#include "document/mupdf/mu_pdf.h"
#include "document/table_finder.h"
#include "document/text/page_text.h"
#include "tools/pdf/tool_pdf.h"
#include "tools/sheets/xlsx_write.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

bool centre_inside(const Rect& word, const Rect& cell) {
  double x = (word.x0 + word.x1) / 2, y = (word.y0 + word.y1) / 2;
  return x >= cell.x0 && x <= cell.x1 && y >= cell.y0 && y <= cell.y1;
}

// The words inside a cell: blanks between words of a line, line breaks between lines.
std::string cell_words(const std::vector<Word>& words, const Rect& cell) {
  std::string text;
  const Word* last = nullptr;
  for (const auto& word : words) {
    if (!centre_inside(word.rect, cell)) continue;
    if (last) text += last->block == word.block && last->line == word.line ? " " : "\n";
    text += word.text;
    last = &word;
  }
  return text;
}

std::vector<std::string> page_lines(const std::vector<Word>& words) {
  std::vector<std::string> lines;
  const Word* last = nullptr;
  for (const auto& word : words) {
    if (last && last->block == word.block && last->line == word.line) lines.back() += " " + word.text;
    else lines.push_back(word.text);
    last = &word;
  }
  return lines;
}

void write_table(XlsxWriter& book, int number, const FoundTable& table, const std::vector<Word>& words) {
  lxw_worksheet* sheet = book.add_sheet("Table " + std::to_string(number));
  unsigned r = 0;
  // a heading printed above a ruled body is the sheet's first row
  if (table.header.external) {
    for (size_t c = 0; c < table.header.names.size(); ++c) book.write_text(sheet, r, unsigned(c), table.header.names[c]);
    ++r;
  }
  for (const auto& row : table.rows) {
    for (size_t c = 0; c < row.size(); ++c)
      if (row[c]) book.write_figure(sheet, r, unsigned(c), cell_words(words, *row[c]));
    ++r;
  }
}

// A page that draws too much for the finder to look at has no tables for us.
std::vector<FoundTable> tables_on(pdf_page* page) {
  try {
    return find_tables(page);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

void pdf_to_xlsx(const fs::path& pdf, const fs::path& target) {
  DocPtr doc = open_tool_pdf(pdf);
  int pages = page_count(doc.get());
  XlsxWriter book(target);
  int tables = 0;
  size_t word_count = 0;
  std::vector<std::string> lines;
  for (int i = 0; i < pages; ++i) {
    PagePtr page = load_page(doc.get(), i);
    std::vector<Word> words = page_words(read_page_text(page.get()));
    word_count += words.size();
    for (const auto& table : tables_on(page.get())) write_table(book, ++tables, table, words);
    if (tables == 0)
      for (auto& line : page_lines(words)) lines.push_back(std::move(line));
  }
  // A scan has only pictures: an empty workbook would pass for a result.
  if (word_count == 0)
    throw ToolError("No text was found to put in a workbook - read it with Pull text from a scan first.");
  if (tables == 0) {
    lxw_worksheet* sheet = book.add_sheet("Lines");
    for (size_t r = 0; r < lines.size(); ++r) book.write_text(sheet, unsigned(r), 0, lines[r]);
  }
  book.commit();
}

}  // namespace oz
