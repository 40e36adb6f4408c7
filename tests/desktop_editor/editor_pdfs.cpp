/*
 * Makes small PDFs for the editor's tests and reads facts back with outside tools. pdfTeX sets the
 * pages, qpdf makes the changed copies, and page counts and fields are picked out of the text
 * pdfinfo prints.
 */
#include "tests/desktop_editor/editor_pdfs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "tests/editing/producer_pdfs.h"
#include "tests/tools/tool_fixtures.h"

namespace oz::test {

namespace fs = std::filesystem;

// The pages differ in their words so that searches can tell them apart: with three pages,
// "lantern" is twice on page 1 and once on page 3, and "Harbour" only on page 2.
fs::path pdftex_pages(int pages) {
  std::string body;
  for (int n = 1; n <= pages; ++n) {
    if (n > 1) body += "\\newpage\n";
    body += "\\section*{Page " + std::to_string(n) + "}\n";
    if (n == 1) body += "A lantern hangs by the door.\n\nThe second lantern stands on the quay.\n";
    else if (n == 3) body += "The last lantern is out.\n";
    else body += "Harbour wall number " + std::to_string(n) + " holds the boats.\n";
  }
  fs::path made = pdftex_page("editor-pages-" + std::to_string(pages), body);
  EXPECT_FALSE(made.empty()) << "pdfTeX is missing";
  return made;
}

// The first word after --encrypt is the password that opens the file, which pdf_pages() then
// needs; the second is the owner's.
fs::path protected_copy(const fs::path& pdf, const fs::path& to) {
  output_of({"/usr/bin/qpdf", "--encrypt", "u", "o", "256", "--", pdf.string(), to.string()});
  return to;
}

fs::path rotated_copy(const fs::path& pdf, const fs::path& to) {
  // Turns page 2 alone, by a further 90 degrees clockwise, so the document needs at least two
  // pages.
  output_of({"/usr/bin/qpdf", "--rotate=+90:2", pdf.string(), to.string()});
  return to;
}

namespace {

std::string pdfinfo(const fs::path& pdf, const std::string& password) {
  std::vector<std::string> argv{"/usr/bin/pdfinfo"};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.push_back(pdf.string());
  return output_of(argv);
}

// The newline put before both key and text makes the key match only at the start of a line, the
// first line included. The colon ends the name, so "Page" does not match "Pages:". A missing field
// and an empty one both give "".
std::string field_in(const std::string& info, const std::string& field) {
  std::string key = "\n" + field + ":";
  std::string text = "\n" + info;
  size_t at = text.find(key);
  if (at == std::string::npos) return "";
  size_t start = text.find_first_not_of(' ', at + key.size());
  size_t end = text.find('\n', start);
  return text.substr(start, end - start);
}

}  // namespace

int pdf_pages(const fs::path& pdf, const std::string& password) {
  std::string pages = field_in(pdfinfo(pdf, password), "Pages");
  return pages.empty() ? -1 : std::stoi(pages);
}

std::string pdfinfo_field(const fs::path& pdf, const std::string& field) { return field_in(pdfinfo(pdf, ""), field); }

// Bytes from 0x80 up count as letters, which keeps UTF-8 words whole. The added space closes the
// last word: "the quay." gives "the" and "quay".
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (unsigned char c : text + " ") {
    if (std::isalnum(c) || c >= 0x80) {
      word += char(c);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

}  // namespace oz::test
