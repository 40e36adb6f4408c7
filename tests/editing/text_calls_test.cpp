#include <gtest/gtest.h>

#include <fstream>

#include "document/model/pdf_model.h"
#include "document/text/page_text.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/liberation_sans.h"

namespace oz::test {
namespace {

// A heading and a three-line paragraph in an embedded TrueType font, made by mutool. One
// text object: MuPDF 1.21's content filter misplaces the text after a text object whose
// letters all go, which the letter check then refuses.
class TextCalls : public EditCalls {
 public:
  void SetUp() override {
    auto content = dir.path() / "page.txt";
    std::ofstream(content) << "%%MediaBox 0 0 595 842\n%%Font F1 " << kSans << "\n"
                           << "BT /F1 12 Tf 72 760 Td (Hello world) Tj\n"
                           << "/F1 11 Tf 0 -60 Td 14 TL (Line one of the paragraph goes here) Tj\n"
                           << "(and line two of the same paragraph) ' (and the third line ends here.) ' ET\n";
    pdf = dir.path() / "words.pdf";
    checker_output({"mutool", "create", "-o", pdf.string(), content.string()});
    Record opened = call("open_file", Record::array({pdf.string()}));
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }

  std::string saved_text() { return checker_output({"pdftotext", save_copy().string(), "-"}); }

  std::filesystem::path pdf;
};

// Display points of the heading and of the paragraph's second line.
const Record kHeading = {0, 80, 78};
const Record kParagraph = {0, 100, 152};

Record at(const Record& where, std::initializer_list<Record> more) {
  Record args = where;
  for (const Record& r : more) args.push_back(r);
  return args;
}

TEST_F(TextCalls, TextInfoReportsTheLineTheParagraphAndTheirOwnFace) {
  Record info = call("text_info", kHeading);
  ASSERT_TRUE(info.contains("span")) << info.dump();
  EXPECT_EQ(info["span"]["text"], "Hello world");
  EXPECT_EQ(info["span"]["size"], 12);
  EXPECT_EQ(info["span"]["color"], "#000000");
  EXPECT_EQ(info["font"]["kind"], "embedded");
  EXPECT_EQ(info["font"]["desc"], "original font (LiberationSans, embedded)");
  EXPECT_EQ(info["font"]["url"].get<std::string>().rfind("data:font/ttf;base64,", 0), 0u);

  Record block = call("text_info", kParagraph)["block"];
  EXPECT_EQ(block["text"],
            "Line one of the paragraph goes here and line two of the same paragraph and the third line ends here.");
  EXPECT_EQ(block["size"], 11);
  EXPECT_EQ(block["align_name"], "left");
  EXPECT_EQ(call("text_info", Record::array({0, 300, 400})), Record({{"none", true}}));
}

// The new word is on the page for another reader and the old one is gone; one undo step
// takes it back.
TEST_F(TextCalls, FixingAWordReplacesItForOtherReaders) {
  Record done = call("fix_text", at(kHeading, {"Goodbye moon"}));
  ASSERT_EQ(done.value("status", ""), "Line replaced using original font (LiberationSans, embedded).") << done.dump();
  EXPECT_EQ(done["changed"], Record::array({0}));
  EXPECT_EQ(undo_steps(), 1u);
  std::string text = saved_text();
  EXPECT_NE(text.find("Goodbye moon"), std::string::npos) << text;
  EXPECT_EQ(text.find("Hello"), std::string::npos) << text;
  EXPECT_NE(text.find("Line one of the paragraph"), std::string::npos) << "the paragraph below stays";

  Record named = call("fix_text", at(kHeading, {"Bold words", nullptr, "Times Bold"}));
  EXPECT_EQ(named.value("status", ""), "Line replaced using Times Bold.");
  EXPECT_EQ(call("fix_text", at({0, 300, 400}, {"x"})).value("error", ""), "There's no text there any more.");
  EXPECT_EQ(call("fix_text", at(kHeading, {"x", nullptr, "Comic"})).value("error", ""), "Unknown font.");
  EXPECT_EQ(undo_steps(), 2u) << "refusals take no step";

  // Polish letters in a chosen built-in face: that face (a CFF program) embedded in a form
  // Poppler reads without complaint.
  Record polish = call("fix_text", at(kHeading, {"Łódź", nullptr, "Helvetica"}));
  EXPECT_EQ(polish.value("status", ""), "Line replaced using Helvetica.") << polish.dump();
  auto saved = save_copy("polish.pdf");
  std::string read = checker_output({"pdftotext", saved.string(), "-"});
  EXPECT_NE(read.find("Łódź"), std::string::npos) << read;
  EXPECT_EQ(read.find("Syntax "), std::string::npos) << read;
}

// Letters only a fallback face of MuPDF's has: the status names that face, and only the
// letters typed are embedded, not the whole (many megabyte) font.
TEST_F(TextCalls, LettersFromAFallbackFaceEmbedOnlyThemAndNameTheFace) {
  Record done = call("fix_text", at(kHeading, {"Hello 世界"}));
  std::string status = done.value("status", "");
  ASSERT_EQ(status.rfind("Line replaced using built-in ", 0), 0u) << done.dump();
  EXPECT_EQ(status.find("helv"), std::string::npos) << status;
  auto saved = save_copy();
  EXPECT_LT(std::filesystem::file_size(saved), std::filesystem::file_size(pdf) + 200000);
  std::string text = checker_output({"pdftotext", saved.string(), "-"});
  EXPECT_NE(text.find("Hello 世界"), std::string::npos) << text;
  EXPECT_EQ(text.find("Syntax "), std::string::npos) << "Poppler warns: " << text;

  // That face is now the page's own (a Type0 font): fixing its letters again goes through
  // its CMap and embeds nothing new.
  std::optional<Word> cjk;
  for (const Word& w : page_words(read_page_text(PdfModel(saved).page(0).get())))
    if (w.text == "世界") cjk = w;
  ASSERT_TRUE(cjk);
  Record again = call("fix_text", at({0, (cjk->rect.x0 + cjk->rect.x1) / 2, (cjk->rect.y0 + cjk->rect.y1) / 2}, {"界世"}));
  EXPECT_EQ(again.value("status", "").rfind("Line replaced using original font (", 0), 0u) << again.dump();
  auto twice = save_copy("twice.pdf");
  EXPECT_LT(std::filesystem::file_size(twice), std::filesystem::file_size(saved) + 20000);
  std::string read = checker_output({"pdftotext", twice.string(), "-"});
  EXPECT_NE(read.find("界世"), std::string::npos) << read;
  EXPECT_EQ(read.find("世界"), std::string::npos) << read;
}

TEST_F(TextCalls, ParagraphFitAnswersTheSizeThatFits) {
  const std::string longer(300, 'w');
  std::string words;
  for (int k = 0; k < 12; ++k) words += "several more words ";
  struct Case {
    std::string text;
    double size;
    bool fits;
    Record used;
  };
  const std::vector<Case> cases = {
      {"Short and sweet.", 11, true, 11},
      {"Short and sweet.", 3, false, nullptr},  // below 4 pt nothing is tried
      {std::string(2000, 'w') + " " + longer, 11, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " at " + std::to_string(c.size));
    Record fit = call("paragraph_fit", at(kParagraph, {c.text, c.size}));
    EXPECT_EQ(fit["fits"], c.fits) << fit.dump();
    EXPECT_EQ(fit["used"], c.used) << fit.dump();
  }
  // A paragraph a little too long for its box shrinks in half points.
  Record shrunk = call("paragraph_fit", at(kParagraph, {words, 11}));
  EXPECT_EQ(shrunk["fits"], false) << shrunk.dump();
  double used = shrunk["used"].get<double>();
  EXPECT_LT(used, 11);
  EXPECT_GE(used, 4);
  EXPECT_DOUBLE_EQ(used * 2, std::round(used * 2));
  EXPECT_TRUE(shrunk["font"].is_null()) << "the document's own font has these letters";
  EXPECT_EQ(undo_steps(), 0u) << "measuring changes nothing";

}

TEST_F(TextCalls, EditParagraphRetypesItAndKeepsTheOldWordingInANote) {
  std::string words;
  for (int k = 0; k < 12; ++k) words += "several more words ";
  Record done = call("edit_paragraph", at(kParagraph, {words, 11, nullptr, "original", true}));
  std::string status = done.value("status", "");
  ASSERT_EQ(status.rfind("Paragraph replaced using original font (LiberationSans, embedded). It was shrunk to ", 0), 0u)
      << done.dump();
  EXPECT_EQ(undo_steps(), 1u);
  Record annots = call("page_layout", Record::array({0}))["annots"];
  ASSERT_EQ(annots.size(), 1u);
  EXPECT_EQ(annots[0]["text"].get<std::string>().rfind("Original wording:\nLine one of the paragraph", 0), 0u);
  std::string text = saved_text();
  EXPECT_NE(text.find("several more words"), std::string::npos) << text;
  EXPECT_EQ(text.find("third line"), std::string::npos) << text;
  EXPECT_NE(text.find("Hello world"), std::string::npos);

  call("undo");
  EXPECT_EQ(call("page_layout", Record::array({0}))["annots"].size(), 0u) << "one undo takes the note too";
  EXPECT_NE(saved_text().find("third line"), std::string::npos);
  EXPECT_EQ(call("edit_paragraph", at({0, 300, 400}, {"x", 11})).value("error", ""),
            "There's no paragraph there any more.");
}

}  // namespace
}  // namespace oz::test
