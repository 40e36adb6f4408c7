// The drag tools on a pdfTeX page, driven by real mouse events: the bands they draw, what
// each release adds (read back by qpdf and Poppler), and drags that must change nothing.
#include <sstream>

#include "base/text.h"
#include "tests/desktop_editor/canvas_tools.h"
#include "tests/desktop_editor/editor_pdfs.h"
#include "tests/desktop_editor/tcl_numbers.h"
#include "tests/support/picture_bytes.h"
#include "document/model/doc_metadata.h"
#include "tests/tools/tool_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// The four numbers are taken in the order the file stores them and the corners are not sorted. The
// centre a test works out from them is the same either way.
Rect rect_of(const nlohmann::json& dict) {
  const auto& r = dict["/Rect"];
  return {r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()};
}

// Answers the one-line or several-line question with the text and OK.
std::string answer_script(const std::string& text) {
  // A Tcl lambda applied to the text as one braced word, so $ and [ in an answer stay literal, but
  // its braces must balance. What was shown is recorded before the entry is cleared: the title,
  // the prompt, then the prefilled value. The several-line form records the title alone and adds
  // to what the text holds.
  return "apply {{text} {\n"
         "  lappend pe_test::seen [wm title .question]\n"
         "  if {[winfo exists .question.entry]} {\n"
         "    lappend pe_test::seen [.question.prompt cget -text] [.question.entry get]\n"
         "    .question.entry delete 0 end\n"
         "    .question.entry insert 0 $text\n"
         "  } else {\n"
         "    .question.text insert end $text\n"
         "  }\n"
         "  .question.buttons.ok invoke\n"
         "}} {" + text + "}";
}

class DragTools : public CanvasTools {
 protected:
  void SetUp() override {
    CanvasTools::SetUp();
    open(copy_in(pdftex_pages(1), "page.pdf"));
    // Looked up after the open because the box is in canvas pixels of the page as it is shown. A
    // test that opens a page laid out differently must look it up again.
    word = canvas_box_of("lantern");
  }
  // The dragged canvas box in PDF user space, as qpdf reads the saved file.
  Rect user_box(Rect canvas) {
    // The zoom is taken out first, giving page space, and then the page's frame turns that into
    // user space. Both steps are for page 0 at the present zoom, so call this before anything that
    // alters either.
    Rect page = model().rect_to_page(0, canvas.x0, canvas.y0, canvas.x1, canvas.y1, editor().state().zoom);
    return model().frame(0).rect_page_to_user(page);
  }
  Rect word;
};

// --- the bands ---

TEST_F(DragTools, EachToolDrawsOneBandThatFollowsTheMouseAndGoesOnRelease) {
  struct Band {
    const char* tool;
    const char* type;
    const char* colour;  // "" for none checked
    const char* dash;
  };
  // Tools that ask something on release can be in this table too, since the loop ends each drag
  // too small for any question to come.
  const Band bands[] = {
      {"highlight", "rectangle", "#ff0000", ""}, {"rect", "rectangle", "#ff0000", ""},
      {"redact", "rectangle", "#000", ""},       {"crop", "rectangle", "#0a0", "4 2"},
      {"link", "rectangle", "#36f", "4 2"},      {"dsign", "rectangle", "#7c3aed", "4 2"},
      {"image", "rectangle", "#ff0000", "4 2"},  {"signature", "rectangle", "#ff0000", "4 2"},
      {"ellipse", "oval", "#ff0000", ""},        {"line", "line", "", ""},
      {"arrow", "line", "", ""},
  };
  for (const Band& b : bands) {
    SCOPED_TRACE(b.tool);
    choose(b.tool);
    // Separate events instead of drag(), because the band has to be looked at while the button is
    // still down.
    call({"event", "generate", ".c", "<ButtonPress-1>", "-x", "100", "-y", "100"});
    call({"event", "generate", ".c", "<B1-Motion>", "-x", "130", "-y", "120"});
    call({"event", "generate", ".c", "<B1-Motion>", "-x", "140", "-y", "125"});
    // Still one item after two motions: the band is moved or replaced, not added again. The
    // coordinates below then run from the press at 100,100 to the last motion at 140,125, with
    // nothing left of 130,120.
    ASSERT_EQ(tcl("llength [.c find withtag preview]"), "1");
    EXPECT_EQ(tcl(".c type preview"), b.type);
    EXPECT_EQ(numbers(tcl(".c coords preview")), (std::vector<double>{100, 100, 140, 125}));
    // A Tk line item has no -outline option, so asking a line for it would be a Tcl error rather
    // than an empty answer.
    if (std::string(b.type) != "line") {
      EXPECT_EQ(tcl(".c itemcget preview -outline"), b.colour);
      EXPECT_EQ(tcl(".c itemcget preview -dash"), b.dash);
    }
    if (std::string(b.type) == "rectangle") {
      EXPECT_EQ(tcl(".c itemcget preview -width"), "2.0");
    }
    // Back to a slip of the hand: released, nothing is done.
    call({"event", "generate", ".c", "<B1-Motion>", "-x", "101", "-y", "102"});
    // The release is 1 pixel across and 2 down from the press, below the size at which a drag
    // counts.
    call({"event", "generate", ".c", "<ButtonRelease-1>", "-x", "101", "-y", "102"});
    EXPECT_EQ(tcl("llength [.c find withtag preview]"), "0");
  }
  // Checked once for the whole table: if one tool had acted on its slip, the count would no longer
  // be 0.
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_TRUE(boxes().empty());

  // The arrow's head is at the mouse end; the pen's one line grows point by point.
  choose("arrow");
  call({"event", "generate", ".c", "<ButtonPress-1>", "-x", "100", "-y", "100"});
  call({"event", "generate", ".c", "<B1-Motion>", "-x", "130", "-y", "120"});
  EXPECT_EQ(tcl(".c itemcget preview -arrow"), "last");
  // Let go one pixel from the press, so the arrow adds nothing and the single undo step counted at
  // the end is the pen's.
  call({"event", "generate", ".c", "<ButtonRelease-1>", "-x", "101", "-y", "101"});
  choose("pen");
  call({"event", "generate", ".c", "<ButtonPress-1>", "-x", "100", "-y", "100"});
  // The first motion also steps down 5 pixels, so the press point and the three motions give four
  // distinct points, eight coordinates in all.
  for (int x : {110, 120, 130}) call({"event", "generate", ".c", "<B1-Motion>", "-x", std::to_string(x), "-y", "105"});
  ASSERT_EQ(tcl("llength [.c find withtag preview]"), "1");
  EXPECT_EQ(numbers(tcl(".c coords preview")), (std::vector<double>{100, 100, 110, 105, 120, 105, 130, 105}));
  EXPECT_EQ(tcl(".c itemcget preview -smooth"), "true");
  EXPECT_EQ(tcl(".c itemcget preview -capstyle"), "round");
  EXPECT_EQ(tcl(".c itemcget preview -fill"), "#ff0000");
  EXPECT_EQ(tcl(".c itemcget preview -width"), "2.0");
  call({"event", "generate", ".c", "<ButtonRelease-1>", "-x", "130", "-y", "105"});
  EXPECT_EQ(tcl("llength [.c find withtag preview]"), "0");
  // This stroke is long enough to keep, and all its points together make one undo step.
  EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(DragTools, PanScrollsWithTheMouse) {
  choose("pan");
  EXPECT_EQ(tcl(".c canvasy 0"), "0.0");
  call({"event", "generate", ".c", "<ButtonPress-1>", "-x", "300", "-y", "400"});
  call({"event", "generate", ".c", "<B1-Motion>", "-x", "300", "-y", "300"});
  call({"event", "generate", ".c", "<ButtonRelease-1>", "-x", "300", "-y", "300"});
  // The mouse went up from y 400 to y 300, so the canvas line at the window's top moves from 0 to
  // 100, pixel for pixel. Scrolling is no edit, hence no undo step.
  EXPECT_EQ(tcl(".c canvasy 0"), "100.0");
  EXPECT_EQ(undo_steps(), 0u);
}

// --- what each release adds ---

struct Adds {
  // Passed to choose(), and also the name of the saved file and of the test case.
  const char* tool;
  const char* subtype;  // qpdf's /Subtype of the one new annotation
  const char* shows;    // in its dictionary
  const char* url;      // the link question's answer; null: no question
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of its pointers.
void PrintTo(const Adds& c, std::ostream* out) { *out << c.tool; }

// DragTools is already a test fixture, so only the parameter interface is mixed in; TestWithParam
// would bring in a second Test base.
class EachTool : public DragTools, public ::testing::WithParamInterface<Adds> {};

TEST_P(EachTool, AddsOneAnnotationOverTheDragInOneStep) {
  const Adds& c = GetParam();
  choose(c.tool);
  // Set up before the drag, because it is the release at the end of the drag that brings up the
  // question.
  if (c.url) when_shown(".question", answer_script(c.url));
  // Across the word, from its left end to its right end at mid height.
  Rect drag_box = std::string(c.subtype) == "/Line" || std::string(c.subtype) == "/Ink"
                      ? Rect{word.x0, (word.y0 + word.y1) / 2, word.x1, (word.y0 + word.y1) / 2 + 4}
                      : word;
  // For /Line and /Ink the drag is a nearly level stroke, 4 pixels from top to bottom, through the
  // middle of the word. The other tools go from corner to corner.
  drag(drag_box.x0, drag_box.y0, drag_box.x1, drag_box.y1);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(undo_steps(), 1u);
  if (c.url) {
    EXPECT_EQ(seen(), (std::vector<std::string>{"Link", "URL:", "https://"}));
  }

  fs::path saved = save_as(std::string(c.tool) + ".pdf");
  // Filtered by subtype here; the unfiltered count further down catches an extra annotation of
  // another kind.
  std::vector<nlohmann::json> added = annotations_of(saved, c.subtype);
  ASSERT_EQ(added.size(), 1u) << c.subtype;
  // A search in the dictionary's JSON text. For the arrow this is what tells it from the plain
  // line, as both are /Line and only the arrow is expected to hold /OpenArrow.
  EXPECT_NE(added[0].dump().find(c.shows), std::string::npos) << added[0].dump();
  // Where the drag was, at the zoom: centres within a few points.
  Rect got = rect_of(added[0]), want = user_box(drag_box);
  // Centres are compared instead of edges, since a rectangle may reach past the drag to make room
  // for its stroke or arrow head. The width check then allows up to 20 points of such growth.
  EXPECT_NEAR((got.x0 + got.x1) / 2, (want.x0 + want.x1) / 2, 4);
  EXPECT_NEAR((got.y0 + got.y1) / 2, (want.y0 + want.y1) / 2, 4);
  EXPECT_LT(got.x1 - got.x0, want.x1 - want.x0 + 20);
  EXPECT_EQ(annotations_of(saved).size(), 1u);
  if (c.url) {
    // A second reader, Poppler, must find the same address that qpdf showed.
    EXPECT_NE(output_of({"/usr/bin/pdfinfo", "-url", saved.string()}).find(c.url), std::string::npos);
  }
}

// The tool's name becomes the end of the test's name, so it must be unique in the list and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Release, EachTool,
                         ::testing::Values(Adds{"highlight", "/Highlight", "/QuadPoints", nullptr},
                                           Adds{"underline", "/Underline", "/QuadPoints", nullptr},
                                           Adds{"strikeout", "/StrikeOut", "/QuadPoints", nullptr},
                                           Adds{"rect", "/Square", "/BS", nullptr},
                                           Adds{"ellipse", "/Circle", "/BS", nullptr},
                                           Adds{"line", "/Line", "/L", nullptr},
                                           Adds{"arrow", "/Line", "/OpenArrow", nullptr},
                                           Adds{"pen", "/Ink", "/InkList", nullptr},
                                           Adds{"link", "/Link", "https://example.org/lantern",
                                                "https://example.org/lantern"}),
                         [](const auto& info) { return std::string(info.param.tool); });

TEST_F(DragTools, AMarkupsQuadsCoverTheWordDragged) {
  choose("highlight");
  // A thin drag through the middle of the word still marks the whole word.
  double mid = (word.y0 + word.y1) / 2;
  // The drag has no height and stops 2 pixels short at both ends, so a mark that merely copied the
  // dragged box would fail the checks below.
  drag(word.x0 + 2, mid, word.x1 - 2, mid);
  std::vector<nlohmann::json> marks = annotations_of(save_as("marked.pdf"), "/Highlight");
  ASSERT_EQ(marks.size(), 1u);
  const auto& q = marks[0]["/QuadPoints"];
  // Eight numbers are four x,y corners, which is one quad for the one word.
  ASSERT_EQ(q.size(), 8u);
  Rect want = user_box(word);
  // The corners are split into x and y values and judged by smallest and largest, so the order in
  // which they are written does not matter.
  double xs[] = {q[0], q[2], q[4], q[6]}, ys[] = {q[1], q[3], q[5], q[7]};
  EXPECT_NEAR(*std::min_element(xs, xs + 4), want.x0, 1.5);
  EXPECT_NEAR(*std::max_element(xs, xs + 4), want.x1, 1.5);
  // One-sided, unlike the x checks: the quad may be taller than the word but must not fall short
  // of it by more than 1.5 points.
  EXPECT_LE(*std::min_element(ys, ys + 4), want.y0 + 1.5);
  EXPECT_GE(*std::max_element(ys, ys + 4), want.y1 - 1.5);
}

TEST_F(DragTools, RedactRemovesTheWordAndKeepsItsNeighbours) {
  choose("redact");
  // The answer has to be waiting before the drag, since the release asks the question.
  answer({"yes"});
  drag(word.x0, word.y0, word.x1, word.y1);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], (Box{"Redact", "Permanently remove everything in this area?\n(Undo is available until you save.)"}));
  EXPECT_EQ(undo_steps(), 1u);
  // pdftotext reads the text held in the file, so a word merely painted over with black would
  // still be counted here.
  std::vector<std::string> words = words_of(output_of({"/usr/bin/pdftotext", save_as("redacted.pdf").string(), "-"}));
  EXPECT_EQ(std::count(words.begin(), words.end(), "lantern"), 1);  // the second line's
  for (const char* kept : {"A", "hangs", "by", "door", "second", "quay"})
    EXPECT_NE(std::find(words.begin(), words.end(), kept), words.end()) << kept;
}

TEST_F(DragTools, RedactTakesTheWordOutOfTheDocumentsTitleToo) {
  {
    PdfModel titled(copy_in(pdftex_pages(1), "titled.pdf"));
    // The title has the word with a capital and must still lose it, while "Lanterns" in the author
    // only begins with it and must stay.
    set_metadata(titled, {{"title", "The Lantern report"}, {"author", "Lanterns Ltd"}});
    titled.save(dir / "titled.pdf");
  }
  // The same pdfTeX page as SetUp opened, so the box held in word still fits.
  open(dir / "titled.pdf");
  choose("redact");
  answer({"yes"});
  drag(word.x0, word.y0, word.x1, word.y1);
  std::string info = output_of({"/usr/bin/pdfinfo", save_as("redacted.pdf").string()});
  // Only the word is cut: the space before it and the space after it both stay, which leaves two
  // between "The" and "report".
  EXPECT_NE(info.find("Title:           The  report\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Lanterns Ltd\n"), std::string::npos) << "whole words only\n" << info;
}

TEST_F(DragTools, CropKeepsTheDraggedAreaAndShowsThePageAnew) {
  choose("crop");
  answer({"yes"});
  // Worked out before the drag, because the crop changes the page frame that user_box reads.
  Rect want = user_box({40, 30, 440, 330});
  // From x 40 to x 440 is 400 pixels, the width the scroll region should have afterwards.
  drag(40, 30, 440, 330);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], (Box{"Crop", "Crop this page to the selected area?"}));
  // The page shown is the kept area now.
  EXPECT_NEAR(numbers(tcl(".c cget -scrollregion"))[2], 400, 1);
  std::string info = output_of({"/usr/bin/pdfinfo", "-box", save_as("cropped.pdf").string()});
  size_t at = info.find("CropBox:");
  ASSERT_NE(at, std::string::npos);
  // Skips the eight characters of "CropBox:" and stops at the end of the line, so the numbers of
  // the other boxes pdfinfo lists stay out.
  std::vector<double> box = numbers(info.substr(at + 8, info.find('\n', at) - at - 8));
  ASSERT_EQ(box.size(), 4u);
  // pdfinfo prints two decimals, so rounding alone can account for a difference of this size.
  EXPECT_NEAR(box[0], want.x0, 0.01);
  EXPECT_NEAR(box[1], want.y0, 0.01);
  EXPECT_NEAR(box[2], want.x1, 0.01);
  EXPECT_NEAR(box[3], want.y1, 0.01);
}

TEST_F(DragTools, APictureGoesIntoTheDraggedArea) {
  // 40 by 20 pixels, unlike the 200 by 200 drag, so the size listed at the end can only be the
  // picture's own.
  fs::path picture = write_in("blue.bmp", bmp_bytes(40, 20, 0, 0, 255));
  ui->files.push_back(picture);
  choose("image");
  drag(100, 100, 300, 300);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(ui->open_kinds, std::vector<std::string>{"picture"});
  EXPECT_EQ(undo_steps(), 1u);
  std::string listing = output_of({"/usr/bin/pdfimages", "-list", save_as("picture.pdf").string()});
  std::vector<std::string> lines;
  std::stringstream in(listing);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Any second image object in the file would add a fourth line.
  ASSERT_EQ(lines.size(), 3u) << listing;  // two heading lines and the picture
  EXPECT_NE(lines[2].find("   40    20 "), std::string::npos) << lines[2];
}

TEST_F(DragTools, OnATurnedPageABoxLandsWhereItWasDragged) {
  open(rotated_copy(pdftex_pages(2), dir / "turned.pdf"));
  // On to the second page, index 1 in the model, which is the one shown turned by 90 degrees.
  tcl(".bar.next invoke");
  ASSERT_EQ(model().shown_size(1).rot, 90);
  choose("rect");
  // A wider outline than a thin default leaves room to sample a pixel inside each edge.
  call({"pe::width", "4"});
  drag(100, 150, 300, 250);
  EXPECT_EQ(undo_steps(), 1u);
  // The page drawn again shows the red outline just inside the dragged edges, paper within.
  auto red = [&](int x, int y) {
    std::vector<double> rgb = numbers(call({"pe_page", "get", std::to_string(x), std::to_string(y)}));
    // Limits instead of exact red, so that pixels softened at the edge of the stroke still count.
    return rgb[0] > 200 && rgb[1] < 80 && rgb[2] < 80;
  };
  // The samples lie 2 or 3 pixels inside the drag's edges at 100, 300, 150 and 250. The last one,
  // in the middle, shows that the box is not filled.
  EXPECT_TRUE(red(102, 200));
  EXPECT_TRUE(red(297, 200));
  EXPECT_TRUE(red(200, 152));
  EXPECT_TRUE(red(200, 247));
  EXPECT_FALSE(red(200, 200));
}

// --- drags that change nothing ---

struct Refused {
  const char* name;
  const char* tool;
  Rect drag;         // canvas pixels; x1 < 0: a click without moving
  const char* url;   // the link question's answer, "-" to cancel it; null: no question
  const char* box;   // the message box's answer; null: no box
  bool picture;      // the image dialog answers a file that is no picture
  // True for the case just large enough to count, which must make one undo step and set the dirty
  // flag.
  bool acts;
};

void PrintTo(const Refused& c, std::ostream* out) { *out << c.name; }

class RefusedDrags : public DragTools, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedDrags, ChangeNothingAndAddNoUndoStep) {
  const Refused& c = GetParam();
  choose(c.tool);
  if (c.url) {
    // Cancelling runs the button directly and records nothing; an empty answer still goes through
    // OK, with the prefill deleted.
    std::string script = std::string(c.url) == "-" ? ".question.buttons.cancel invoke" : answer_script(c.url);
    when_shown(".question", script);
  }
  if (c.box) answer({c.box});
  // The name ends in .png but the bytes are words, so the refusal has to come from reading the
  // file and not from its extension.
  if (c.picture) ui->files.push_back(write_in("notes.png", "these are words, not a picture"));
  if (c.drag.x1 < 0) {
    press(c.drag.x0, c.drag.y0);
  } else {
    drag(c.drag.x0, c.drag.y0, c.drag.x1, c.drag.y1);
  }
  EXPECT_EQ(undo_steps(), c.acts ? 1u : 0u);
  // Checked apart from the undo count, so a refused drag that only marked the document as changed
  // would fail too.
  EXPECT_EQ(model().dirty(), c.acts);
  if (c.picture) {
    ASSERT_EQ(boxes().size(), 1u);
    // The message must say something, but its wording is left open.
    EXPECT_EQ(boxes()[0].title, "PDF Editor");
    EXPECT_FALSE(boxes()[0].message.empty());
  } else if (!c.box) {
    // With no answer set, no box may appear. For the "no" cases the box itself is expected and is
    // not looked at here.
    EXPECT_TRUE(boxes().empty());
  }
  // The page is shown, without a band left over.
  EXPECT_EQ(tcl("llength [.c find withtag preview]"), "0");
  EXPECT_EQ(tcl("winfo exists .question"), "0");
}

// box_2x2 and box_3x0 mark the limit: 2 pixels both ways is a slip, while 3 pixels one way is
// enough even with no height. no_picture_chosen leaves the dialog without a file, which must pass
// without a message, unlike a file that cannot be read as a picture.
INSTANTIATE_TEST_SUITE_P(
    Release, RefusedDrags,
    ::testing::Values(Refused{"box_2x2", "rect", {100, 100, 102, 102}, nullptr, nullptr, false, false},
                      Refused{"box_3x0", "rect", {100, 100, 103, 100}, nullptr, nullptr, false, true},
                      Refused{"pen_one_point", "pen", {100, 100, -1, -1}, nullptr, nullptr, false, false},
                      Refused{"link_empty", "link", {100, 100, 200, 150}, "", nullptr, false, false},
                      Refused{"link_prefill_only", "link", {100, 100, 200, 150}, "https://", nullptr, false, false},
                      Refused{"link_cancelled", "link", {100, 100, 200, 150}, "-", nullptr, false, false},
                      Refused{"redact_no", "redact", {100, 100, 200, 150}, nullptr, "no", false, false},
                      Refused{"crop_no", "crop", {100, 100, 200, 150}, nullptr, "no", false, false},
                      Refused{"not_a_picture", "image", {100, 100, 200, 150}, nullptr, nullptr, true, false},
                      Refused{"no_picture_chosen", "image", {100, 100, 200, 150}, nullptr, nullptr, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace oz::test
