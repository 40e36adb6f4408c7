// The comments list and deleting from it, links included.
#include <gtest/gtest.h>

#include "tests/document/raw_pdf.h"
#include "tests/editing/edit_fixture.h"

namespace oz::test {
namespace {

// One page of words with a note by Ann, a hidden note, a form box, a web link and a link
// inside the document.
std::string commented_pdf() {
  std::string content = "BT /F1 12 Tf 72 700 Td (alpha beta gamma) Tj ET";
  // Only two of these five annotations belong in the list: Ann's note and the web link. The form
  // box is no comment, /F 2 sets the hidden flag, and the last link leads to a place in the
  // document, not to an address.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
      "/Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [72 100 200 120] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Text /Rect [300 300 320 320] /Contents ( Call Ann ) /T (Ann) >>",
      "<< /Type /Annot /Subtype /Text /Rect [300 200 320 220] /Contents (hidden) /F 2 >>",
      "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /A << /S /URI /URI (https://example.com/) >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [72 500 200 520] /Dest [3 0 R /Fit] >>",
  };
  return raw_pdf(objects);
}

using Comments = EditCalls;

TEST_F(Comments, ListsCommentsAndWebLinksByPlaceAndDeletesThem) {
  open(commented_pdf());
  Record words = call("page_layout", Record::array({0}))["words"];
  // The page has one line of three words, so index 1 is beta; the first four numbers are its
  // rectangle.
  Record beta = Record::array({words[1][0], words[1][1], words[1][2], words[1][3]});
  call("annotate", Record::array({0, "highlight", Record{{"rects", Record::array({beta})}}, Record::object()}));
  Record listed = call("comments");
  ASSERT_EQ(listed["count"], 3) << listed.dump();
  Record items = listed["pages"][0]["items"];
  // Sorted from the top of the page down: the highlight on the line at y 700, the link at 600 to
  // 620, the note at 300 to 320, with y from the bottom. The file has the note before the link.
  EXPECT_EQ(items[0]["kind"], "highlight");
  EXPECT_EQ(items[0]["text"], "beta");
  EXPECT_EQ(items[0]["author"], "") << "our own name is not shown";
  EXPECT_EQ(items[1]["kind"], "link");
  EXPECT_EQ(items[1]["text"], "https://example.com/");
  EXPECT_EQ(items[2]["kind"], "note");
  EXPECT_EQ(items[2]["text"], "Call Ann");
  EXPECT_EQ(items[2]["author"], "Ann");

  size_t steps = undo_steps();
  Record link = items[1];
  EXPECT_EQ(call("comment_delete", Record::array({0, link["xref"], "link"}))["status"], "Link deleted.");
  EXPECT_EQ(undo_steps(), steps + 1);
  // The link is already gone, so its xref finds nothing, and the refusal must not add an undo
  // step.
  EXPECT_EQ(call("comment_delete", Record::array({0, link["xref"], "link"}))["error"], "That link is no longer on the page.");
  EXPECT_EQ(undo_steps(), steps + 1);
  EXPECT_EQ(call("comment_delete", Record::array({0, items[2]["xref"], "note"}))["status"], "Note deleted.");
  EXPECT_EQ(call("comments")["count"], 1);
  // Two undos for the two deletions; the highlight is an older step and stays, giving 3 again.
  call("undo");
  call("undo");
  EXPECT_EQ(call("comments")["count"], 3);
}

}  // namespace
}  // namespace oz::test
