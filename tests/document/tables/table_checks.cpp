/*
 * Opens a PDF from memory and, page by page, hands the table finder the same words it keeps in the
 * result. A table's cells can then be read back as text from the words of its own page.
 */
#include "tests/document/tables/table_checks.h"

#include "base/files.h"
#include "document/mupdf/mu_pdf.h"
#include "document/tables/cell_text.h"

namespace oz::test {

std::vector<FoundPage> find_in_bytes(const std::string& pdf) {
  DocPtr doc = open_pdf_bytes(pdf);
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc.get()); });
  std::vector<FoundPage> pages;
  for (int k = 0; k < count; ++k) {
    PagePtr page = load_page(doc.get(), k);
    FoundPage found;
    found.words = page_words(read_page_text(page.get()));
    found.tables = find_tables(page.get(), found.words);
    pages.push_back(std::move(found));
  }
  return pages;
}

std::vector<FoundPage> find_in_file(const std::filesystem::path& pdf) { return find_in_bytes(read_file(pdf)); }

std::vector<std::vector<std::string>> cell_texts(const FoundTable& table, const std::vector<Word>& words) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : table.rows) {
    rows.emplace_back();
    // A null cell still takes a place in the row, so column positions stay in step with the
    // table's.
    for (const auto& cell : row) rows.back().push_back(cell ? tables::cell_text(words, *cell) : "<merged>");
  }
  return rows;
}

}  // namespace oz::test
