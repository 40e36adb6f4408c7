// The translated PDF: marks into blocks, where pictures go, the body's HTML, the names, and
// the PDF itself read back by Poppler and checked by qpdf, in scripts of several kinds.
#include "translate/translate_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "document/mupdf/mu_pdf.h"
#include "document/model/pdf_model.h"
#include "document/text/unicode_text.h"
#include "editing/pictures/picture_list.h"
#include "tests/document/model_test_util.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/support/temp_dir.h"

namespace oz::translate {
namespace {

namespace fs = std::filesystem;
using test::checked_tool;

// Leaves kind at the default of Block, which the cases below use for plain paragraph text. The
// other builders here set kind themselves.
Block lines(std::vector<std::string> items, bool rtl = false) {
  Block b;
  b.items = std::move(items);
  b.rtl = rtl;
  return b;
}
// The text is given without its # marks, and level is the level wanted after capping, not the
// number of marks typed.
Block heading(int level, std::string text) {
  Block b;
  b.kind = Block::heading;
  b.level = level;
  b.text = std::move(text);
  return b;
}
// Builds on lines() so that items and direction are filled the same way, then changes the kind.
Block list(std::vector<std::string> items, bool rtl = false) {
  Block b = lines(std::move(items), rtl);
  b.kind = Block::list;
  return b;
}
// Rows hold their cells in reading order, for right-to-left tables too. Turning the columns round
// is left to the HTML step.
Block table(std::vector<std::vector<std::string>> rows, bool rtl = false) {
  Block b;
  b.kind = Block::table;
  b.rows = std::move(rows);
  b.rtl = rtl;
  return b;
}

TEST(TranslatedBlocks, MarksBecomeHeadingsListsTablesAndParagraphs) {
  // Eighty characters stand for a full line of running text. In the case that uses it, such a line
  // becomes a paragraph of its own, while short lines next to each other share one block.
  const std::string eighty(80, 'x');
  struct Case {
    std::string text;
    std::vector<Block> want;
  };
  // Rules to read from the cases: levels stop at 2, so six marks give level 2, but seven marks, or
  // a mark without a blank, stay text. A lone # yields no block yet still splits the text around
  // it. A table needs two rows that agree: cell counts of 3, 2 and 4 remain lines. A last
  // paragraph of 12 is dropped as a page number, also before the cut-short note, while 12345, Page
  // 2 and a 12 inside a paragraph stay. The first letter with a direction decides rtl, so "123"
  // before Hebrew does not count.
  const Case cases[] = {
      {"# Title\n## Sub\n###### Six\n####### Seven\n#word", {heading(1, "Title"), heading(2, "Sub"), heading(2, "Six"), lines({"####### Seven", "#word"})}},
      {"before\n#\nafter", {lines({"before"}), lines({"after"})}},
      {"**Bold**  and __under__\r\n\r\n\tnext   line\rlast", {lines({"Bold and under"}), lines({"next line", "last"})}},
      {"- one\n* two\n\u2022 three\n\u2013 four\n-five", {list({"one", "two", "three", "four"}), lines({"-five"})}},
      {"a | b", {lines({"a | b"})}},
      {"a | b\nc | d", {table({{"a", "b"}, {"c", "d"}})}},
      {"| Name | Sum |\n|---|:--:|\n| Tea | 3 |", {table({{"Name", "Sum"}, {"Tea", "3"}})}},
      {"|a|b|\n|c|d|\n|e|", {table({{"a", "b"}, {"c", "d"}}), lines({"|e|"})}},
      {"Acme | Street 1 | 1000 Town\nVAT 12 | Tel 5\nIBAN | X | Y | Z", {lines({"Acme | Street 1 | 1000 Town", "VAT 12 | Tel 5", "IBAN | X | Y | Z"})}},
      {"text\n\n12", {lines({"text"})}},
      {"text\n\n12345", {lines({"text"}), lines({"12345"})}},
      {"text\n\nPage 2", {lines({"text"}), lines({"Page 2"})}},
      {"text\n12\n\n[The translation of this page was cut short - it is too long for one answer.]",
       {lines({"text", "12"}), lines({"[The translation of this page was cut short - it is too long for one answer.]"})}},
      {"text\n\n12\n\n[The translation of this page was cut short - it is too long for one answer.]",
       {lines({"text"}), lines({"[The translation of this page was cut short - it is too long for one answer.]"})}},
      {"short\n" + eighty + "\nshort too", {lines({"short"}), lines({eighty}), lines({"short too"})}},
      {"\u0645\u0631\u062d\u0628\u0627 hello\n\n123 \u05e9\u05dc\u05d5\u05dd\n\n- \u0627\u0644\u0623\u0648\u0644", {lines({"\u0645\u0631\u062d\u0628\u0627 hello"}, true), lines({"123 \u05e9\u05dc\u05d5\u05dd"}, true), list({"\u0627\u0644\u0623\u0648\u0644"}, true)}},
      {"hello \u0645\u0631\u062d\u0628\u0627\n\n42 !", {lines({"hello \u0645\u0631\u062d\u0628\u0627"}), lines({"42 !"})}},
  };
  // Blocks are compared whole, so a wrong kind, level or direction fails as well as wrong text.
  // The source text is printed because the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(blocks(c.text), c.want) << c.text;
}

// Takes a corner and a size and returns corners, so box(40, 30, 120, 60) reaches from 40, 30 to
// 160, 90.
Rect box(double x0, double y0, double w, double h) { return {x0, y0, x0 + w, y0 + h}; }

TEST(TranslatedPictures, PlacesKeepSideSizeAndOrderAndLeaveOutRulesDotsAndScans) {
  // Rules, dots and a scan are left out; a logo above the words goes to the top.
  auto places = picture_places(595, 842, 120, {box(40, 300, 500, 10), box(40, 400, 15, 20), box(0, 0, 595, 842),
                                               box(40, 30, 120, 60), box(420, 500, 120, 80), box(10, 600, 700, 100)});
  // An ASSERT, since the lines below index the result. Of the six boxes the 10 high rule, the 15
  // by 20 dot and the page-sized scan are gone.
  ASSERT_EQ(places.size(), 3u);
  // The logo ends at 30 + 60 = 90, above the 120 passed as the top of the words, which makes it a
  // "top" picture. The next one starts at 500 and goes to the end.
  EXPECT_EQ(places[0].where, "top");
  EXPECT_EQ(places[0].align, "left");
  EXPECT_EQ(places[0].width, 120);
  EXPECT_EQ(places[1].where, "end");
  EXPECT_EQ(places[1].align, "right");
  EXPECT_EQ(places[2].align, "center");  // wider than the frame: scaled to 459 and centred
  EXPECT_EQ(places[2].width, 459);
  // Height shrinks by the same factor as width: 100 * 459 / 700 = 65.57, rounded to one decimal.
  EXPECT_EQ(places[2].height, 65.6);
  // A tall picture is kept within a page's height; one in the middle is centred.
  auto tall = picture_places(1200, 2000, std::nullopt, {box(560, 100, 80, 900)});
  // Here the height is the limit: 900 becomes 700, and the width follows as 80 * 700 / 900 = 62.2.
  // The middle of the box is at x 600, half of the 1200 wide page.
  ASSERT_EQ(tall.size(), 1u);
  EXPECT_EQ(tall[0].height, 700);
  EXPECT_EQ(tall[0].width, 62.2);
  EXPECT_EQ(tall[0].align, "center");
  EXPECT_EQ(tall[0].where, "top");  // a page without words
  // Ten pictures: the first eight, top to bottom, then left to right.
  std::vector<Rect> ten;
  // Five rows of two, added last to first so that the expected order can come only from sorting. k
  // / 2 is a whole-number division: k = 6 and k = 7 both give row 3, at y = 100 + 180.12.
  for (int k = 9; k >= 0; --k) ten.push_back(box(k % 2 ? 300 : 40, 100 + (k / 2) * 60.04, 50, 50));
  auto eight = picture_places(595, 842, 10, ten);
  ASSERT_EQ(eight.size(), 8u);
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(eight[k].rect.x0, k % 2 ? 300 : 40) << k;
    // The rectangle comes back rounded to two decimals. The comparison is exact, so the expected
    // value has to go through the same rounding.
    EXPECT_EQ(eight[k].rect.y0, round2(100 + (k / 2) * 60.04)) << k;
  }
}

TEST(TranslatedBody, EveryBlockAndPictureAsEscapedHtml) {
  // The logo is marked "top" and the other two "end". Those two overlap in height, 500 to 580 and
  // 510 to 590, and are expected side by side in one row.
  PicturePlace logo{{40, 30, 160, 90}, "top", "left", 120, 60, "png", "p0-1.png"};
  PicturePlace left{{40, 500, 140, 580}, "end", "left", 100, 80, "png", "p0-2.png"};
  PicturePlace right{{400, 510, 500, 590}, "end", "right", 100, 80, "png", "p0-3.png"};
  // Keys are page indexes from zero, so key 4 is shown as "Page 5". Page 1 holds blanks alone and
  // must leave no page line. The closing 3 of the last page is dropped as a page number.
  Translations pages = {
      {0, "# Head <img src=x>\n## Sub \"q\" 'a'\n\nLine one\nLine & two\n\n- a\n- b\n\nx | y\n1 | 2 | 3\n4 | 5 | 6\n\n"
          "\u0627\u0644\u0623\u0648\u0644 | \u062b\u0627\u0646\u064a\n\u062c | \u062f\n\n- \u0639\u0631\u0628\u064a\n\n"
          "[The translation of this page was cut short here.]"},
      {1, "  \n "},
      {4, "\u05e9\u05dc\u05d5\u05dd\n\n3"},
  };
  // Headings come out one level deeper, # as h2 and ## as h3. The row "x | y" gets an empty third
  // cell to match the rows of three. An Arabic table has its cells written in reverse, so the
  // first column lands on the right, and an Arabic list becomes paragraphs with a typed bullet.
  // The "end" pictures sit in a table of three cells, left, center and right, with the unused
  // middle one kept so that the others hold their sides.
  std::string want =
      "<p class=\"pg first\">Page 1</p>\n"
      "<p class=\"pic\" style=\"text-align:left\"><img src=\"p0-1.png\" style=\"width:120.0pt;height:60.0pt\"></p>\n"
      "<h2>Head &lt;img src=x&gt;</h2>\n"
      "<h3>Sub &quot;q&quot; &#x27;a&#x27;</h3>\n"
      "<p>Line one<br>Line &amp; two</p>\n"
      "<ul><li>a</li><li>b</li></ul>\n"
      "<table><tr><td>x</td><td>y</td><td></td></tr><tr><td>1</td><td>2</td><td>3</td></tr><tr><td>4</td><td>5</td><td>6</td></tr></table>\n"
      "<table><tr><td dir=\"rtl\">\u062b\u0627\u0646\u064a</td><td dir=\"rtl\">\u0627\u0644\u0623\u0648\u0644</td></tr>"
      "<tr><td dir=\"rtl\">\u062f</td><td dir=\"rtl\">\u062c</td></tr></table>\n"
      "<p class=\"li\" dir=\"rtl\">\u2022 \u0639\u0631\u0628\u064a</p>\n"
      "<p class=\"note\">[The translation of this page was cut short here.]</p>\n"
      "<table class=\"pics\"><tr><td style=\"text-align:left\"><img src=\"p0-2.png\" style=\"width:100.0pt;height:80.0pt\"></td>"
      "<td style=\"text-align:center\"></td>"
      "<td style=\"text-align:right\"><img src=\"p0-3.png\" style=\"width:100.0pt;height:80.0pt\"></td></tr></table>\n"
      "<p class=\"pg\">Page 5</p>\n"
      "<p dir=\"rtl\">\u05e9\u05dc\u05d5\u05dd</p>";
  // The pictures are keyed by the same page index as the texts. Pieces are joined by line breaks,
  // with none after the last.
  EXPECT_EQ(html(pages, {{0, {logo, left, right}}}), want);
  // A page of blanks gives an empty string, without even a page line.
  EXPECT_EQ(html({{0, " \n"}}, {}), "");
}

TEST(TranslatedBody, AHeadingsRunsOfOneScriptForTheHeadingFaceGoInSpansWithTheirBlanksAndMarks) {
  // Takes the place of the question whether the heading face should set a run. It says yes as soon
  // as one character lies beyond ASCII, which lets the test see how runs are cut without loading a
  // font.
  auto not_ascii = [](std::u32string_view run) { return std::any_of(run.begin(), run.end(), [](char32_t c) { return c > 0x7F; }); };
  // Sets the text as a heading with a paragraph after it and returns the h2 element from the first
  // piece. The 5 is the length of the closing tag, so that tag is included.
  auto heading_html = [&](const std::string& text) {
    std::vector<BodyPiece> pieces = body_pieces({{0, "# " + text + "\n\nx"}}, {}, nullptr, not_ascii);
    std::string html = pieces.at(0).html;
    size_t from = html.find("<h2"), to = html.find("</h2>");
    return html.substr(from, to + 5 - from);
  };
  // The blank after the Han letters goes into their span, while "3: " before them stays outside.
  // The angle brackets are escaped as in any other text.
  EXPECT_EQ(heading_html("3: \u65e5\u672c <b>"), "<h2>3: <span class=\"hf\">\u65e5\u672c </span>&lt;b&gt;</h2>");
  // A virama and a joiner stay with their letters; the bidi direction stays on the heading.
  EXPECT_EQ(heading_html("\u0915\u094d\u200d\u0937 A"), "<h2><span class=\"hf\">\u0915\u094d\u200d\u0937 </span>A</h2>");
  // The direction is an attribute of the heading and not of the span, so the digit outside the
  // span is ordered by it too.
  EXPECT_EQ(heading_html("\u05e9\u05dc\u05d5\u05dd 2"), "<h2 dir=\"rtl\"><span class=\"hf\">\u05e9\u05dc\u05d5\u05dd </span>2</h2>");
  // No run passes the test for the face, so the heading has no span at all.
  EXPECT_EQ(heading_html("Plain"), "<h2>Plain</h2>");
  // A word keeps one face: its letters of plain ASCII go along with the rest of its script.
  EXPECT_EQ(heading_html("Việt Nam"), "<h2><span class=\"hf\">Việt Nam</span></h2>");
  // Digits belong to no script of their own here: the 1 after the Greek word stays outside, though
  // the blank before it goes in.
  EXPECT_EQ(heading_html("Κεφ 1"), "<h2><span class=\"hf\">Κεφ </span>1</h2>");
}

TEST(TranslatedNames, TitleFooterAndASafeFileName) {
  // Outer blanks, the extension and the "_edited" ending are all removed. Below, just the last
  // extension goes, an ending as long as ".longext" is not taken for one, and an empty name falls
  // back to "Document".
  EXPECT_EQ(title(" Report_edited.pdf "), "Report");
  EXPECT_EQ(title("archive.tar.gz"), "archive.tar");
  EXPECT_EQ(title("notes.longext"), "notes.longext");
  EXPECT_EQ(title(""), "Document");
  EXPECT_EQ(footer("Letter_edited.pdf", "French"), "Letter - French \u00b7 translated by AI");
  struct Case {
    std::string name, language, want;
  };
  // Each character a file name can't hold becomes one dash: the seven after the c, control
  // character included, give seven dashes. Leading dots and blanks are removed, so a name made of
  // them leaves the separator dash, and a blank language adds nothing after it.
  const Case cases[] = {
      {"Letter_edited.pdf", "German", "Letter - German.pdf"},
      {"a/b:c*?\"<>|\x01.pdf", "French", "a-b-c------- - French.pdf"},
      {"...", "French", "- French.pdf"},
      {". .pdf", " ", "-.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_name(c.name, c.language), c.want) << c.name;
  std::string cjk;
  // Each of these letters takes three bytes in UTF-8, 900 bytes in all, so the limit on bytes is
  // met before the one on characters.
  for (int k = 0; k < 300; ++k) cjk += "\u6587";
  std::string long_name = file_name(cjk + ".pdf", "Chinese (Simplified)");
  // 204 is 200 bytes for the name and 4 for ".pdf".
  EXPECT_LE(long_name.size(), 204u);
  EXPECT_EQ(long_name.substr(long_name.size() - 4), ".pdf");
  // 66 letters are 198 bytes and a 67th would make 201. Decoding the name also shows that the cut
  // falls between letters and not inside one. The language, which comes last, is cut off with the
  // rest.
  EXPECT_EQ(utf8_to_u32(long_name.substr(0, long_name.size() - 4)), std::u32string(66, U'\u6587'));
  std::string latin(300, 'a');
  // With one byte per letter the limit of 150 characters applies first. The input has no
  // extension, and ".pdf" is added all the same.
  EXPECT_EQ(file_name(latin, "English"), std::string(150, 'a') + ".pdf");
}

TEST(TranslatedPdf, ALongNameIsCutToOneFooterLine) {
  test::TempDir dir("tpdf");
  std::string name = "The annual statement of every account held with us";
  // Makes the name far wider than the space left of the page number, so it must be shortened.
  for (int k = 0; k < 4; ++k) name += " and every account held with us";
  fs::path pdf = make_pdf(dir / "long.pdf", name + ".pdf", "French", {{0, "Bonjour"}}, {});
  std::vector<std::vector<test::PopplerWord>> words = test::poppler_words(pdf);
  ASSERT_EQ(words.size(), 1u);
  std::string footer_line;
  for (const auto& w : words[0]) {
    // The footer is told apart by position: words starting above 790 are body text, and those
    // starting at 479 or further right are the page number.
    if (w.box.y0 < 790 || w.box.x0 >= 479) continue;
    EXPECT_NEAR(w.box.y0, 796.6, 1) << w.text;  // one line
    EXPECT_LE(w.box.x1, 479) << w.text;
    footer_line += (footer_line.empty() ? "" : " ") + w.text;
  }
  // rfind with position 0 looks at the start alone, so this asks whether the line begins with
  // these words.
  EXPECT_EQ(footer_line.rfind("The annual statement", 0), 0u) << footer_line;
  // Just the name is shortened, with an ellipsis at the cut. The language and the note on the AI
  // translation must come through whole.
  EXPECT_NE(footer_line.find("\u2026 - French \u00b7 translated by AI"), std::string::npos) << footer_line;
}

TEST(TranslatedPdf, NothingTranslatedWritesNothing) {
  test::TempDir dir("tpdf");
  // Neither entry counts as a page: the first holds blanks, the second has a negative index
  // although its text is real. The error must come before anything is left on disk, which the next
  // line checks.
  EXPECT_THROW(make_pdf(dir / "x.pdf", "Doc.pdf", "French", {{0, "  "}, {-1, "text"}}, {}), ValueError);
  EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

// Poppler's text of one page, its bidi marks taken out.
std::string page_text(const fs::path& pdf, int page) {
  // The page counts from 1 here, unlike the keys of Translations. Giving it as both first and last
  // page limits the output to it, and the final dash sends the text to standard output.
  std::string text = checked_tool({"pdftotext", "-enc", "UTF-8", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"});
  // Each of these marks takes three bytes in UTF-8, hence the 3 in erase. They would otherwise
  // stand between letters and break the searches for whole words.
  for (const char* mark : {"\u202A", "\u202B", "\u202C"})
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
  return text;
}

// Each of the words comes in the text, in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& words) {
  // at moves past each word found, so a repeated word needs a second occurrence. After a miss it
  // stays where it was, and the words that follow are still looked for and reported.
  size_t at = 0;
  for (const auto& word : words) {
    size_t found = text.find(word, at);
    EXPECT_NE(found, std::string::npos) << word << " after " << at << " in\n" << text;
    if (found != std::string::npos) at = found + word.size();
  }
}

std::string info_line(const std::string& info, const std::string& key) {
  std::smatch m;
  // The key has to start a line, and the value runs to the end of that line. The key goes into the
  // pattern as it is, so it must hold no regex signs. A missing key gives an empty string.
  std::regex line("(^|\n)" + key + ":\\s*([^\n]*)");
  return std::regex_search(info, m, line) ? std::string(m[2]) : "";
}

// Matches the whole word and returns the first hit, or null. The pointer leads into the given
// vector and is good only as long as that vector is unchanged.
const test::PopplerWord* find_word(const std::vector<test::PopplerWord>& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

// Thai is written without spaces between words, and a run of letters may be wider than the frame.
const std::string THAI =
    "\u0e02\u0e2d\u0e1a\u0e04\u0e38\u0e13\u0e17\u0e35\u0e48\u0e43\u0e0a\u0e49\u0e1a\u0e23\u0e34\u0e01\u0e32\u0e23"
    "\u0e02\u0e2d\u0e07\u0e40\u0e23\u0e32\u0e40\u0e23\u0e32\u0e08\u0e30\u0e08\u0e31\u0e14\u0e2a\u0e48\u0e07"
    "\u0e2a\u0e34\u0e19\u0e04\u0e49\u0e32\u0e02\u0e2d\u0e07\u0e04\u0e38\u0e13\u0e20\u0e32\u0e22\u0e43\u0e19"
    "\u0e2a\u0e32\u0e21\u0e27\u0e31\u0e19\u0e17\u0e33\u0e01\u0e32\u0e23\u0e02\u0e2d\u0e1a\u0e04\u0e38\u0e13"
    "\u0e17\u0e35\u0e48\u0e43\u0e0a\u0e49\u0e1a\u0e23\u0e34\u0e01\u0e32\u0e23\u0e02\u0e2d\u0e07\u0e40\u0e23\u0e32"
    "\u0e40\u0e23\u0e32\u0e08\u0e30\u0e08\u0e31\u0e14\u0e2a\u0e48\u0e07\u0e2a\u0e34\u0e19\u0e04\u0e49\u0e32";
// 123 characters without a blank, so it has to be broken inside the word to fit the frame.
const std::string RUN = "reference:" + std::string(110, 'q') + "end";

// Also drops the form feed that pdftotext writes at the end of a page. Going byte by byte is fine
// in UTF-8, since no byte of a longer character equals one of these three. It lets a text be found
// again wherever its lines were broken.
std::string without_blanks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\f') out += c;
  return out;
}

std::string long_english() {
  std::string text = "# A long letter\n\n";
  // The paragraphs are numbered so that the first and the last can be looked for by name on the
  // pages where the letter starts and ends.
  for (int k = 1; k <= 90; ++k) text += "Paragraph " + std::to_string(k) + " tells one more thing the reader wants to know about the order.\n\n";
  return text;
}

TEST(TranslatedPdf, ScriptsReadBackInOrderWithSubsetFontsFootersAndTheirPlaces) {
  test::TempDir dir("tpdf");
  // The first three texts fit a page each, the letter starts on page 4 and runs over at least one
  // more, and the Thai text has the last page. The checks below rely on this: count - 1 is where
  // the letter ends and count is the Thai page.
  Translations pages = {
      {0, "# \u53d1\u7968\u8bf4\u660e\n\n\u5ba2\u6237\u670d\u52a1\u90e8\u95e8\u8d1f\u8d23\u5904\u7406\u53d1\u7968\u548c\u9000\u6b3e\u4e8b\u52a1\n\n"
          "- \u7b2c\u4e00\u9879\n- \u7b2c\u4e8c\u9879\n\n\u9879\u76ee | \u91d1\u989d\n\u670d\u52a1\u8d39 | 100\n\u7a0e | 20"},
      {1, "\u092a\u094d\u0930\u093f\u092f \u0917\u094d\u0930\u093e\u0939\u0915\n\u0906\u092a\u0915\u093e \u0927\u0928\u094d\u092f\u0935\u093e\u0926"},
      {2, "\u0639\u0632\u064a\u0632\u064a \u0627\u0644\u0639\u0645\u064a\u0644\n\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 \u0627\u0644\u0623\u0648\u0644\n\n"
          "\u0627\u0644\u0628\u0646\u062f | \u0627\u0644\u0645\u0628\u0644\u063a\n\u0627\u0644\u0631\u0633\u0648\u0645 | 100\n\u0627\u0644\u0636\u0631\u064a\u0628\u0629 | 20"},
      {3, long_english()},
      {4, THAI + "\n\n" + RUN},
  };
  fs::path pdf = make_pdf(dir / "out.pdf", "Invoice_edited.pdf", "Arabic", pages, {}, "ar");
  EXPECT_EQ(pdf, dir / "out.pdf");
  EXPECT_EQ(test::run_tool({"qpdf", "--check", pdf.string()}).code, 0);

  std::string info = checked_tool({"pdfinfo", pdf.string()});
  EXPECT_EQ(info_line(info, "Title"), "Invoice - Arabic");
  EXPECT_EQ(info_line(info, "Subject"), "Translated into Arabic");
  EXPECT_EQ(info_line(info, "Producer"), "Orlenzo");
  EXPECT_EQ(info_line(info, "Creator"), "Orlenzo");
  EXPECT_NE(info_line(info, "Page size").find("595 x 842 pts (A4)"), std::string::npos) << info;
  int count = std::stoi(info_line(info, "Pages"));
  // Three short pages, at least two for the letter and one for the Thai text.
  EXPECT_GE(count, 6);

  std::istringstream fonts(checked_tool({"pdffonts", pdf.string()}));
  std::string row;
  // pdffonts prints a line of headings and a line of dashes first. Both are read and thrown away.
  std::getline(fonts, row);
  std::getline(fonts, row);
  int font_rows = 0;
  while (std::getline(fonts, row)) {
    ++font_rows;
    EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;  // embedded, subset, mapped to Unicode
    // A subset font's name starts with a tag of six letters and a plus sign, so the plus is at
    // index 6.
    EXPECT_EQ(row.substr(6, 1), "+") << row;
  }
  // Keeps the loop above from passing on an empty or very short list.
  EXPECT_GT(font_rows, 3);

  expect_in_order(page_text(pdf, 1), {"Page 1", "\u53d1\u7968\u8bf4\u660e", "\u5ba2\u6237\u670d\u52a1\u90e8\u95e8\u8d1f\u8d23\u5904\u7406\u53d1\u7968\u548c\u9000\u6b3e\u4e8b\u52a1",
                                      "\u7b2c\u4e00\u9879", "\u7b2c\u4e8c\u9879", "\u9879\u76ee", "\u91d1\u989d", "\u670d\u52a1\u8d39", "100", "\u7a0e", "20"});
  expect_in_order(page_text(pdf, 2), {"Page 2", "\u092a\u094d\u0930\u093f\u092f \u0917\u094d\u0930\u093e\u0939\u0915", "\u0906\u092a\u0915\u093e \u0927\u0928\u094d\u092f\u0935\u093e\u0926"});
  expect_in_order(page_text(pdf, 3), {"Page 3", "\u0639\u0632\u064a\u0632\u064a", "\u0627\u0644\u0639\u0645\u064a\u0644", "\u0627\u0644\u0633\u0644\u0627\u0645",
                                      "\u0627\u0644\u0623\u0648\u0644"});
  expect_in_order(page_text(pdf, 4), {"Page 4", "A long letter", "Paragraph 1 tells"});
  // The end of the letter must be on the page just before the Thai one, so nothing was lost at the
  // page breaks.
  expect_in_order(page_text(pdf, count - 1), {"Paragraph 90 tells one more thing"});
  // Every Thai letter and the whole long run come through, broken into lines that fit the frame.
  expect_in_order(without_blanks(page_text(pdf, count)), {"Page5", THAI, RUN});

  std::vector<std::vector<test::PopplerWord>> words = test::poppler_words(pdf);
  ASSERT_EQ(int(words.size()), count);
  for (int k = 0; k < count; ++k) {
    std::string footer_words, number;
    for (const auto& w : words[size_t(k)]) {
      // The body frame runs from 56 to 539 across and from 56 to 778 down, so a word that starts
      // at 790 or lower belongs to the footer. The small allowances below are for boxes that reach
      // a little beyond the letters.
      if (w.box.y0 >= 790) {
        EXPECT_GE(w.box.y0, 798 - 1.5) << w.text;  // Poppler's boxes reach a little above the type
        EXPECT_LE(w.box.y1, 812 + 1) << w.text;
        (w.box.x0 >= 479 ? number : footer_words) += (w.box.x0 >= 479 && !number.empty() ? " " : "") + w.text;
        continue;
      }
      EXPECT_GE(w.box.x0, 56 - 1) << "page " << k + 1 << " " << w.text;
      EXPECT_LE(w.box.x1, 539 + 1) << "page " << k + 1 << " " << w.text;
      EXPECT_GE(w.box.y0, 56 - 2.5) << "page " << k + 1 << " " << w.text;
      EXPECT_LE(w.box.y1, 778 + 1) << "page " << k + 1 << " " << w.text;
    }
    // The number is gathered from several words, such as "3", "of" and "9", joined by blanks in
    // the order Poppler gives them.
    EXPECT_EQ(number, std::to_string(k + 1) + " of " + std::to_string(count)) << "page " << k + 1;
    EXPECT_EQ(footer_words.substr(0, 7), "Invoice") << "page " << k + 1;
  }
  // Right to left: lines end at the frame's right edge, the first column is on the right
  // (Poppler reads each Arabic letter as a word of its own: lines are taken by their top).
  std::map<long, std::pair<double, double>> rtl_lines;  // by top: leftmost and rightmost edge
  for (const auto& w : words[2]) {
    // Leaves out the "Page 3" line at the top, which is set from the left, and the footer.
    if (w.box.y0 < 70 || w.box.y0 > 790) continue;
    // A new line starts with left at 1e9 and right at 0, so its first word sets both edges.
    // Rounding the top brings the letters of one line under one key, and the map keeps the lines
    // from top to bottom.
    auto& [left, right] = rtl_lines.try_emplace(std::lround(w.box.y0), 1e9, 0).first->second;
    left = std::min(left, w.box.x0);
    right = std::max(right, w.box.x1);
  }
  // Two lines of text and the first table row are walked through below. Without them the iterator
  // would run past the end.
  ASSERT_GE(rtl_lines.size(), 3u);
  auto line = rtl_lines.begin();
  EXPECT_NEAR(line->second.second, 539, 1);
  EXPECT_NEAR((++line)->second.second, 539, 1);
  ++line;  // the table's first row: its first cell inside the grid's right edge, the second far left
  // The 4 is the padding between the grid's edge and the cell's text.
  EXPECT_NEAR(line->second.second, 539 - 4, 1.5);
  EXPECT_LT(line->second.first, 300);
  // Left to right, a table's first column is on the left, its cells padded inside the grid.
  const test::PopplerWord* item = find_word(words[0], "\u9879\u76ee");
  ASSERT_NE(item, nullptr);
  EXPECT_NEAR(item->box.x0, 56 + 4, 1.5);
}

TEST(TranslatedPdf, ATableCellTallerThanAPageIsCutAndTheCellsAfterItKeepTheirPlaces) {
  test::TempDir dir("tpdf");
  std::string tall;
  // 1200 words, far more than one page can hold in a column.
  for (int k = 0; k < 400; ++k) tall += "tall cell words ";
  fs::path pdf = make_pdf(dir / "tall.pdf", "Tall.pdf", "English", {{0, "Head | Other\n" + tall + "| short\nlast | row"}}, {}, "en");
  EXPECT_EQ(test::run_tool({"qpdf", "--check", pdf.string()}).code, 0);
  std::vector<std::vector<test::PopplerWord>> words = test::poppler_words(pdf);
  // An ASSERT, because words[1] and words[2] are read next.
  ASSERT_EQ(words.size(), 3u);  // the heads, the tall row alone, the last row
  const test::PopplerWord* head = find_word(words[0], "Head");
  const test::PopplerWord* short_cell = find_word(words[1], "short");
  const test::PopplerWord* last = find_word(words[2], "last");
  const test::PopplerWord* row = find_word(words[2], "row");
  ASSERT_TRUE(head && short_cell && last && row);
  // Rows on different pages must still share their columns: "last" stands under "Head", and
  // "short" starts at the same x as "row".
  EXPECT_NEAR(last->box.x0, head->box.x0, 0.5);
  EXPECT_GT(row->box.x0, last->box.x1 + 100);
  EXPECT_NEAR(short_cell->box.x0, row->box.x0, 0.5);
  int shown = 0;
  for (const auto& w : words[1]) {
    // Skips the footer and the one word of the second cell, which leaves the words of the tall
    // cell to be checked.
    if (w.box.y0 >= 790 || w.text == "short") continue;
    ++shown;
    EXPECT_LT(w.box.x1, short_cell->box.x0) << w.text;  // the first column's words only
    EXPECT_LE(w.box.y1, 778 + 1) << w.text;
  }
  // Shows that the page is well filled with the cell's words, and that the checks in the loop
  // really ran.
  EXPECT_GT(shown, 100);
  // What doesn't fit of the tall cell is cut off and not carried over, so the last page holds the
  // last row and the footer.
  for (const auto& w : words[2]) EXPECT_TRUE(w.box.y0 >= 790 || w.text == "last" || w.text == "row") << w.text;
}

// The names of the PDF's fonts as pdffonts lists them, without their subset tags.
std::vector<std::string> font_names(const fs::path& pdf) {
  std::istringstream rows(checked_tool({"pdffonts", pdf.string()}));
  std::vector<std::string> names;
  std::string row;
  // Reads away the two header lines. The work is done in the condition, so the body is empty.
  for (int header = 0; header < 2 && std::getline(rows, row); ++header) {
  }
  while (std::getline(rows, row)) {
    std::string name = row.substr(0, row.find(' '));
    // Seven characters go, the six letters of the tag and the plus sign. A name without a plus at
    // index 6 is kept as it is.
    names.push_back(name.size() > 7 && name[6] == '+' ? name.substr(7) : name);
  }
  return names;
}

TEST(TranslatedPdf, HeadingsInEveryScriptAreInABoldSansFaceAndReadBackWhole) {
  struct Script {
    const char* lang;
    std::string heading;
    const char* face;  // besides the built-in Latin faces; none where Helvetica Bold has every letter
  };
  // Japanese, Chinese and Korean each expect their own CJK face, while Arabic and Persian share
  // one. Greek and Ukrainian have an empty face, since the built-in bold covers them.
  const Script scripts[] = {
      {"ja", "\u3054\u6ce8\u6587\u306e\u304a\u77e5\u3089\u305b", "NotoSansCJKjp-Bold"},
      {"zh-Hans", "\u8d26\u6237\u6708\u5ea6\u62a5\u8868", "NotoSansCJKsc-Bold"},
      {"ko", "\uc6d4\uac04 \uacc4\uc88c \uba85\uc138\uc11c", "NotoSansCJKkr-Bold"},
      {"hi", "\u092e\u093e\u0938\u093f\u0915 \u0916\u093e\u0924\u093e \u0935\u093f\u0935\u0930\u0923", "NotoSansDevanagari-Bold"},
      {"bn", "\u09ae\u09be\u09b8\u09bf\u0995 \u09b9\u09bf\u09b8\u09be\u09ac", "NotoSansBengali-Bold"},
      {"ta", "\u0bae\u0bbe\u0ba4\u0bbe\u0ba8\u0bcd\u0ba4\u0bbf\u0bb0 \u0b95\u0ba3\u0b95\u0bcd\u0b95\u0bc1", "NotoSansTamil-Bold"},
      {"th", "\u0e43\u0e1a\u0e41\u0e08\u0e49\u0e07\u0e22\u0e2d\u0e14\u0e1a\u0e31\u0e0d\u0e0a\u0e35", "NotoSansThai-Bold"},
      {"ar", "\u0643\u0634\u0641 \u0627\u0644\u062d\u0633\u0627\u0628", "NotoSansArabic-Bold"},
      {"fa", "\u0635\u0648\u0631\u062a\u062d\u0633\u0627\u0628 \u0645\u0627\u0647\u0627\u0646\u0647", "NotoSansArabic-Bold"},
      {"he", "\u05d3\u05e3 \u05d7\u05e9\u05d1\u05d5\u05df", "NotoSansHebrew-Bold"},
      {"el", "\u039c\u03b7\u03bd\u03b9\u03b1\u03af\u03b1 \u03ba\u03b1\u03c4\u03ac\u03c3\u03c4\u03b1\u03c3\u03b7", ""},
      {"uk", "\u0429\u043e\u043c\u0456\u0441\u044f\u0447\u043d\u0430 \u0432\u0438\u043f\u0438\u0441\u043a\u0430", ""},
  };
  test::TempDir dir("tpdf");
  for (const Script& s : scripts) {
    // The "3: " in front gives each heading a Latin part as well, so both the built-in bold and
    // the face of the script have to turn up in one line.
    fs::path pdf = make_pdf(dir / (std::string(s.lang) + ".pdf"), "Statement.pdf", "English", {{0, "# 3: " + s.heading + "\n\nThe text."}}, {}, s.lang);
    std::vector<std::string> names = font_names(pdf);
    EXPECT_NE(std::find(names.begin(), names.end(), "NimbusSans-Bold"), names.end()) << s.lang;  // "3:"
    // An empty face has nothing to look for. In the loop below it matches no font name either, so
    // only the built-in faces pass for those two languages.
    if (*s.face) {
      EXPECT_NE(std::find(names.begin(), names.end(), s.face), names.end()) << s.lang;
    }
    // No regular face of the script: the rest is the built-in Latin faces (CharisSIL for the text).
    for (const std::string& name : names)
      EXPECT_TRUE(name.rfind("Nimbus", 0) == 0 || name == "CharisSIL" || name == s.face) << s.lang << ": " << name;
    // Blanks are removed on both sides, because a reader may split a heading into words at other
    // places.
    std::string text = without_blanks(page_text(pdf, 1));
    EXPECT_NE(text.find(without_blanks(s.heading)), std::string::npos) << s.lang << ": " << text;
    bool rtl = is_rtl(s.heading);  // Poppler reads the line from its right
    // Read from the right, the number and its colon come out swapped, as ":3".
    EXPECT_NE(text.find(rtl ? ":3" : "3:"), std::string::npos) << s.lang << ": " << text;
    EXPECT_EQ(test::run_tool({"qpdf", "--check", pdf.string()}).code, 0) << s.lang;
  }
}

// Each word on a page's first page (as MuPDF reads it) with the faces its letters are in;
// punctuation between words is left out.
std::vector<std::pair<std::string, std::set<std::string>>> word_faces(const fs::path& pdf) {
  std::string xml = test::checked_tool({"mutool", "draw", "-F", "stext", "-o", "-", pdf.string(), "1"});
  // Starts with one empty word, so back() is valid from the start. The last entry is the word
  // still being built.
  std::vector<std::pair<std::string, std::set<std::string>>> words(1);
  // Matches three things: a font's opening tag with its name, a character with its text, and the
  // end of a line. The last sets neither group, which is how the loop knows it.
  std::regex item(R"re(<font name="([^"]+)"|<char [^>]*c="([^"]*)"|</line>)re");
  std::string font;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].matched) {
      // The font holds for the characters that follow, until the next font tag.
      font = (*it)[1].str();
      continue;
    }
    std::string c = (*it)[2].str();
    if (!(*it)[2].matched || c == " ") {
      // A blank or the end of a line closes the word. Nothing is added when the open word is still
      // empty, so several blanks in a row leave no empty entries.
      if (!words.back().first.empty()) words.emplace_back();
      continue;
    }
    // Only single-byte characters are asked about, and the cast is needed because ispunct takes no
    // negative values.
    if (c.size() == 1 && std::ispunct(static_cast<unsigned char>(c[0]))) continue;
    words.back().first += c;
    words.back().second.insert(font);
  }
  // Drops the entry opened after the last word and never filled.
  if (words.back().first.empty()) words.pop_back();
  return words;
}

TEST(TranslatedPdf, EveryWordKeepsOneFace) {
  // Many of these words mix letters that a plain Latin or Greek face has with accented ones it may
  // lack. In such words a change of face would show. Headings, running text and table cells are
  // all covered.
  const std::pair<const char*, std::string> texts[] = {
      {"vi", "# B\u00e1o c\u00e1o h\u00e0ng th\u00e1ng c\u1ee7a Vi\u1ec7t Nam\n\n"
             "H\u00f3a \u0111\u01a1n ti\u1ec1n n\u01b0\u1edbc c\u1ee7a ng\u00f4i nh\u00e0 \u0111\u1ebfn h\u1ea1n v\u00e0o cu\u1ed1i th\u00e1ng.\n\n"
             "| Ti\u1ec1n n\u01b0\u1edbc | cu\u1ed1i th\u00e1ng |\n| H\u00f3a \u0111\u01a1n | ng\u00f4i nh\u00e0 |"},
      {"el", "# \u039c\u03b7\u03bd\u03b9\u03b1\u03af\u03b1 \u03ad\u03ba\u03b8\u03b5\u03c3\u03b7 \u1f00\u03c1\u03c7\u03ae\n\n"
             "\u039f \u03bb\u03bf\u03b3\u03b1\u03c1\u03b9\u03b1\u03c3\u03bc\u03cc\u03c2 \u03bd\u03b5\u03c1\u03bf\u03cd \u03b3\u03b9\u03b1 \u03c4\u03bf "
             "\u03c3\u03c0\u03af\u03c4\u03b9 \u03bb\u03ae\u03b3\u03b5\u03b9. The end.\n\n"
             "| \u03bb\u03bf\u03b3\u03b1\u03c1\u03b9\u03b1\u03c3\u03bc\u03cc\u03c2 | \u03bd\u03b5\u03c1\u03bf\u03cd |\n| \u03b3\u03b9\u03b1 | \u03c3\u03c0\u03af\u03c4\u03b9 |"},
  };
  test::TempDir dir("tface");
  for (const auto& [lang, text] : texts) {
    fs::path pdf = make_pdf(dir / (std::string(lang) + ".pdf"), "Report.pdf", "English", {{0, text}}, {}, lang);
    auto words = word_faces(pdf);
    // Guards against an empty reading, which would make the loop below pass without checking a
    // word.
    ASSERT_GT(words.size(), 10u) << lang;
    // Words may differ from each other, as heading and text do, but the letters within one must
    // share a single face.
    for (const auto& [word, faces] : words) EXPECT_EQ(faces.size(), 1u) << lang << ": " << word;
  }
}

// A striped picture as PNG bytes.
std::string striped_png(int w, int h) {
  // RGB without alpha, so a pixel takes three bytes, which is what the arithmetic below counts on.
  PixmapPtr pix(mu_call([&](fz_context* ctx) noexcept { return fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0); }));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are found through the stride and not the width, since a row may be longer than its
      // pixels.
      unsigned char* p = pix->samples + size_t(y) * pix->stride + size_t(x) * 3;
      // Stripes are eight pixels wide: x from 0 to 7 is blue, 8 to 15 red, and so on.
      bool stripe = (x / 8) % 2;
      p[0] = stripe ? 200 : 30, p[1] = 40, p[2] = stripe ? 40 : 160;
    }
  return png_bytes(pix.get());
}

// The pictures drawn on a page of the PDF, and the top and bottom of its body's words.
struct Shown {
  std::vector<Rect> pictures;
  // Starting values that any word replaces. If the first word isn't found, they stay at 1e9 and 0.
  double words_top = 1e9, words_bottom = 0;
};
// The page counts from 0 here, unlike in page_text. first_word is the word that opens the
// translated text: the page line before it is not part of the body.
Shown shown_on(const fs::path& pdf, int page, const std::string& first_word) {
  Shown out;
  PdfModel model(pdf);
  for (const PageImage& image : page_images(model, page)) out.pictures.push_back(image.shown);
  bool body = false;
  std::vector<std::vector<test::PopplerWord>> words = test::poppler_words(pdf);
  for (const auto& w : words.at(size_t(page))) {
    // Once the first word has been seen, body stays true for the rest of the page. The footer is
    // left out by its position.
    body = body || w.text == first_word;
    if (!body || w.box.y0 >= 790) continue;
    out.words_top = std::min(out.words_top, w.box.y0);
    out.words_bottom = std::max(out.words_bottom, w.box.y1);
  }
  return out;
}

TEST(TranslatedPdf, IndianScriptsReadBackWordByWordAndTheSameInputGivesTheSameBytes) {
  struct Script {
    const char* name;
    std::string words;  // separated by single spaces: vowel signs before their letters, viramas, conjuncts
  };
  const Script scripts[] = {
      {"Hindi", "\u092f\u0939 \u092a\u0943\u0937\u094d\u0920 \u0906\u092a\u0915\u0947 \u0916\u093e\u0924\u0947 \u0915\u093e "
                "\u092e\u093e\u0938\u093f\u0915 \u0938\u093e\u0930\u093e\u0902\u0936 \u0939\u0948 \u092d\u0941\u0917\u0924\u093e\u0928 "
                "\u0938\u092e\u092f \u092a\u0930 \u092a\u094d\u0930\u093e\u092a\u094d\u0924 \u0939\u0941\u090f \u0914\u0930 "
                "\u092c\u094d\u092f\u093e\u091c \u092e\u0939\u0940\u0928\u0947 \u0915\u0940 \u0915\u093f\u0938\u094d\u0924"},
      {"Bengali", "\u098f\u0987 \u09aa\u09c3\u09b7\u09cd\u09a0\u09be\u099f\u09bf \u0986\u09aa\u09a8\u09be\u09b0 "
                  "\u0985\u09cd\u09af\u09be\u0995\u09be\u0989\u09a8\u09cd\u099f\u09c7\u09b0 \u09ae\u09be\u09b8\u09bf\u0995 "
                  "\u09b8\u09be\u09b0\u09b8\u0982\u0995\u09cd\u09b7\u09c7\u09aa \u09aa\u09c7\u09ae\u09c7\u09a8\u09cd\u099f "
                  "\u09b8\u09ae\u09af\u09bc\u09ae\u09a4\u09cb \u09aa\u09be\u0993\u09af\u09bc\u09be \u0997\u09c7\u099b\u09c7"},
      {"Tamil", "\u0b87\u0ba8\u0bcd\u0ba4 \u0baa\u0b95\u0bcd\u0b95\u0bae\u0bcd \u0b89\u0b99\u0bcd\u0b95\u0bb3\u0bcd "
                "\u0b95\u0ba3\u0b95\u0bcd\u0b95\u0bbf\u0ba9\u0bcd \u0bae\u0bbe\u0ba4\u0bbe\u0ba8\u0bcd\u0ba4\u0bbf\u0bb0 "
                "\u0b9a\u0bc1\u0bb0\u0bc1\u0b95\u0bcd\u0b95\u0bae\u0bcd \u0b86\u0b95\u0bc1\u0bae\u0bcd "
                "\u0b95\u0bca\u0b9f\u0bc1\u0baa\u0bcd\u0baa\u0ba9\u0bb5\u0bc1\u0b95\u0bb3\u0bcd "
                "\u0ba8\u0bc7\u0bb0\u0ba4\u0bcd\u0ba4\u0bbf\u0bb2\u0bcd \u0baa\u0bc6\u0bb1\u0baa\u0bcd\u0baa\u0b9f\u0bcd\u0b9f\u0ba9"},
      {"Malayalam", "നിങ്ങളുടെ അക്കൗണ്ടിന്റെ പ്രതിമാസ സംഗ്രഹം തയ്യാറാണ് കൊടുക്കുക പോലെ ക്ഷേത്രം"},
      {"Gujarati", "તમારા ખાતાનો માસિક સારાંશ પ્રાપ્ત થયો કૃપા કરીને સમયસર ચુકવણી કરો"},
  };
  test::TempDir dir("tpdf");
  Translations pages;
  // One page for each script: its first word as the heading, then the whole text twice, so both
  // the bold and the text face are used.
  for (size_t k = 0; k < std::size(scripts); ++k)
    pages[int(k)] = "# " + scripts[k].words.substr(0, scripts[k].words.find(' ')) + "\n\n" + scripts[k].words + "\n\n" + scripts[k].words;
  fs::path pdf = make_pdf(dir / "indic.pdf", "Letter.pdf", "Hindi", pages, {}, "hi");
  std::vector<std::vector<test::PopplerWord>> read = test::poppler_words(pdf);
  ASSERT_GE(read.size(), std::size(scripts));
  for (size_t k = 0; k < std::size(scripts); ++k) {
    std::istringstream words(scripts[k].words);
    // Asks for an exact match with a word of Poppler's, so a vowel sign out of place or a word
    // split in two fails.
    for (std::string word; words >> word;) EXPECT_NE(find_word(read[k], word), nullptr) << scripts[k].name << ": " << word;
    // MuPDF's reader skips ActualText: each glyph's own codes must read the word.
    std::string page = std::to_string(k + 1);
    std::istringstream mupdf(test::canonical_letters(test::checked_tool({"mutool", "draw", "-q", "-F", "txt", pdf.string(), page})));
    std::vector<std::string> mupdf_words;
    for (std::string word; mupdf >> word;) mupdf_words.push_back(word);
    // The expected words go through the same canonical_letters as MuPDF's text, so both are
    // compared in one form.
    std::istringstream again(test::canonical_letters(scripts[k].words));
    for (std::string word; again >> word;)
      EXPECT_NE(std::find(mupdf_words.begin(), mupdf_words.end(), word), mupdf_words.end()) << scripts[k].name << " in MuPDF: " << word;
  }
  make_pdf(dir / "again.pdf", "Letter.pdf", "Hindi", pages, {}, "hi");
  // Any time stamp or random identifier in the file would make the two differ.
  EXPECT_EQ(read_file(dir / "again.pdf"), read_file(pdf));
}

TEST(TranslatedPdf, ALetterheadLogoStaysAboveTheWordsAndAFigureComesAfterThem) {
  test::TempDir dir("tpdf");
  std::string logo = base64(striped_png(160, 48));
  fs::path letter = test::writer_pdf("<html><body><p><img src=\"data:image/png;base64," + logo +
                                     "\" width=\"160\" height=\"48\"></p><p>Dear customer, thank you for your order.</p>"
                                     "<p>We will ship it soon.</p></body></html>");
  std::vector<PicturePlace> places;
  {
    // The model lives just for this block. The places are kept and used after it is gone.
    PdfModel model(letter);
    places = page_pictures(model, 0);
  }
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].where, "top");
  // The name carries the page index from 0 and the picture's number from 1.
  EXPECT_EQ(places[0].src, "p0-1.png");
  // A PNG file has these three letters after its first byte, so this tells that real picture data
  // came along.
  EXPECT_EQ(places[0].png.substr(1, 3), "PNG");
  fs::path out = make_pdf(dir / "letter.pdf", "letter.pdf", "French",
                          {{0, "Cher client, merci pour votre commande.\n\nNous l'exp\u00e9dierons bient\u00f4t."}}, {{0, places}}, "fr");
  EXPECT_EQ(test::run_tool({"qpdf", "--check", out.string()}).code, 0);
  std::string listed = checked_tool({"pdfimages", "-list", out.string()});
  // The row for page 1 and picture number 0, which shows that the logo was written as an image.
  EXPECT_NE(listed.find("\n   1     0 image"), std::string::npos) << listed;
  Shown on_page = shown_on(out, 0, "Cher");
  ASSERT_EQ(on_page.pictures.size(), 1u);
  EXPECT_NEAR(on_page.pictures[0].width(), places[0].width, 0.5);
  // y grows downwards, so the bottom edge of the logo must be at or above the top of the first
  // line.
  EXPECT_LE(on_page.pictures[0].y1, on_page.words_top);

  std::string figure = (dir / "figure.png").string();
  test::write_bytes(figure, striped_png(200, 120));
  // Kept in the build folder under a name of its own, so the compiled page can be reused.
  fs::path kept = test::binary_dir() / "test-output" / "translate" / "figure.png";
  fs::create_directories(kept.parent_path());
  // An existing copy is left alone, so the path and the contents that the LaTeX source refers to
  // stay the same from run to run.
  if (!fs::exists(kept)) fs::copy_file(figure, kept);
  fs::path report = test::pdflatex_pdf({"The results are shown below.\n\n\\includegraphics[width=6cm]{" + kept.string() + "}"},
                                       "\\usepackage{graphicx}\n");
  {
    PdfModel model(report);
    places = page_pictures(model, 0);
  }
  ASSERT_EQ(places.size(), 1u);
  // The words stand above the figure on the source page, which is what sends it to the end.
  EXPECT_EQ(places[0].where, "end");
  // Called without a language code, and with a name that has no extension.
  out = make_pdf(dir / "report.pdf", "report", "German", {{0, "Die Ergebnisse stehen unten."}}, {{0, places}});
  on_page = shown_on(out, 0, "Die");
  ASSERT_EQ(on_page.pictures.size(), 1u);
  EXPECT_GE(on_page.pictures[0].y0, on_page.words_bottom);
  // The source shows the figure 6 cm wide, which is 6 / 2.54 * 72 = 170.1 points. It keeps that
  // size, whatever its 200 pixels would suggest.
  EXPECT_NEAR(on_page.pictures[0].width(), 6 / 2.54 * 72, 1);
}

}  // namespace
}  // namespace oz::translate
