// Office files read without Office: whatever prefixes they bind, their words come out
// once each, and dates read as dates, on the rendered pages.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tools/convert/convert_routes.h"
#include "tools/convert/sheet_dates.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

using Parts = std::vector<std::pair<std::string, std::string>>;

// Builds small workbooks and Word documents as lists of part names and XML text, zips them,
// converts each to a PDF and counts the words found on its pages. The helpers paste the caller's
// rows or body in unchanged, so that XML must use the same prefix as the part around it. A second
// test checks directly how number formats are sorted into shapes and how serial numbers become
// dates.
constexpr const char* MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A workbook of one sheet whose parts bind the given prefixes (empty: the default namespace).
Parts workbook(const std::string& main, const std::string& rel, const std::string& rows,
               const std::string& styles = "") {
  // Goes before each main element name: "x" gives x:sheets, while an empty prefix gives plain
  // sheets under the default namespace.
  std::string m = main.empty() ? "" : main + ":";
  std::string bind = main.empty() ? std::string("xmlns=\"") + MAIN + "\"" : "xmlns:" + main + "=\"" + MAIN + "\"";
  // The sheet is found by following rId7 from the workbook part to the relationship of that Id, so
  // both must change together. Its Target is relative to the xl folder.
  Parts parts = {
      {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"xl/workbook.xml", "<" + m + "workbook " + bind + " xmlns:" + rel + "=\"" + RELS + "\"><" + m + "sheets><" + m +
                              "sheet name=\"Ledger\" sheetId=\"1\" " + rel + ":id=\"rId7\"/></" + m + "sheets></" + m +
                              "workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId7\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
       "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<" + m + "worksheet " + bind + "><" + m + "sheetData>" + rows + "</" + m + "sheetData></" + m + "worksheet>"},
  };
  // The styles part binds the default namespace whatever prefix the other parts use, and is left
  // out when no styles are given.
  if (!styles.empty()) parts.emplace_back("xl/styles.xml", "<styleSheet xmlns=\"" + std::string(MAIN) + "\">" + styles + "</styleSheet>");
  return parts;
}

std::string word_document(const std::string& prefix, const std::string& body,
                          const std::string& uri = "http://schemas.openxmlformats.org/wordprocessingml/2006/main") {
  return "<" + prefix + ":document xmlns:" + prefix + "=\"" + uri + "\" "
         "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
         "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
         "xmlns:v=\"urn:schemas-microsoft-com:vml\"><" + prefix + ":body>" + body + "</" + prefix + ":body></" +
         prefix + ":document>";
}

// The same words stand in both the Choice and the Fallback, so reading both branches counts them
// twice and reading neither loses them. The elements are written with w:, so the document around
// them must bind that prefix.
std::string text_box(const std::string& requires_, const std::string& words) {
  std::string content = "<w:txbxContent><w:p><w:r><w:t>" + words + "</w:t></w:r></w:p></w:txbxContent>";
  return "<w:p><w:r><w:t>Anchor</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"" + requires_ +
         "\"><w:drawing><wps:wsp><wps:txbx>" + content + "</wps:txbx></wps:wsp></w:drawing></mc:Choice><mc:Fallback>"
         "<w:pict><v:shape><v:textbox>" + content + "</v:textbox></v:shape></w:pict></mc:Fallback>"
         "</mc:AlternateContent></w:r></w:p>";
}

// Counts matches that don't overlap, also inside longer words. The word must not be empty, or the
// search would never move on.
size_t count_of(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(word, at)) != std::string::npos; at += word.size()) ++n;
  return n;
}

TEST(OfficeWords, PrefixesAlternateContentAndDatesOnTheRenderedPage) {
  std::string cells = "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>Invoice</x:t></x:is></x:c>"
                      "<x:c r=\"B1\"><x:v>42</x:v></x:c></x:row>";
  // Each s is an index from 0 into cellXfs. A1 and D1 hold the same 45366, but only A1 has a date
  // format, so the page must show 2024-03-15 once and 45366 once. E1 uses [h]:mm, a length of time
  // rather than a time of day, and stays 1.25.
  std::string dated = "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45366</v></c><c r=\"B1\" s=\"2\"><v>45367.75</v></c>"
                      "<c r=\"C1\" s=\"3\"><v>0.5</v></c><c r=\"D1\"><v>45366</v></c><c r=\"E1\" s=\"4\"><v>1.25</v></c></row>";
  // Formats 14 and 20 are built into the file format and need no numFmt entry; 164 and 165 are
  // defined here.
  std::string styles = "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\\ hh:mm\"/>"
                       "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/></numFmts>"
                       "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
                       "<xf numFmtId=\"20\"/><xf numFmtId=\"165\"/></cellXfs>";
  // No styles part goes with this document, so the style id Heading1 is all that marks the
  // heading.
  std::string heading = "<ns0:p><ns0:pPr><ns0:pStyle ns0:val=\"Heading1\"/></ns0:pPr><ns0:r><ns0:t>Quarterly "
                        "totals</ns0:t></ns0:r></ns0:p><ns0:p><ns0:r><ns0:t>Body text.</ns0:t></ns0:r></ns0:p>";
  struct Case {
    const char* name;
    Parts parts;
    std::vector<std::string> once;     // words each drawn exactly once
    std::vector<std::string> absent;
  } cases[] = {
      {"prefixed.xlsx", workbook("x", "ns1", cells), {"Ledger", "Invoice", "42"}, {}},
      {"default.xlsx", workbook("", "r", dated, styles),
       {"2024-03-15", "2024-03-16 18:00", "12:00", "45366", "1.25"}, {"45367"}},
      {"ns0.docx", {{"word/document.xml", word_document("ns0", heading)}}, {"Quarterly totals", "Body text."}, {}},
      {"textbox.docx", {{"word/document.xml", word_document("w", text_box("wps", "Boxed words"))}}, {"Boxed words"}, {}},
      {"strict.docx",
       {{"word/document.xml",
         word_document("w", "<w:p><w:r><w:t>Strict words</w:t></w:r></w:p><o:p xmlns:o=\"urn:example:other\">"
                            "<o:r><o:t>Foreign words</o:t></o:r></o:p>",
                       "http://purl.oclc.org/ooxml/wordprocessingml/main")}},
       {"Strict words"}, {"Foreign words"}},
      {"unknown.docx", {{"word/document.xml", word_document("w", text_box("w99", "Fallback words"))}},
       {"Fallback words"}, {}},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_zip(dir / c.name, c.parts);
    // The whole file name is kept before .pdf, and the checks after the loop open two of these
    // PDFs by that name.
    fs::path pdf = dir / (std::string(c.name) + ".pdf");
    routes::via_text(dir / c.name, pdf);
    std::string text = test::pdf_words(pdf);
    for (const auto& w : c.once) EXPECT_EQ(count_of(text, w), 1u) << w << " in\n" << text;
    for (const auto& w : c.absent) EXPECT_EQ(count_of(text, w), 0u) << w;
    for (const auto& w : test::pdf_placed_words(pdf)) EXPECT_TRUE(w.inside_page()) << w.text;
  }
  // A text box's words are a paragraph of their own, not run into its anchor's.
  auto boxed = test::pdf_placed_words(dir / "textbox.docx.pdf");
  // Anchor, Boxed and words: a different count stops the test before the list is indexed.
  ASSERT_EQ(boxed.size(), 3u);
  EXPECT_EQ(boxed[0].text, "Anchor");
  // The boxed words must begin below the bottom of the anchor's line, with half a point of overlap
  // allowed.
  EXPECT_GT(boxed[1].y0, boxed[0].y1 - 0.5);

  // The heading is drawn larger than the body text.
  auto words = test::pdf_placed_words(dir / "ns0.docx.pdf");
  auto height = [&](const std::string& text) {
    for (const auto& w : words)
      if (w.text == text) return w.y1 - w.y0;
    return 0.0;
  };
  EXPECT_GT(height("Quarterly"), height("Body") * 1.3);
}

TEST(OfficeWords, FormatCodesAndSerialsAsDates) {
  struct Case {
    const char* code;
    // Letters such as d, m and h count only outside quotes and brackets: the d in "Day" or [Red]
    // makes no date, and the locale mark [$-407] is passed over. Elapsed hours in [h] stay a
    // number.
    NumberShape shape;
  } codes[] = {{"General", NumberShape::number}, {"0.00", NumberShape::number},  {"yyyy-mm-dd", NumberShape::date},
               {"mmm", NumberShape::date},        {"h:mm AM/PM", NumberShape::time}, {"[h]:mm:ss", NumberShape::number},
               {"[$-407]dddd, d. mmmm yyyy", NumberShape::date}, {"\"Day\" 0", NumberShape::number},
               {"d/m/yy h:mm", NumberShape::date_time}, {"[Red]#,##0.00", NumberShape::number}};
  for (const auto& c : codes) EXPECT_EQ(shape_of_format(c.code), c.shape) << c.code;
  EXPECT_EQ(serial_as_date("1", NumberShape::date, false), "1900-01-01");
  // The 1900 calendar counts a 29 February that never existed, so serial 60 must give it for 61 to
  // fall on 1 March. The last argument picks the 1904 calendar, whose first day is serial 0.
  EXPECT_EQ(serial_as_date("60", NumberShape::date, false), "1900-02-29");
  EXPECT_EQ(serial_as_date("61", NumberShape::date, false), "1900-03-01");
  EXPECT_EQ(serial_as_date("0", NumberShape::date, true), "1904-01-01");
  // The fraction is 86399.9 seconds of the day, which rounds up to midnight and must carry into
  // the next date instead of showing 24:00 on the 15th.
  EXPECT_EQ(serial_as_date("45366.999999", NumberShape::date_time, false), "2024-03-16 00:00");
  // 0.2500116 of a day is 21601.002 seconds, one second past six.
  EXPECT_EQ(serial_as_date("0.2500116", NumberShape::time, false), "06:00:01");
  EXPECT_EQ(serial_as_date("-3", NumberShape::date, false), std::nullopt);
  EXPECT_EQ(serial_as_date("TRUE", NumberShape::date, false), std::nullopt);
}

}  // namespace
}  // namespace oz
