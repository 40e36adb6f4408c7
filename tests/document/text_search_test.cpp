// Search over real PDFs: two columns, accents, ligatures, hyphens at line ends, a rotated page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/model/pdf_model.h"
#include "document/text/text_search.h"
#include "document/text/unicode_text.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

struct RawPage {
  std::string content;
  int rotation = 0;
  std::string note;  // the words of a text box comment drawn by its look, if any
};

// A PDF written by hand: Helvetica with WinAnsi letters and the fi and fl ligatures at codes 1 and 2.
std::string raw_pdf(const std::vector<RawPage>& pages) {
  // Entry n of this list is object n + 1, which the written references rely on: the catalog is 1,
  // the page tree 2 and the font 3. The page tree is an empty string here and only holds its place
  // until the page numbers are known.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
      "/BaseEncoding /WinAnsiEncoding /Differences [1 /fi /fl] >> >>"};
  std::string kids;
  for (const RawPage& p : pages) {
    // A page takes the next free number and its contents the one after, so the first page is
    // object 4 with contents 5. A page with a note goes on with the annotation at page_num + 2 and
    // its look at page_num + 3; the pushes below must keep this order.
    size_t page_num = objects.size() + 1;
    kids += std::to_string(page_num) + " 0 R ";
    std::string annots = p.note.empty() ? "" : " /Annots [" + std::to_string(page_num + 2) + " 0 R]";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate " + std::to_string(p.rotation) +
                      " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(page_num + 1) + " 0 R" +
                      annots + " >>");
    objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content +
                      "\nendstream");
    if (p.note.empty()) continue;
    std::string look = "BT /F1 12 Tf 2 6 Td (" + p.note + ") Tj ET";
    objects.push_back("<< /Type /Annot /Subtype /FreeText /Rect [300 100 500 120] /Contents (" + p.note +
                      ") /DA (/F1 12 Tf 0 g) /AP << /N " + std::to_string(page_num + 3) + " 0 R >> >>");
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Length " + std::to_string(look.size()) + " >>\nstream\n" + look + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return test::raw_pdf(objects);
}

// Text operators for one column in PDF space, where y grows upwards: x and y place the first
// baseline, and TL sets how far each T* moves down, 14.4 points at size 12. Octal escapes in the
// callers' strings are single bytes: \351 is é in WinAnsi and \001 the fi ligature of raw_pdf.
std::string lines_at(double x, double y, const std::vector<std::string>& lines, double size = 12) {
  std::string s = "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td " +
                  std::to_string(size * 1.2) + " TL ";
  for (const auto& l : lines) s += "(" + l + ") Tj T* ";
  return s + "ET\n";
}

// The document is written and opened once for the suite, and the tests only search it, so they can
// run in any order.
class Search : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Thirty lines of a hundred words make 3000 hits on one page, more than MAX_HITS. At size 2 a
    // line is about 390 points wide and stays on the page.
    std::vector<std::string> dogs(30, "");
    for (auto& line : dogs)
      for (int i = 0; i < 100; ++i) line += "dog ";
    std::vector<RawPage> pages = {
        // Two columns side by side: each column reads down on its own.
        {lines_at(50, 780, {"Your tax", "year ends in April.", "The cat sat."}) +
         lines_at(330, 780, {"Concatenate the", "caf\351 and the", "CAF\311 -cat here"}), 0, ""},
        {lines_at(50, 780, {"The \001rst of\001ce", "is inter-", "national now."}), 0, ""},
        {lines_at(20, 800, dogs, 2), 0, ""},
        {lines_at(50, 780, {"Rotated \002at \001le"}), 90, ""},
        {lines_at(50, 780, {"Upright page"}), 0, "upright remark"},
        {lines_at(50, 780, {"Turned page"}), 270, "turned remark"},
    };
    file_ = new test::TempDir("search");
    test::write_bytes(*file_ / "search.pdf", raw_pdf(pages));
    model_ = new PdfModel(*file_ / "search.pdf");
  }
  static void TearDownTestSuite() {
    delete model_;
    delete file_;
  }
  static std::vector<SearchHit> find(const std::string& text, SearchOptions options = {}) {
    return search_document(*model_, text, options);
  }

  static test::TempDir* file_;
  static PdfModel* model_;
};
test::TempDir* Search::file_ = nullptr;
PdfModel* Search::model_ = nullptr;

TEST_F(Search, WordsAcrossALineBreakGiveOneRectanglePerLineInTheirColumn) {
  auto hits = find("tax  year");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].page, 0);
  ASSERT_EQ(hits[0].rects.size(), 2u);
  // The left column starts at x = 50 and the right one at 330, so a box reaching past 200 would
  // have taken in text from the neighbour.
  for (const Rect& r : hits[0].rects) {
    EXPECT_GE(r.x0, 49);
    EXPECT_LT(r.x1, 200) << "the right column's text is not part of the left column's lines";
  }
  // Hit boxes have y growing downwards, unlike the page's content stream, so the upper line has
  // the smaller y1.
  EXPECT_LT(hits[0].rects[0].y1, hits[0].rects[1].y1);
  ASSERT_TRUE(hits[0].snippet);
  EXPECT_EQ(hits[0].snippet->before, "Your ");
  EXPECT_EQ(hits[0].snippet->match, "tax year");
  EXPECT_EQ(hits[0].snippet->after.substr(0, 14), " ends in April");

  auto right = find("concatenate the café");
  ASSERT_EQ(right.size(), 1u);
  EXPECT_GE(right[0].rects[0].x0, 329);
}

TEST_F(Search, CaseAndWholeWordsOverUnicodeText) {
  struct Case {
    std::string text;
    SearchOptions options;
    size_t hits;
  };
  const Case cases[] = {
      {"café", {}, 2},                // café and CAFÉ
      {"CAFÉ", {true, false}, 1},     // match case
      {"Café", {true, false}, 0},
      {"cat", {}, 3},                 // cat, conCATenate, -cat
      {"cat", {false, true}, 2},      // not inside concatenate
      {"-cat", {false, true}, 1},     // nothing asked of the character before the dash
      {"  ", {}, 0},
      {"nowhere", {}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find(c.text, c.options).size(), c.hits) << c.text << " " << c.options.match_case << c.options.whole_words;
}

TEST_F(Search, LigaturesAndWordsBrokenAtALineEndComeBackWithoutASnippetUnlessAnOptionIsOn) {
  // With its ligature codes spelled out the page's first line reads "The first office". "inter-"
  // joins "national" on the line below it, which is why the last two searches expect two boxes.
  const struct {
    std::string word;
    size_t lines;
  } cases[] = {{"office", 1}, {"first", 1}, {"international", 2}, {"INTERNATIONAL now", 2}};
  for (const auto& c : cases) {
    auto hits = find(c.word);
    ASSERT_EQ(hits.size(), 1u) << c.word;
    EXPECT_EQ(hits[0].page, 1) << c.word;
    EXPECT_FALSE(hits[0].snippet) << c.word;
    EXPECT_EQ(hits[0].rects.size(), c.lines) << c.word;
    EXPECT_TRUE(find(c.word, {false, true}).empty()) << c.word;
    EXPECT_TRUE(find(c.word, {true, false}).empty()) << c.word;
  }
}

TEST_F(Search, BoxesAreInDisplayPointsOnARotatedPage) {
  // Text near the top left of an unrotated A4 page shows near the top right once turned.
  auto ours = find("Rotated");
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].page, 3);
  auto mupdf = find("flat file");  // MuPDF's own box, from the same page
  ASSERT_EQ(mupdf.size(), 1u);
  ASSERT_FALSE(mupdf[0].snippet);
  // Turned by 90, the page shows as 842 by 595, and a point (x, y) of the content lands at (y, x)
  // counted from the top left: text starting at (50, 780) shows near (780, 50) and runs downwards.
  for (const Rect& r : {ours[0].rects[0], mupdf[0].rects[0]}) {
    EXPECT_GT(r.x0, 700);
    EXPECT_LE(r.x1, 842);
    EXPECT_LT(r.y1, 300);
    EXPECT_GT(r.y1 - r.y0, r.x1 - r.x0) << "a horizontal word stands upright once turned";
  }
}

TEST_F(Search, ACommentsWordsAreFoundAsMuPDFShowsThemButNeverTakenForThePagesOwn) {
  const struct {
    std::string page_word, note_word;
    int page;
  } cases[] = {{"Upright", "upright remark", 4}, {"Turned", "turned remark", 5}};
  for (const auto& c : cases) {
    auto own = find(c.page_word);
    // Case is ignored here, so "Upright" would also match the note's "upright remark"; a single
    // hit shows that the note is not counted beside the page's own word.
    ASSERT_EQ(own.size(), 1u) << c.page_word;
    EXPECT_EQ(own[0].page, c.page);
    ASSERT_TRUE(own[0].snippet) << c.page_word;
    EXPECT_EQ(own[0].snippet->after, " page");
    auto note = find(c.note_word);
    ASSERT_EQ(note.size(), 1u) << c.note_word;
    EXPECT_EQ(note[0].page, c.page);
    EXPECT_FALSE(note[0].snippet) << "a comment has no place in the page's text";
    EXPECT_TRUE(find(c.note_word, {false, true}).empty()) << c.note_word;
  }
}

TEST_F(Search, StopsAtTwoThousandHits) {
  auto hits = find("dog");
  EXPECT_EQ(hits.size(), MAX_HITS);
  EXPECT_EQ(hits.back().page, 2);
}

TEST(SearchParts, SnippetsCutAtASpaceAndCollapseWhiteSpace) {
  std::u32string text = U"alpha beta gamma delta epsilon zeta eta theta  iota\tkappa MATCH lambda mu nu xi "
                        U"omicron pi rho sigma tau upsilon phi chi psi omega";
  size_t at = text.find(U"MATCH");
  // The range is half open, from at to at + 5. The cut drops "delta" whole instead of splitting a
  // word, an ellipsis marks each shortened side, and the double space and the tab each come out as
  // one space.
  Snippet s = snippet(text, at, at + 5);
  EXPECT_EQ(s.before, "…epsilon zeta eta theta iota kappa ");
  EXPECT_EQ(s.match, "MATCH");
  EXPECT_EQ(s.after, " lambda mu nu xi omicron pi rho sigma…");

  Snippet whole = snippet(U"  tax\n\nyear  ", 2, 11);
  EXPECT_EQ(whole.before, "");
  EXPECT_EQ(whole.match, "tax year");
  EXPECT_EQ(whole.after, "");
}

TEST(SearchParts, MatchesGoLeftToRightWithoutOverlapping) {
  using Ranges = std::vector<std::pair<size_t, size_t>>;
  EXPECT_EQ(find_matches(U"aaaa", U"aa", {}), (Ranges{{0, 2}, {2, 4}}));
  // One space in the query stands for a whole run of white space, here a line break and a space,
  // but needs at least one such character, as "taxyear" shows.
  EXPECT_EQ(find_matches(U"tax\n year", U"tax year", {}), (Ranges{{0, 9}}));
  EXPECT_EQ(find_matches(U"taxyear", U"tax year", {}), Ranges{});
  // Ignoring case does not make ß equal to ss, so STRASSE is no match.
  EXPECT_EQ(find_matches(U"Straße STRASSE", U"straße", {}), (Ranges{{0, 6}}));
  EXPECT_EQ(find_matches(U"cat_s cat", U"cat", {false, true}), (Ranges{{6, 9}}));
}

}  // namespace
}  // namespace oz
