// Translation jobs over documents made by the producers people use: a LibreOffice letter, a
// pdfTeX manual and a Ghostscript scan read by Tesseract, each page's own text going alone.
#include <gtest/gtest.h>

#include <fstream>

#include "base/safe.h"
#include "tests/document/raw_pdf.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/scan/scan_fixtures.h"
#include "tests/translate/translate_fixture.h"
#include "tools/child_process.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// Adds to the fixture a way to open finished PDF files and to see which page text went into which
// request.
class RealDocumentsTest : public TranslateRunTest {
 protected:
  void open_file(const fs::path& pdf) {
    Record opened = call("open_file", Record::array({pdf.string()}));
    // A failed ASSERT leaves only this helper, so the test itself carries on after recording the
    // failure.
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }
  // Each page request's document part by page number.
  std::map<int, std::string> sent_pages() {
    std::map<int, std::string> pages;
    // Requests whose block isn't exactly one page, such as the one for notes, are passed over. If
    // a page was sent twice, the later request replaces the earlier.
    for (const auto& r : chats()) {
      auto block = fake_ai::block_pages(r);
      if (block.size() == 1) pages[block.begin()->first] = block.begin()->second;
    }
    return pages;
  }
  // Counts pages with Poppler's pdfinfo, so the made document is checked by a program other than
  // the one under test.
  static int poppler_pages(const fs::path& pdf) {
    auto info = run_program({"/usr/bin/pdfinfo", pdf.string()}, 60);
    size_t at = info.out.find("Pages:");
    // Skips the six characters of "Pages:", and stoi passes over the spaces after it. Without that
    // line the count is 0, which fails the caller's check.
    return at == std::string::npos ? 0 : std::stoi(info.out.substr(at + 6));
  }
};

TEST_F(RealDocumentsTest, ALibreOfficeLetterGoesPageByPageAfterItsNotes) {
  std::string html = "<html><body>";
  for (int page = 1; page <= 3; ++page) {
    // Pages 2 and 3 start with a forced break, so the page count doesn't depend on how much text
    // fits.
    html += std::string("<p") + (page > 1 ? " style=\"page-break-before: always\"" : "") + ">Letter page " +
            std::to_string(page) + ".</p>";
    for (int para = 0; para < 6; ++para)
      html += "<p>Paragraph " + std::to_string(para + 1) + " of page " + std::to_string(page) +
              ": the council writes about the water bill for the house, which is due at the end of the month.</p>";
  }
  fs::path letter = writer_pdf(html + "</body></html>");
  ASSERT_EQ(poppler_pages(letter), 3);
  open_file(letter);
  turn_on();
  fake.respond(fake_ai::translate_pages(Json::object()));
  // Setup and the result use indexes from 0, while requests and the fake's answers number pages
  // from 1.
  Record end = run(setup({0, 1, 2}));
  EXPECT_TRUE(end["problem"].is_null()) << end.dump();
  for (int page = 1; page <= 3; ++page)
    EXPECT_EQ(end["pages"][std::to_string(page - 1)]["text"], "Page " + std::to_string(page) + " translated.");
  EXPECT_EQ(chats().size(), 4u) << "the notes and a request per page";
  std::map<int, std::string> sent = sent_pages();
  ASSERT_EQ(sent.size(), 3u);
  for (auto& [number, text] : sent) {
    EXPECT_NE(text.find("Letter page " + std::to_string(number) + "."), std::string::npos) << text;
    // Looks for the other pages' headings as well, so a request carrying the whole document would
    // fail.
    for (int other = 1; other <= 3; ++other)
      if (other != number) {
        EXPECT_EQ(text.find("Letter page " + std::to_string(other) + "."), std::string::npos);
      }
  }
}

TEST_F(RealDocumentsTest, AThirtyPagePdfTexManualKeepsItsPagesInOrderWithTheirNeighbours) {
  std::vector<std::string> pages;
  for (int page = 1; page <= 30; ++page) {
    std::string body = "\\section*{Chapter " + std::to_string(page) + "}\n";
    for (int para = 0; para < 3; ++para)
      body += "Setting up the pump, step " + std::to_string(para + 1) + " of chapter " + std::to_string(page) +
              ": check the valve, turn the handle slowly and read the gauge before going on.\n\n";
    // The closing line is the last text on its page, so it must show up in the tail sent with the
    // next page.
    pages.push_back(body + "End of chapter " + std::to_string(page) + ".");
  }
  fs::path manual = pdflatex_pdf(pages);
  ASSERT_EQ(poppler_pages(manual), 30);
  open_file(manual);
  turn_on();
  fake.respond(fake_ai::translate_pages(Json::object()));
  std::vector<int> all;
  for (int i = 0; i < 30; ++i) all.push_back(i);
  TranslateSetup s = setup(all);
  // With four workers the requests may arrive in any order, which is why they are looked up by
  // page number below.
  EXPECT_EQ(s.workers, 4);
  Record end = run(std::move(s));
  EXPECT_TRUE(end["problem"].is_null()) << end.dump();
  ASSERT_EQ(end["pages"].size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(end["pages"][std::to_string(i)]["done"], true) << i;
  std::map<int, std::string> sent = sent_pages();
  ASSERT_EQ(sent.size(), 30u);
  EXPECT_NE(sent[17].find("Chapter 17"), std::string::npos);
  for (const auto& r : chats()) {
    auto block = fake_ai::block_pages(r);
    // Picks out the request for page 5, in the middle of the document, which has a neighbour on
    // both sides.
    if (block.size() != 1 || block.begin()->first != 5) continue;
    std::string message = fake_ai::prompt(r);
    EXPECT_NE(message.find("End of chapter 4."), std::string::npos) << "the tail of the page before";
    EXPECT_NE(message.find("Chapter 6"), std::string::npos) << "the head of the page after";
  }
}

TEST_F(RealDocumentsTest, AScanWhosePicturesAreNotSeenIsReadByTesseractAndSentAsText) {
  write_bytes(dir / "scan.pdf", image_only_pdf({{"Dear customer,", "your water bill is due on Friday."}}, 200, 20));
  open_file(dir / "scan.pdf");
  use("openai", "/v1");
  set({{"models", {{"openai", "mercury-2"}}}});  // a model that sees no pictures
  fake.respond(fake_ai::translate_pages(Json::object()));
  TranslateSetup s = setup({0});
  // Index 0 is listed as a picture page, yet `see` is false because of the chosen model, so the
  // page has to be read here first.
  ASSERT_EQ(s.pictures, std::set<int>{0});
  EXPECT_FALSE(s.see);
  Record end = run(std::move(s));
  EXPECT_TRUE(end["problem"].is_null()) << end.dump();
  EXPECT_EQ(end["pages"]["0"]["text"], "Page 1 translated.");
  // A single page makes one request, without the separate notes request of the three-page job.
  ASSERT_EQ(chats().size(), 1u);
  // No image goes along; the words found below can only come from the reading of the scan.
  EXPECT_EQ(fake_ai::pictures(chats()[0]), 0);
  // An absent page gives an empty string here, so the search below fails instead of the lookup.
  std::string read = sent_pages()[1];
  EXPECT_NE(read.find("water bill"), std::string::npos) << read;
}

TEST_F(RealDocumentsTest, ASoundPdfWithoutPagesSaysSoWhereOneThatLostItsPagesIsDamaged) {
  // The page tree is well formed but has no children and a count of 0.
  const std::string empty = raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  write_bytes(dir / "empty.pdf", empty);
  // Cuts the file just before the page tree's dictionary, so the catalog points to an object that
  // is no longer there.
  write_bytes(dir / "cut.pdf", empty.substr(0, empty.find("/Type /Pages") - 10));
  EXPECT_EQ(call("open_file", Record::array({(dir / "empty.pdf").string()}))["error"], "This PDF has no pages.");
  // A damaged file must get a different message from an empty one, though neither has a page to
  // show.
  EXPECT_EQ(call("open_file", Record::array({(dir / "cut.pdf").string()}))["error"], NOT_A_PDF);
}

}  // namespace
}  // namespace oz::test
