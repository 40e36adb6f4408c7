// Finding words over the document, and the zoom: its bounds, the wheel, Fit width.
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <regex>

#include "tests/desktop_editor/editor_pdfs.h"
#include "tests/desktop_editor/editor_window.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// Corners of a box with y growing downwards, as both pdftotext and the canvas count it. Poppler's
// boxes are in points and the canvas ones in pixels, so the two compare only after the points are
// multiplied by the zoom.
struct Box4 {
  double x0, y0, x1, y1;
};

// Poppler's boxes of a word on one page, in points of the page as shown.
std::vector<Box4> poppler_boxes(const fs::path& pdf, int page, const std::string& word) {
  std::string html = output_of({"/usr/bin/pdftotext", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page),
                                pdf.string(), "-"});
  // The word goes into the pattern unescaped and must fill the whole element, so pass plain
  // letters: "Harbour" would not match a word Poppler reports as "Harbour,".
  std::regex pattern("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">" + word + "</word>");
  std::vector<Box4> boxes;
  for (std::sregex_iterator it(html.begin(), html.end(), pattern), end; it != end; ++it)
    boxes.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return boxes;
}

// The outlines of the hits drawn on the page canvas.
std::vector<Box4> hit_outlines(const std::function<std::string(const std::string&)>& tcl) {
  std::vector<Box4> outlines;
  // The canvas answers with the ids of the items tagged "hit", separated by spaces; no hits give
  // an empty string and so an empty vector.
  std::stringstream ids(tcl(".c find withtag hit"));
  for (std::string id; ids >> id;) {
    std::stringstream coords(tcl(".c coords " + id));
    Box4 b{};
    coords >> b.x0 >> b.y0 >> b.x1 >> b.y1;
    outlines.push_back(b);
  }
  return outlines;
}

using Search = EditorWindow;

// The fixture has "lantern" twice on page 1 and once on page 3, and "Harbour" once on page 2, so
// stepping shows both a move within a page and a jump over one.
TEST_F(Search, NextStepsThroughTheHitsWrapsRestartsAndForgetsThemAfterAnEdit) {
  fs::path file = copy_in(pdftex_pages(3), "doc.pdf");
  start({file.string()});
  auto find = [&](const std::string& text) {
    call({"set", "pe_ui::find_text", text});
    // Key events go to the window with the focus, so the field is forced to take it before Return
    // is sent.
    tcl("focus -force .bar.find; event generate .bar.find <Return>");
  };
  auto outlines = [&] { return hit_outlines([&](const std::string& s) { return tcl(s); }); };
  find("lantern");
  EXPECT_EQ(status(), "Match 1 of 3");
  EXPECT_EQ(page_box(), "1");
  EXPECT_EQ(outlines().size(), 2u) << "both hits of the page are outlined";
  tcl(".bar.findnext invoke");
  EXPECT_EQ(status(), "Match 2 of 3");
  find("lantern");
  EXPECT_EQ(status(), "Match 3 of 3");
  EXPECT_EQ(page_box(), "3");
  EXPECT_EQ(outlines().size(), 1u);
  // The third hit was the last, so the same text once more wraps round to the first.
  find("lantern");
  EXPECT_EQ(status(), "Match 1 of 3");
  EXPECT_EQ(page_box(), "1");
  // A new text starts again from its first hit.
  find("Harbour");
  EXPECT_EQ(status(), "Match 1 of 1");
  EXPECT_EQ(page_box(), "2");
  find("zebra");
  EXPECT_EQ(status(), "'zebra' not found");
  EXPECT_TRUE(outlines().empty());

  // Two searches leave the position at match 2. A position that outlived the rotation would then
  // give match 3, so match 1 below can only come from a fresh search.
  find("lantern");
  find("lantern");
  ASSERT_EQ(status(), "Match 2 of 3");
  menu(".mb.page", "Rotate right");
  EXPECT_TRUE(outlines().empty()) << "the hits were of the page before the edit";
  EXPECT_TRUE(editor().state().search_hits.empty());
  find("lantern");
  EXPECT_EQ(status(), "Match 1 of 3") << "the search starts again on the edited document";
}

TEST_F(Search, OutlinesStandOnTheWordsAsPopplerPlacesThemOnATurnedPage) {
  fs::path file = rotated_copy(pdftex_pages(3), dir / "turned.pdf");
  start({file.string()});
  call({"set", "pe_ui::find_text", "Harbour"});
  tcl(".bar.findnext invoke");
  ASSERT_EQ(status(), "Match 1 of 1");
  std::vector<Box4> expected = poppler_boxes(file, 2, "Harbour");
  ASSERT_EQ(expected.size(), 1u);
  std::vector<Box4> drawn = hit_outlines([&](const std::string& s) { return tcl(s); });
  ASSERT_EQ(drawn.size(), 1u);
  // Read after the search, so that Poppler's points are scaled by the zoom the outline was drawn
  // at.
  double zoom = editor().state().zoom;
  // Turned by 90 degrees the word runs down the page: the outline must too.
  EXPECT_GT(drawn[0].y1 - drawn[0].y0, drawn[0].x1 - drawn[0].x0);
  // Along the word both ends must agree within 3 points, scaled to pixels. Across it the two boxes
  // need only overlap.
  EXPECT_NEAR(drawn[0].y0, expected[0].y0 * zoom, 3 * zoom);
  EXPECT_NEAR(drawn[0].y1, expected[0].y1 * zoom, 3 * zoom);
  EXPECT_LT(drawn[0].x0, expected[0].x1 * zoom);
  EXPECT_GT(drawn[0].x1, expected[0].x0 * zoom);
  // The page is scrolled so that the hit stands near the top of the view.
  double height = std::stod(tcl("image height pe_page"));
  // yview's first number is the fraction of the page above the view; times the picture's height it
  // is the scroll offset in pixels.
  double top = std::stod(call({"lindex", tcl(".c yview"), "0"})) * height;
  double room = std::max(0.0, height - std::stod(tcl("winfo height .c")));
  // The view starts 100 pixels above the hit, limited to what can be scrolled: an outline at 250
  // gives 150, one at 60 gives 0, and with only 120 pixels of room the first stops at 120.
  EXPECT_NEAR(top, std::clamp(drawn[0].y0 - 100, 0.0, room), 2);
}

using Zoom = EditorWindow;

TEST_F(Zoom, StaysWithinItsBoundsAndTheWheelZoomsWithControl) {
  // A small page: its pictures stay small at every zoom.
  fs::path file = write_in("small.pdf", blank_pdf(0, 150, 120));
  start({file.string()});
  // The count only keeps the loop from running forever; the extra press after it shows that the
  // zoom holds at 6.
  for (int k = 0; k < 20 && editor().state().zoom < 6; ++k) tcl(".bar.in invoke");
  tcl(".bar.in invoke");
  EXPECT_DOUBLE_EQ(editor().state().zoom, 6);
  // The picture's width is rounded up to whole pixels. The 0.001 keeps floating-point noise from
  // adding one: 150 points at zoom 6 are 900 pixels, even if the product comes out a hair above.
  EXPECT_EQ(tcl("image width pe_page"), std::to_string(int(std::ceil(model().shown_size(0).w * 6 - 0.001))));
  for (int k = 0; k < 30 && editor().state().zoom > 0.2; ++k) tcl(".bar.out invoke");
  tcl(".bar.out invoke");
  EXPECT_DOUBLE_EQ(editor().state().zoom, 0.2);
  EXPECT_DOUBLE_EQ(editor().state().zoom, 0.2);
  // Steps away from the lower bound first: from 0.2 itself, up and down by the wheel would give
  // 0.2 * 1.1 * 0.9 = 0.198, which the bound would turn back into 0.2.
  for (int k = 0; k < 3; ++k) tcl(".bar.in invoke");
  double zoom = editor().state().zoom;
  tcl("event generate .c <Control-Button-4> -x 50 -y 50");
  EXPECT_DOUBLE_EQ(editor().state().zoom, zoom * 1.1);
  tcl("event generate .c <Control-Button-5> -x 50 -y 50");
  EXPECT_DOUBLE_EQ(editor().state().zoom, zoom * 1.1 * 0.9);
}

struct FitCase {
  const char* label;
  double w, h;
};

// GoogleTest finds this by argument lookup and names the case in its messages instead of dumping
// its bytes.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.label; }


class FitWidth : public EditorWindow, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitWidth, FillsTheCanvasWithinTheZoomsBounds) {
  fs::path file = write_in("page.pdf", blank_pdf(0, GetParam().w, GetParam().h));
  start({file.string()});
  for (int k = 0; k < 3; ++k) tcl(".bar.out invoke");
  tcl(".bar.fit invoke");
  int canvas = std::stoi(tcl("winfo width .c"));
  // The width to fill is the canvas less 20 pixels, but at least 200. A canvas of 1000 gives an A4
  // page 980 / 595, about 1.65; a page 10 points wide would need at least 200 / 10 = 20 and is
  // held at 6.
  double expected = std::clamp(std::max(canvas - 20, 200) / GetParam().w, 0.2, 6.0);
  EXPECT_DOUBLE_EQ(editor().state().zoom, expected);
  EXPECT_EQ(tcl("image width pe_page"), std::to_string(int(std::ceil(GetParam().w * expected - 0.001))));
}

// The label becomes the end of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, FitWidth,
                         ::testing::Values(FitCase{"a4", 595, 842}, FitCase{"ten_points_wide", 10, 400}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace oz::test
