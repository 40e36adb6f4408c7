/*
 * Drives signatures, pictures and marks through the editing calls and judges them by the replies,
 * by the boxes in page_layout and by what outside tools read from a saved copy. A test opens a
 * document, adds stamps with annotate and may pass the returned xref on to place_on_every_page.
 * The undo count shows whether a call left a step behind, above all when it was refused. Saved
 * signatures live in config_dir() and are removed for each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>

#include "base/files.h"
#include "document/pictures/picture_png.h"
#include "editing/stamps/signature_slots.h"
#include "shell/files/places.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/stamp_fixtures.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

class StampKinds : public EditCalls {
 public:
  // The first signature test expects both slots to be empty, which a file left by another test
  // would spoil.
  StampKinds() {
    fs::remove(config_dir() / "signature.json");
    fs::remove(config_dir() / "initials.json");
  }
  // Packs the arguments in the order the call takes them. A refusal comes back in the reply's
  // error field, so tests read it with value() and an empty default.
  Record annotate(const std::string& kind, Record geom, Record style = Record::object(), int page = 0) {
    return call("annotate", Record::array({page, kind, geom, style}));
  }
  // The display boxes of the page's stamps.
  std::vector<Record> stamp_boxes(int page) {
    // Annotations without keep_shape are passed over, and the rest stay in the order of the reply.
    // Each box is left, top, right, bottom in display points.
    std::vector<Record> boxes;
    Record layout = call("page_layout", Record::array({page}));
    for (const Record& a : layout["annots"])
      if (a["keep_shape"].get<bool>()) boxes.push_back(a["rect"]);
    return boxes;
  }
};

// pdfimages -list rows: page, object id of each picture and whether it is a soft mask.
struct ImageRow {
  int page;
  std::string type;
  int object;
};
std::vector<ImageRow> image_rows(const fs::path& file) {
  std::vector<ImageRow> rows;
  std::istringstream lines(checker_output({"pdfimages", "-list", file.string()}));
  std::string line;
  std::regex row(R"(^\s*(\d+)\s+\d+\s+(\w+)\s+(?:\S+\s+){9}(\d+)\s+\d+)");
  while (std::getline(lines, line)) {
    std::smatch m;
    // The headings don't start with a digit, so they fail to match and need no skipping.
    if (std::regex_search(line, m, row)) rows.push_back({std::stoi(m[1]), m[2], std::stoi(m[3])});
  }
  return rows;
}

TEST_F(StampKinds, SignatureIsAPrintedStampWithItsPictureAndMask) {
  open(ghostscript_pdf({{595, 842}}));
  EXPECT_EQ(annotate("signature", {{"pt", {300, 400}}}).value("error", ""), "Set up your signature first.");
  EXPECT_EQ(annotate("signature", {{"slot", "initials"}, {"pt", {300, 400}}}).value("error", ""),
            "Set up your initials first.");
  // A signature sent as sig is used in place of the saved slot and is held to the same rule as a
  // saved one: a single point is no drawing.
  EXPECT_EQ(annotate("signature", {{"sig", {{"type", "ink"}, {"strokes", {{{0.2, 0.2}}}}}}, {"pt", {1, 1}}})
                .value("error", ""),
            "Draw your signature first.");
  // Three refusals so far, and none may leave an undo step.
  EXPECT_EQ(undo_steps(), 0u);

  call("signature_set", {{{"type", "ink"}, {"strokes", {{{0.1, 0.6}, {0.3, 0.2}, {0.6, 0.7}, {0.9, 0.3}}}}}});
  Record done = annotate("signature", {{"pt", {300, 400}}});
  ASSERT_EQ(done.value("status", ""), "Signature added. To move or resize, press Esc, then click it.") << done.dump();
  EXPECT_EQ(done["changed"], Record::array({0}));
  std::vector<Record> boxes = stamp_boxes(0);
  ASSERT_EQ(boxes.size(), 1u);
  // The click at x 300 gives a box from 220 to 380, so both its width and its middle are checked.
  EXPECT_NEAR(boxes[0][2].get<double>() - boxes[0][0].get<double>(), 160, 0.02);
  EXPECT_NEAR((boxes[0][2].get<double>() + boxes[0][0].get<double>()) / 2, 300, 0.02);
  // The initials slot is still empty here, so this works only because the record comes with the
  // call.
  Record initials = annotate("signature", {{"slot", "initials"}, {"pt", {100, 100}},
                                           {"sig", {{"type", "typed"}, {"name", "AL"}, {"colour", "#000"}}}});
  EXPECT_EQ(initials.value("status", ""), "Initials added. To move or resize, press Esc, then click it.");
  EXPECT_FALSE(fs::exists(config_dir() / "initials.json")) << "a one-off signature is never saved";

  fs::path file = save_copy();
  // mutool's grep form prints each object on one line, so a key and its value can be found as one
  // piece of text.
  std::string objects = checker_output({"mutool", "show", file.string(), "grep"});
  EXPECT_NE(objects.find("/Subj(Signature)"), std::string::npos) << objects;
  EXPECT_NE(objects.find("/Subj(Initials)"), std::string::npos);
  EXPECT_NE(objects.find("/T(Orlenzo)"), std::string::npos);
  // Flag value 4 is the PDF Print flag; without it an annotation shows on screen but is left out
  // on paper.
  EXPECT_NE(objects.find("/F 4"), std::string::npos);
  std::vector<ImageRow> rows = image_rows(file);
  // Two stamps with a picture and a soft mask each make four rows. ASSERT is used because the rows
  // are indexed next.
  ASSERT_EQ(rows.size(), 4u) << checker_output({"pdfimages", "-list", file.string()});
  EXPECT_EQ(rows[0].type, "image");
  EXPECT_EQ(rows[1].type, "smask") << "the transparent background survives as a soft mask";
  EXPECT_EQ(checker_output({"qpdf", "--check", file.string()}).find("WARNING"), std::string::npos);
}

TEST_F(StampKinds, PictureStandsUprightOnATurnedPage) {
  // Red above, blue below.
  fs::path picture = dir / "red-top.png";
  // The blue half is laid over the red picture from row 50 down. With two colours a stamp lying on
  // its side or upside down can be told from an upright one.
  write_picture(plain_picture(200, 100, {255, 0, 0}).insert(plain_picture(200, 50, {0, 0, 255}), 0, 50), picture);
  open(rotated_pdf(90));
  Record done = annotate("image", {{"path", picture.string()}, {"rect", {100, 100, 300, 200}}});
  ASSERT_EQ(done.value("status", ""), "Picture added. Press Esc, then click it to move or resize it.") << done.dump();
  fs::path file = save_copy(), shown = dir / "page.png";
  // At 72 dots per inch one pixel is one point, so display coordinates can be used as pixel
  // positions.
  checker_output({"mutool", "draw", "-r", "72", "-o", shown.string(), file.string(), "1"});
  // The box runs from y 100 to 200 and the colours meet at 150, so 115 and 185 lie well inside the
  // upper and the lower half.
  std::vector<double> top = pixel(shown, 200, 115), bottom = pixel(shown, 200, 185);
  EXPECT_GT(top[0], 200);
  EXPECT_LT(top[2], 60) << "red on top as the page is shown";
  EXPECT_GT(bottom[2], 200);
  EXPECT_LT(bottom[0], 60);
}

TEST_F(StampKinds, BadInputIsRefusedBeforeAnyStep) {
  open(ghostscript_pdf({{595, 842}}));
  fs::path fifo = dir / "pipe.png", text = dir / "notes.png", letter = dir / "letter.pdf";
  // Opening a pipe that nobody writes to would wait for ever, so it must be refused before any
  // read. ASSERT makes sure that the pipe really exists.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  write_bytes(text, "not a picture at all");
  // libvips can be built to open PDFs as pictures, so a valid one tests a refusal that a failed
  // decode would not.
  write_bytes(letter, ghostscript_pdf({{595, 842}}));
  const std::string unreadable = "That file isn't a picture we can read - try a PNG or JPG.";
  struct Case {
    const char* kind;
    Record geom;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"image", {{"path", text.string()}, {"pt", {100, 100}}}, unreadable},
      {"image", {{"path", fifo.string()}, {"pt", {100, 100}}}, unreadable},
      {"image", {{"path", dir.path().string()}, {"pt", {100, 100}}}, unreadable},
      {"image", {{"path", letter.string()}, {"pt", {100, 100}}}, unreadable},
      {"mark", {{"mark", "star"}, {"pt", {100, 100}}}, "Unknown mark."},
      {"signature", {{"slot", "stamp"}, {"pt", {100, 100}}}, "Unknown signature kind."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geom.dump());
    EXPECT_EQ(annotate(c.kind, c.geom).value("error", ""), c.error);
    // The cases without a path use the text file instead, so image_info has an unreadable file to
    // refuse in every round.
    EXPECT_EQ(call("image_info", {c.geom.value("path", text.string())}).value("error", ""), unreadable);
  }
  EXPECT_EQ(undo_steps(), 0u);
  // With no mark named, the tick is the default.
  Record tick = annotate("mark", {{"pt", {100, 100}}});
  EXPECT_EQ(tick.value("status", ""), "Tick added.");
  EXPECT_EQ(annotate("mark", {{"mark", "dot"}, {"rect", {10, 10, 50, 30}}}, {{"color", "#c00"}}).value("status", ""),
            "Dot added.");
  std::vector<Record> boxes = stamp_boxes(0);
  ASSERT_EQ(boxes.size(), 2u);
  // A click at 100, 100 gives a 14-point square, 7 to each side. The 40 x 20 drag gives a 20-point
  // square in its middle, from x 20 to 40. The boxes come in the order the marks were added.
  EXPECT_EQ(boxes[0], Record({93, 93, 107, 107}));
  EXPECT_EQ(boxes[1], Record({20, 10, 40, 30}));
}

TEST_F(StampKinds, ImageInfoPreviewsAtNineHundredPixels) {
  fs::path photo = dir / "photo.jpg";
  write_picture(plain_picture(3000, 1500, {10, 120, 200}), photo);
  Record info = call("image_info", {photo.string()});
  EXPECT_DOUBLE_EQ(info["aspect"].get<double>(), 2);
  std::string url = info["preview"];
  ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
  // Only the part after the comma is base64; the data URL's prefix has to go before the text can
  // serve as an image record's png.
  std::string png = url.substr(url.find(',') + 1);
  EXPECT_EQ(image_of_png(signature_png({{"type", "image"}, {"png", png}})).width(), 900);
  // The same name with another picture in it is read again, not answered from a cache.
  write_picture(plain_picture(500, 1000, {10, 120, 200}), photo);
  EXPECT_DOUBLE_EQ(call("image_info", {photo.string()})["aspect"].get<double>(), 0.5);
}

TEST_F(StampKinds, EveryPageSharesOnePictureAndOneUndoTakesItAway) {
  open(ghostscript_pdf({{595, 842}, {420, 595}, {595, 842}, {420, 595}}));
  // The mark is 160 points square and ends at 560, 840, beyond the edges of the 420 x 595 pages.
  // Its copies there must be moved inside, while their width has to stay as it was.
  Record mark = annotate("mark", {{"mark", "cross"}, {"rect", {400, 680, 560, 840}}});
  ASSERT_EQ(mark.value("status", ""), "Cross added.") << mark.dump();
  Record source = stamp_boxes(0).at(0);
  // Counted after the first mark was added, so the one step more belongs to the copying alone.
  size_t before = undo_steps();
  Record done = call("place_on_every_page", {0, mark["xref"]});
  ASSERT_EQ(done.value("status", ""), "Mark added to 3 more pages.") << done.dump();
  // The reply must not list the changed pages here; a null field and a missing one both pass.
  EXPECT_EQ(done["changed"], nullptr);
  EXPECT_EQ(undo_steps(), before + 1);
  const double page_w[] = {595, 420, 595, 420}, page_h[] = {842, 595, 842, 595};
  for (int p = 1; p < 4; ++p) {
    SCOPED_TRACE(p);
    std::vector<Record> boxes = stamp_boxes(p);
    ASSERT_EQ(boxes.size(), 1u);
    const Record& b = boxes[0];
    EXPECT_GE(b[0].get<double>(), 0);
    EXPECT_GE(b[1].get<double>(), 0);
    EXPECT_LE(b[2].get<double>(), page_w[p] + 0.01);
    EXPECT_LE(b[3].get<double>(), page_h[p] + 0.01);
    EXPECT_NEAR(b[2].get<double>() - b[0].get<double>(), source[2].get<double>() - source[0].get<double>(), 0.02)
        << "its own size";
  }
  fs::path file = save_copy();
  std::set<int> copy_objects;
  for (const ImageRow& r : image_rows(file))
    if (r.page > 1 && r.type == "image") copy_objects.insert(r.object);
  EXPECT_EQ(copy_objects.size(), 1u) << checker_output({"pdfimages", "-list", file.string()});

  // A single undo takes the copies off all three pages, and the first mark stays because it was a
  // step of its own.
  call("undo");
  for (int p = 1; p < 4; ++p) EXPECT_TRUE(stamp_boxes(p).empty());
  EXPECT_EQ(stamp_boxes(0).size(), 1u);
}

TEST_F(StampKinds, CopiesStandUprightOnTurnedPages) {
  fs::path picture = dir / "red-top.png";
  write_picture(plain_picture(200, 100, {255, 0, 0}).insert(plain_picture(200, 50, {0, 0, 255}), 0, 50), picture);
  // From an upright page to a turned one, and back.
  for (auto [source, other] : {std::pair{0, 1}, std::pair{1, 0}}) {
    SCOPED_TRACE(source);
    open(ghostscript_pdf({{595, 842}, {595, 842}}), "turns" + std::to_string(source) + ".pdf");
    // The turn comes before the stamp, so the stamp is placed on a page that is already turned.
    ASSERT_FALSE(call("page_op", {"rotate", 1, 90}).contains("error"));
    Record stamp = annotate("image", {{"path", picture.string()}, {"rect", {100, 100, 300, 200}}}, {}, source);
    ASSERT_EQ(call("place_on_every_page", {source, stamp["xref"]}).value("status", ""), "Picture added to 1 more page.");
    for (int p : {source, other}) {
      Record box = stamp_boxes(p).at(0);
      fs::path file = save_copy("turns" + std::to_string(source) + "-saved.pdf");
      fs::path shown = dir / ("shown" + std::to_string(p) + ".png");
      // mutool counts pages from 1 and the editing calls from 0, hence the 1 added.
      checker_output({"mutool", "draw", "-r", "72", "-o", shown.string(), file.string(), std::to_string(p + 1)});
      int x = int((box[0].get<double>() + box[2].get<double>()) / 2);
      // The stamp is 100 points high with the colours meeting at 50, so 15 points in from its top
      // or bottom edge is clear of both the border and the middle.
      std::vector<double> top = pixel(shown, x, int(box[1].get<double>()) + 15);
      std::vector<double> bottom = pixel(shown, x, int(box[3].get<double>()) - 15);
      EXPECT_GT(top[0], 200) << "page " << p + 1;
      EXPECT_LT(top[2], 60) << "red on top of page " << p + 1 << " as shown";
      EXPECT_GT(bottom[2], 200) << "page " << p + 1;
    }
    // Each round has its own document, so this one is closed before the next is opened.
    call("close_document");
  }
}

TEST_F(StampKinds, EveryPageOfOnePageAndOfNonStamps) {
  open(ghostscript_pdf({{595, 842}}));
  Record tick = annotate("mark", {{"pt", {100, 100}}});
  // With no other page there is nothing to copy, and the call still succeeds with a count of 0.
  Record done = call("place_on_every_page", {0, tick["xref"]});
  EXPECT_EQ(done.value("status", ""), "Mark added to 0 more pages.");
  EXPECT_EQ(undo_steps(), 2u) << "still one step";
  Record box = annotate("rect", {{"rect", {100, 200, 200, 260}}});
  // The page's line of text has its baseline 72 points from the top, so this band from 60 to 75
  // lies over it.
  Record highlight = annotate("highlight", {{"rect", {72, 60, 200, 75}}});
  EXPECT_EQ(call("place_on_every_page", {0, highlight["xref"]}).value("error", ""),
            "Only signatures, initials and marks can be copied to every page.");
  // The tick, the copy to no pages, the rectangle and the highlight make four steps; the refused
  // copy adds none.
  EXPECT_EQ(undo_steps(), 4u);
}

}  // namespace
}  // namespace oz::test
