/*
 * Checks how signatures and initials are built, saved, loaded, previewed and placed in a PDF. Some
 * checks call the functions directly and others go through call(), so a refusal can be seen both
 * as a thrown UserError and as the error field of a reply. The state they share is the pair of
 * JSON files in config_dir(), which the fixture removes before each of its tests. Pictures come
 * from the stamp fixtures and are judged by their size and their alpha values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "base/errors.h"
#include "base/files.h"
#include "document/pictures/picture_png.h"
#include "document/model/pdf_model.h"
#include "editing/stamps/hand_signature.h"
#include "editing/stamps/signature_slots.h"
#include "shell/files/places.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/stamp_fixtures.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// GoogleTest makes a new fixture object for each test, so this removal runs every time; otherwise
// a signature saved by one test would be found by the next. Removing a file that isn't there is no
// error.
class SignatureSlots : public EditCalls {
 public:
  SignatureSlots() {
    fs::remove(config_dir() / "signature.json");
    fs::remove(config_dir() / "initials.json");
  }
  // Writes the text as it is, past the checks of build_signature, so a test can plant a record
  // that a save would refuse. The name is the file's name with its ending, not the slot name that
  // load_signature takes.
  void put_slot(const char* name, const std::string& json) {
    fs::create_directories(config_dir());
    write_bytes(config_dir() / name, json);
  }
};

// Catches UserError alone; any other exception escapes and fails the test. An empty answer means
// nothing was thrown, so comparing with a message also proves that the call refused.
std::string error_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const UserError& e) {
    return e.what();
  }
  return "";
}

// Wraps the picture as an image record and decodes what signature_png makes of it, so the pixels
// checked are those of the drawn signature.
vips::VImage cleaned(const std::string& base64_png) {
  std::string png = signature_png({{"type", "image"}, {"png", base64_png}});
  return image_of_png(png);
}

// The old form is a bare list of strokes with no type, here one stroke of two points. The same
// text lies in both files, so the different answers come from the slot alone.
TEST_F(SignatureSlots, OldListsLoadForTheSignatureOnly) {
  put_slot("signature.json", "[[[0.1,0.1],[0.9,0.8]]]");
  put_slot("initials.json", "[[[0.1,0.1],[0.9,0.8]]]");
  ASSERT_TRUE(load_signature("signature"));
  EXPECT_EQ((*load_signature("signature"))["type"], "ink");
  EXPECT_FALSE(load_signature("initials"));
  put_slot("initials.json", R"({"type":"image","png":""})");
  EXPECT_FALSE(load_signature("initials")) << "an image record needs its picture";

  // Asking for an unknown slot answers a null signature and no error, while saving or clearing one
  // is refused.
  EXPECT_EQ(call("signature_get", {"stamp"}), Record({{"signature", nullptr}}));
  Record got = call("signature_get");
  // The whole object is compared, so the reply must not carry the strokes. The old list has no
  // colour, and the default one is filled in.
  EXPECT_EQ(got["signature"], Record({{"type", "ink"}, {"colour", "#1a237e"}, {"name", nullptr}}));
  // rfind from position 0 can match only at the start, so an answer of 0 means the text begins
  // with this prefix.
  EXPECT_EQ(got["preview"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_GT(got["aspect"].get<double>(), 1);
}

TEST_F(SignatureSlots, BuildingRefusesWhatCantBeASignature) {
  std::string letter = (dir / "letter.pdf").string();  // a page of text is no photo of a signature
  write_bytes(letter, plain_pdf(1));
  struct Case {
    Record sent;
    const char* error;
  };
  // In the first case both strokes have a single point, and a lone point draws no line. The name
  // of spaces and a tab is blank once trimmed. Record() is JSON null, which must be refused like
  // an object without a type.
  const std::vector<Case> cases = {
      {{{"type", "ink"}, {"strokes", {{{0.2, 0.2}}, {{0.5, 0.5}}}}}, "Draw your signature first."},
      {{{"type", "typed"}, {"name", "  \t "}}, "Type your name first."},
      {{{"strokes", Record::array()}}, "Unknown signature type."},
      {Record(), "Unknown signature type."},
      {{{"type", "ink"}, {"strokes", {{{0, 0}, {1, 1}}}}, {"colour", "red; x"}},
       "That ink colour can't be used - pick another one."},
      {{{"type", "image"}, {"path", "/no/such/file.png"}}, "That file isn't a picture we can read - try a PNG or JPG."},
      {{{"type", "image"}, {"path", letter}}, "That file isn't a picture we can read - try a PNG or JPG."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.dump());
    // Both ways in must give the same words. A reply without an error field reads as an empty
    // string here, so a save that went through would fail the comparison.
    EXPECT_EQ(error_of([&] { build_signature(c.sent); }), c.error);
    EXPECT_EQ(call("signature_set", {c.sent}).value("error", ""), c.error);
  }
  EXPECT_FALSE(fs::exists(config_dir() / "signature.json")) << "nothing written when building fails";

  // Points are clamped to the range 0 to 1, so x -0.5 becomes 0 and 1.7 becomes 1. The one-point
  // stroke at 0.3 is dropped while the other is kept, and the short colour #A0b is doubled digit
  // by digit into #aa00bb.
  Record ink = build_signature({{"type", "ink"}, {"strokes", {{{-0.5, 0.2}, {1.7, 0.4}}, {{0.3, 0.3}}}}, {"colour", "#A0b"}});
  EXPECT_EQ(ink, Record({{"type", "ink"}, {"strokes", {{{0, 0.2}, {1, 0.4}}}}, {"colour", "#aa00bb"}}));
  // An unknown font is no error: it becomes null, and the name is still trimmed and saved.
  Record typed = build_signature({{"type", "typed"}, {"name", " Ada "}, {"font", "No Such Face"}});
  EXPECT_EQ(typed, Record({{"type", "typed"}, {"name", "Ada"}, {"font", nullptr}, {"colour", "#1a237e"}}));
}

TEST_F(SignatureSlots, SlotCallsSaveShowAndRemove) {
  EXPECT_EQ(call("signature_set", {{{"type", "typed"}, {"name", "Ada"}}, "stamp"}).value("error", ""),
            "Unknown signature kind.");
  EXPECT_EQ(call("signature_clear", {"stamp"}).value("error", ""), "Unknown signature kind.");
  Record fonts = call("signature_fonts")["fonts"];
  ASSERT_FALSE(fonts.empty()) << "fonts-dancingscript offers its regular face";
  EXPECT_EQ(fonts[0]["label"], "DancingScript-Regular");
  EXPECT_EQ(fonts[0]["url"].get<std::string>().rfind("data:font/ttf;base64,", 0), 0u);

  Record set = call("signature_set", {{{"type", "typed"}, {"name", "A. L."}, {"font", "DancingScript-Regular"}}, "initials"});
  EXPECT_EQ(set["signature"]["name"], "A. L.");
  EXPECT_NE(set["preview"], nullptr);
  EXPECT_NE((*load_signature("initials"))["font"], nullptr) << "the label maps back to the installed file";
  // The mask leaves only the permission bits, and they must equal owner read and write, so group
  // and others have no access to the file.
  EXPECT_EQ(fs::status(config_dir() / "initials.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  Record preview = call("signature_preview", {{{"type", "ink"}, {"strokes", {{{0.1, 0.5}, {0.9, 0.5}}}}}});
  EXPECT_GT(preview["aspect"].get<double>(), 5) << "a flat line is trimmed to a wide picture";
  EXPECT_EQ(call("signature_clear", {"initials"})["status"], "Saved initials removed.");
  EXPECT_EQ(call("signature_get", {"initials"})["signature"], nullptr);
}

// Save draws the signature first: one that can't be drawn is refused and the saved one stays.
TEST_F(SignatureSlots, SaveNeverReplacesASignatureWithOneThatCantBeDrawn) {
  Record ink = {{"type", "ink"}, {"strokes", {{{0.1, 0.5}, {0.9, 0.5}}}}};
  ASSERT_FALSE(call("signature_set", {ink}).contains("error"));
  // Read back from the slot before the two refused calls, so the comparison after them shows that
  // neither the save nor the preview changed it.
  Record kept = *load_signature();
  // The message lists only the last character, so the Cyrillic letters count as writable under
  // this font choice; the save further down confirms it with a wholly Cyrillic name.
  Record unwritable = {{"type", "typed"}, {"name", "Иван ͸"}, {"font", "DancingScript-Regular"}};
  EXPECT_EQ(call("signature_set", {unwritable}).value("error", ""), "No font on this PC can write some of these letters: ͸.");
  EXPECT_EQ(call("signature_preview", {unwritable}).value("error", ""), "No font on this PC can write some of these letters: ͸.");
  EXPECT_EQ(*load_signature(), kept);

  Record cyrillic = call("signature_set", {{{"type", "typed"}, {"name", "Иван Петров"}, {"font", "DancingScript-Regular"}}});
  EXPECT_EQ(cyrillic["signature"]["name"], "Иван Петров");
  EXPECT_NE(cyrillic["preview"], nullptr);
}

TEST_F(SignatureSlots, PhotosOfInkBecomeTransparentPictures) {
  fs::path photo = dir / "ink.jpg", blank = dir / "blank.png", turned = dir / "turned.jpg";
  write_picture(photo_of_ink(2400, 1200, 190, 30), photo);
  write_picture(plain_picture(800, 600, {255, 255, 255}), blank);
  // Stored landscape with a wide stroke; its camera tag turns it upright into a tall one.
  vips::VImage wide = photo_of_ink(900, 300, 220, 20).copy();
  // The tag is set on a copy because libvips images can be shared. The strokes of a 900 x 300
  // photo cover 540 x 75 pixels, so the result is taller than wide only if orientation 6, a
  // quarter turn, is applied.
  wide.set("orientation", 6);
  write_picture(wide, turned);

  vips::VImage ink = cleaned(clean_signature_image(photo));
  EXPECT_LE(std::max(ink.width(), ink.height()), 1600) << "shrunk before the clean-up";
  // Both points lie in the top stroke: the crop's corner and the middle of its second row. Index 3
  // is the alpha, and 80 is what ink_alpha gives when its two arguments are equal.
  std::vector<double> corner = ink.getpoint(0, 0), middle = ink.getpoint(ink.width() / 2, 1);
  EXPECT_GE(corner[3], 80) << "the crop starts at the ink";
  // In the 1200-pixel-high photo the strokes cover rows 400 to 500 and 600 to 700. The crop runs
  // from 400 to 700, so its middle, 550, falls in the gap; shrinking keeps these proportions.
  std::vector<double> between = ink.getpoint(ink.width() / 2, ink.height() / 2);
  EXPECT_EQ(between[3], 0) << "the paper between the strokes is see-through";
  EXPECT_GE(middle[3], 80);

  EXPECT_EQ(error_of([&] { clean_signature_image(blank); }),
            "No signature found in that picture - use dark ink on light paper.");
  vips::VImage upright = cleaned(clean_signature_image(turned));
  EXPECT_GT(upright.height(), upright.width()) << "the camera's orientation is applied";
}

// The app's photographed signature is found, named as drawn, and placed as one picture;
// its file is never written.
TEST_F(SignatureSlots, APhotographedSignatureIsFoundAndPlacedAsItsPicture) {
  fs::path photo = dir / "ink.jpg";
  write_picture(photo_of_ink(1200, 600, 190, 30), photo);
  put_slot("signature.json", Record{{"type", "image"}, {"png", clean_signature_image(photo)}}.dump());
  // The bytes are kept from before loading and placing, so even a rewrite that means the same
  // would show.
  std::string before = read_file(config_dir() / "signature.json");

  std::optional<Record> found = load_signature();
  ASSERT_TRUE(found);
  EXPECT_EQ(signature_label(*found), "hand-drawn");
  // The label depends on the type: ink with no strokes at all still reads as hand-drawn.
  EXPECT_EQ(signature_label({{"type", "ink"}, {"strokes", Record::array()}}), "hand-drawn");
  EXPECT_EQ(signature_label({{"type", "typed"}, {"name", "Ann Lee"}}), "typed 'Ann Lee'");

  // The page is blank, so every picture listed afterwards comes from the signature.
  write_bytes(dir / "blank.pdf", blank_pdf(0));
  PdfModel model(dir / "blank.pdf");
  place_hand_signature(model, 0, {100, 100, 300, 200}, *found);
  fs::path file = dir / "placed.pdf";
  model.save(file);
  // One picture (its transparency a soft mask of its own row).
  std::istringstream rows(checker_output({"pdfimages", "-list", file.string()}));
  // Rows are counted by their third word. The heading has "type" there, the dashed line has no
  // third word, and the mask's row says "smask", so none of them counts.
  int pictures = 0;
  for (std::string line; std::getline(rows, line);) {
    std::istringstream row(line);
    std::string page, num, type;
    pictures += (row >> page >> num >> type) && type == "image";
  }
  EXPECT_EQ(pictures, 1);
  EXPECT_EQ(read_file(config_dir() / "signature.json"), before);
}

// A first value above the second gives 0 and an equal one gives 80; below that the alpha rises, 30
// against 60 giving 207. The case of 0 against 130 must stop at 255, since running over a byte
// would make the darkest ink faint.
TEST(InkAlpha, NeverWrapsToSeeThroughInk) {
  EXPECT_EQ(ink_alpha(200, 130), 0);
  EXPECT_EQ(ink_alpha(130, 130), 80);
  EXPECT_EQ(ink_alpha(0, 130), 255);
  EXPECT_EQ(ink_alpha(30, 60), 207);
}

}  // namespace
}  // namespace oz::test
