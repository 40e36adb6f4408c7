// Copies of text in other scripts: every letter comes back in Poppler's reading, the fonts
// are embedded subsets, and qpdf finds the file clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tools/child_process.h"
#include "tools/convert/convert.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> SCRIPT_LINES = {
    "客户服务部门负责处理发票和退款事务",          "お問い合わせありがとうございます",
    "고객 서비스 부서에서 처리합니다",             "प्रिय ग्राहक आपका धन्यवाद स्वीकार करें",
    "السلام عليكم الأول لا",                      "שלום עולם ותודה רבה",
    "Καλημέρα σας και ευχαριστώ",                 "Спасибо за ваш заказ",
    "Zażółć gęślą jaźń",
};

std::string checker(const std::vector<std::string>& argv) {
  ProgramResult result = run_program(argv, 120);
  EXPECT_EQ(result.exit_code, 0) << argv[0] << ": " << result.out << result.err;
  return result.out;
}

// pdftotext's lines without the bidi embedding marks it puts around right-to-left lines,
// white space at the ends trimmed.
std::vector<std::string> lines_read(const fs::path& pdf) {
  std::string text = checker({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
  for (const char* mark : {"\u202A", "\u202B", "\u202C"})
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    size_t first = line.find_first_not_of(" \t"), last = line.find_last_not_of(" \t");
    if (first != std::string::npos) lines.push_back(line.substr(first, last - first + 1));
  }
  return lines;
}

void expect_subset_fonts(const fs::path& pdf) {
  std::istringstream rows(checker({"/usr/bin/pdffonts", pdf.string()}));
  std::string row;
  std::getline(rows, row);
  std::getline(rows, row);
  bool any = false;
  for (; std::getline(rows, row); any = true) {
    EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;  // embedded, subset, mapped to Unicode
    EXPECT_EQ(row.substr(6, 1), "+") << row;
  }
  EXPECT_TRUE(any);
}

TEST(ScriptCopies, EveryScriptReadsBackWholeFromTextCsvAndEbookCopies) {
  test::TempDir dir("scripts");
  std::string text, csv, epub;
  for (const auto& line : SCRIPT_LINES) {
    text += line + "\n";
    csv += "\"" + line + "\",x\n";
    epub += (epub.empty() ? "" : "</p><p>") + line;
  }
  test::write_bytes(dir / "scripts.txt", text);
  test::write_bytes(dir / "scripts.csv", csv);
  test::write_epub(dir / "scripts.epub", epub);
  for (const char* name : {"scripts.txt", "scripts.csv", "scripts.epub"}) {
    SCOPED_TRACE(name);
    fs::path pdf = to_pdf(dir / name, dir / "opened").pdf;
    std::vector<std::string> read = lines_read(pdf);
    for (const auto& line : SCRIPT_LINES) {
      bool found = std::any_of(read.begin(), read.end(), [&](const std::string& r) { return r.find(line) != std::string::npos; });
      EXPECT_TRUE(found) << line;
    }
    expect_subset_fonts(pdf);
    checker({"/usr/bin/qpdf", "--check", pdf.string()});
  }
}

std::string without_spaces(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\u202B") == 0 || text.compare(i, 3, "\u202C") == 0) {
      i += 2;
    } else if (!std::isspace(static_cast<unsigned char>(text[i]))) {
      out += text[i];
    }
  }
  return out;
}

// Lines wider than the page are wrapped, never cut at the frame: Thai breaks between words
// without spaces, and a run with no break at all is broken anyway.
TEST(ScriptCopies, LinesWiderThanThePageWrapWithEveryLetter) {
  std::string thai, run;
  for (int i = 0; i < 12; ++i) thai += "ภาษาไทยเป็นภาษาที่ไม่มีช่องว่างระหว่างคำ";
  for (int i = 0; i < 300; ++i) run += char('a' + i % 26);
  for (const std::string& line : {thai, run, "客户服务部门负责处理发票和退款事务" + thai}) {
    test::TempDir dir("wide");
    test::write_bytes(dir / "wide.txt", line + "\n");
    fs::path pdf = to_pdf(dir / "wide.txt", dir / "opened").pdf;
    std::string read = checker({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
    EXPECT_EQ(without_spaces(read), without_spaces(line));
  }
}

// A CJK program is cut to the copy's letters before it is embedded: a line of Japanese
// must not carry the subsetter's leftovers of the whole collection (65 KB uncut).
TEST(ScriptCopies, ALineOfJapaneseMakesASmallCopy) {
  test::TempDir dir("japanese");
  test::write_bytes(dir / "ja.txt", "お問い合わせありがとうございます。明日までに請求書を送ります。\n");
  fs::path pdf = to_pdf(dir / "ja.txt", dir / "opened").pdf;
  EXPECT_LT(fs::file_size(pdf), 30'000u);
  EXPECT_NE(checker({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf.string(), "-"}).find("明日までに請求書を送ります"),
            std::string::npos);
}

}  // namespace
}  // namespace oz
