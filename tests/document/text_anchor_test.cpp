// Removing every letter of one text object must leave the objects after it where they were.
#include "document/text/text_anchor.h"

#include <gtest/gtest.h>

#include "document/model/pdf_model.h"
#include "document/annots/removal/redact_areas.h"
#include "document/text/text_edit.h"
#include "tests/document/model_test_util.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

// BT counts only where it stands as an operator. Inside a string, even with nested or escaped
// parentheses, in a name, a comment or inline image data it is left alone. Content without such an
// operator gives nullopt rather than an unchanged copy.
TEST(TextAnchor, MatrixGoesAfterEveryBtOperatorOnly) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"BT (a) Tj ET", "BT\n1 0 0 1 0 0 Tm\n (a) Tj ET"},
      {"q BT/F1 9 Tf ET\nBT\n(b)Tj ET Q", "q BT\n1 0 0 1 0 0 Tm\n/F1 9 Tf ET\nBT\n1 0 0 1 0 0 Tm\n\n(b)Tj ET Q"},
      {"(BT) Tj (a (BT) \\) BT) Tj <4254> Tj /BT gs BTX % BT\n", std::nullopt},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01 BT \x02 EI BT ET", "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01 BT \x02 EI BT\n1 0 0 1 0 0 Tm\n ET"},
      {"<< /BT 1 >> BDC EMC", std::nullopt},
  };
  for (const auto& [content, anchored] : cases) EXPECT_EQ(anchored_content(content), anchored) << content;
}

// A page whose contents (one stream, or two read as one) may draw the form /Fm1.
std::string page_pdf(const std::vector<std::string>& contents, const std::string& form = "") {
  // Objects are numbered by their place in this list, from 1. The third slot stays empty until the
  // streams and the form have their numbers, because the page has to name them.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string refs;
  for (const std::string& c : contents) {
    // The number is taken before the push: with four objects in the list, the first stream becomes
    // 5 0 R.
    refs += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream");
  }
  std::string xobjects;
  if (!form.empty()) {
    xobjects = "/XObject << /Fm1 " + std::to_string(objects.size() + 1) + " 0 R >>";
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
                      "/Length " + std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> " +
               xobjects + " >> /Contents [" + refs + "] >>";
  return test::raw_pdf(objects);
}

// Maps each line's text to the origin of its first letter. Lines with equal text would overwrite
// each other, so the fixtures keep their texts distinct.
std::map<std::string, Point> line_starts(PdfModel& model) {
  std::map<std::string, Point> starts;
  for (const auto& b : read_page_text(model.page(0).get()).blocks)
    for (const auto& l : b.lines) {
      std::string text;
      for (const auto& s : l.spans) text += s.text;
      starts[text] = l.spans.front().chars.front().origin;
    }
  return starts;
}

TEST(TextAnchor, RedactingAWholeTextObjectLeavesTheNextOnesInPlace) {
  const std::string gone = "BT /F1 12 Tf 50 680 Td (Gone) Tj ET\n";
  // The fourth line sets no font of its own and relies on the one set in the object before it. Its
  // T* moves down by the leading of 14, so its baseline is 654 - 14 = 640.
  const std::string after = "BT /F1 12 Tf 50 660 Td (Third line) Tj ET\nBT 14 TL 50 654 Td T* (Fourth line) Tj ET\n";
  const std::string first = "BT /F1 12 Tf 50 700 Td (First line) Tj ET\n";
  const struct {
    const char* name;
    std::vector<std::string> contents;
    std::string form;
  } cases[] = {
      {"one stream", {first + gone + after}, ""},
      {"two streams", {first + gone, after}, ""},
      {"inside a form", {first + "q /Fm1 Do Q\n"}, gone + after},
  };
  for (const auto& c : cases) {
    test::TempDir dir("anchor");
    PdfModel model(test::put_file(dir.path(), "a.pdf", page_pdf(c.contents, c.form)));
    auto before = line_starts(model);
    ASSERT_EQ(before.size(), 4u) << c.name;
    Point g = before.at("Gone");
    PagePtr page = model.page(0);
    // Page y grows downwards, so Gone has its baseline at 842 - 680 = 162 and the area spans 154
    // to 163, clear of the baselines at 142 and 182. The expected 4 is its letter count.
    EXPECT_EQ(redact_areas(page.get(), {RedactArea{{g.x, g.y - 8, g.x + 30, g.y + 1}, true, false, std::nullopt}}), 4)
        << c.name;
    // The page handle is given up before line_starts asks the model for the page again.
    page.reset();
    auto now = line_starts(model);
    before.erase("Gone");
    ASSERT_EQ(now.size(), before.size()) << c.name;
    for (const auto& [text, at] : before) {
      ASSERT_TRUE(now.count(text)) << c.name << ": " << text;
      EXPECT_NEAR(now.at(text).x, at.x, 0.01) << c.name << ": " << text;
      EXPECT_NEAR(now.at(text).y, at.y, 0.01) << c.name << ": " << text;
    }
  }
}

TEST(TextAnchor, AWordThatIsItsOwnTextObjectCanBeFixed) {
  test::TempDir dir("anchor");
  PdfModel model(test::put_file(dir.path(), "a.pdf",
                                page_pdf({"BT /F1 16 Tf 40 780 Td (Heading) Tj ET\nBT /F1 11 Tf 40 745 Td (Body text) Tj ET"})));
  // The point lies 4 above the heading's baseline and 10 to the right of its start, so it falls
  // inside a letter's height.
  auto hit = span_at(model.page(0).get(), {50, 842 - 780 - 4});
  ASSERT_TRUE(hit);
  whiteout_retype(model, 0, *hit, "Title", 16, {0, 0, 0});
  auto now = line_starts(model);
  EXPECT_TRUE(now.count("Title"));
  EXPECT_FALSE(now.count("Heading"));
  ASSERT_TRUE(now.count("Body text"));
  EXPECT_NEAR(now.at("Body text").y, 842 - 745, 0.01);
}

}  // namespace
}  // namespace oz
