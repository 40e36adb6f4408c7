// The "redact" tool: word selections take their own line's letters only; anything else goes
// whole under a black box.
#include <gtest/gtest.h>

#include <regex>

#include "tests/document/raw_pdf.h"
#include "tests/editing/edit_fixture.h"

namespace oz::test {
namespace {

// One 600 x 800 page of 12 pt Helvetica set solid (leading = size), and a line written upwards.
std::string paragraph_pdf() {
  // TL 12 at size 12 puts the baselines at 700, 688 and 676, so the letter areas of neighbouring
  // lines leave no gap between them. The matrix 0 1 -1 0 turns the last line to run upwards from
  // (400, 300).
  std::string content =
      "BT /F1 12 Tf 12 TL 72 700 Td (alpha beta gamma) Tj T* (delta epsilon zeta) Tj T* (eta theta iota) Tj ET\n"
      "BT /F1 12 Tf 0 1 -1 0 400 300 Tm (upwards words) Tj ET\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  return raw_pdf(objects);
}

// The whole answer when no comment was taken along; otherwise a sentence on the comments follows
// it.
constexpr const char* REMOVED = "Removed for good - the hidden text is gone from the file, not just covered.";

struct BlackOut : EditCalls {
  BlackOut() { open(paragraph_pdf()); }

  Record word(const std::string& text) {
    // Gives the rectangle of the first word that equals text, without the word itself. The word
    // must still be on the page, so take it before the blackout.
    Record layout = call("page_layout", Record::array({0}));
    for (const Record& w : layout["words"])
      if (w[4].get<std::string>() == text) return Record::array({w[0], w[1], w[2], w[3]});
    ADD_FAILURE() << "no word " << text;
    return Record::array({0, 0, 1, 1});
  }
  Record black_out(Record geom) { return call("annotate", Record::array({0, "redact", geom, Record::object()})); }
  // The black boxes painted on the saved page, in page space (y from the top).
  std::vector<std::array<double, 4>> black_boxes(const std::filesystem::path& file) {
    // Reads the page drawing as plain text and takes the rectangles filled right after black is
    // set. The flip uses the page height of 800: 72 690 40 12 re becomes left 72, top 800 - 690 -
    // 12 = 98, right 112, bottom 110.
    std::string page = checker_output({"qpdf", "--qdf", "--object-streams=disable", file.string(), "-"});
    std::regex fill(R"(0 0 0 rg\s+([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) re\s+f)");
    std::vector<std::array<double, 4>> boxes;
    for (auto m = std::sregex_iterator(page.begin(), page.end(), fill); m != std::sregex_iterator(); ++m) {
      double x = std::stod((*m)[1]), y = std::stod((*m)[2]), w = std::stod((*m)[3]), h = std::stod((*m)[4]);
      boxes.push_back({x, 800 - y - h, x + w, 800 - y});
    }
    return boxes;
  }
};

TEST_F(BlackOut, ASweptWordInATightParagraphLeavesTheLinesAround) {
  Record epsilon = word("epsilon");
  // A highlight over the same word, which the blackout must take away and count in its answer.
  call("annotate", Record::array({0, "highlight", Record{{"rects", Record::array({epsilon})}}, Record::object()}));
  // Counted after the highlight, so removing the letters and the comment together must add just
  // one step.
  size_t steps = undo_steps();
  Record answer = black_out(Record{{"rects", Record::array({epsilon})}, {"text", true}});
  EXPECT_EQ(answer["status"], std::string(REMOVED) + " 1 comment over it went too.");
  EXPECT_EQ(undo_steps(), steps + 1);
  auto file = save_copy();
  std::string text = checker_output({"pdftotext", file.string(), "-"});
  EXPECT_EQ(text.find("epsilon"), std::string::npos) << text;
  for (const char* kept : {"alpha beta gamma", "delta", "zeta", "eta theta iota"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;

  // The box is the selection's width and no taller than it.
  auto boxes = black_boxes(file);
  ASSERT_EQ(boxes.size(), 1u);
  // The sides must match the selection, while top and bottom may lie inside it, as a box reaching
  // past them would touch the neighbouring lines.
  double x0 = epsilon[0], y0 = epsilon[1], x1 = epsilon[2], y1 = epsilon[3];
  EXPECT_NEAR(boxes[0][0], x0, 0.01);
  EXPECT_NEAR(boxes[0][2], x1, 0.01);
  EXPECT_GE(boxes[0][1], y0 - 0.01);
  EXPECT_LE(boxes[0][3], y1 + 0.01);
}

// Letters written upwards, or an area with no letters beside a word area: every area goes whole.
TEST_F(BlackOut, SidewaysWordsAndMixedAreasAreBlackedOutWhole) {
  struct Case {
    const char* name;
    std::vector<Record> areas;
    const char* gone;
  } cases[] = {
      {"upwards", {word("upwards")}, "upwards"},
      {"a word and an empty area", {word("beta"), Record::array({300, 500, 350, 550})}, "beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record rects = Record::array();
    for (const Record& r : c.areas) rects.push_back(r);
    EXPECT_EQ(black_out(Record{{"rects", rects}, {"text", true}})["status"], REMOVED);
    auto file = save_copy();
    EXPECT_EQ(checker_output({"pdftotext", file.string(), "-"}).find(c.gone), std::string::npos);
    // Boxes are compared with the areas by index, so they must be painted in the order given, at
    // full height this time.
    auto boxes = black_boxes(file);
    ASSERT_EQ(boxes.size(), c.areas.size());
    for (size_t k = 0; k < boxes.size(); ++k)
      for (int e = 0; e < 4; ++e) EXPECT_NEAR(boxes[k][size_t(e)], c.areas[k][size_t(e)].get<double>(), 0.05);
    // The areas were measured before the loop, so the page has to be back as it was for the next
    // case.
    call("undo");
  }
}

}  // namespace
}  // namespace oz::test
