// Pictures on a page: the list, the viewer's copy, saving and swapping, read back with
// Poppler's pdfimages and MuPDF's mutool.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "document/pictures/image_open.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/picture_fixtures.h"
#include "tests/editing/stamp_fixtures.h"

namespace oz::test {

namespace {

namespace fs = std::filesystem;

// Decodes a data URL's base64 body.
std::string url_bytes(const std::string& url) {
  // Without a comma, find gives npos, and adding 1 wraps to 0, so the whole string is decoded.
  std::string body = url.substr(url.find(',') + 1), out;
  int bits = 0, value = 0;
  for (char c : body) {
    const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(table, c);
    // strchr also finds the table's closing zero byte, hence the test for 0. Padding signs and
    // line breaks are not in the table and are skipped.
    if (!at || c == 0) continue;
    value = (value << 6) | int(at - table);
    // Each letter adds 6 bits, and a byte is taken once 8 are waiting. For "TW" the values 19 and
    // 22 make 1238 in 12 bits; shifting by 4 gives 77, the letter M, and 4 bits stay for the next
    // one.
    if ((bits += 6) >= 8) out.push_back(char((value >> (bits -= 8)) & 0xff));
  }
  return out;
}

vips::VImage decoded(const std::string& bytes) {
  // libvips reads from the caller's buffer without copying it and decodes late. copy_memory forces
  // the decoding now, because callers pass temporary strings that are gone after the call.
  return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

// The limits are wide because JPEG does not keep 255 and 0 exactly.
bool reddish(const std::vector<double>& p) { return p[0] > 150 && p[2] < 100; }
bool bluish(const std::vector<double>& p) { return p[2] > 150 && p[0] < 100; }

class Pictures : public EditCalls {
 protected:
  Pictures() {
    ensure_vips();
    write_picture(halves_picture(300, 200), dir / "a.jpg");
  }
  Record layout(int page) { return call("page_layout", Record::array({page}))["images"]; }
  std::string body(const std::string& latex) { return pdftex_pictures(dir.path(), latex); }
};

// Stands in for the app window: the save dialog notes what it was offered and returns the answer
// set beforehand. An answer left empty acts as a cancelled dialog.
class FakeWindow : public PageWindow {
 public:
  void callback(const std::string&, const Record&) override {}
  std::vector<fs::path> open_dialog(const std::vector<FileFilter>&, bool) override { return {}; }
  std::optional<fs::path> save_dialog(const fs::path& folder, const std::string& name,
                                      const std::vector<FileFilter>& filters) override {
    offered_folder = folder;
    offered_name = name;
    offered_filter = filters.at(0).label;
    return answer;
  }
  std::optional<fs::path> folder_dialog() override { return {}; }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }

  std::optional<fs::path> answer;
  fs::path offered_folder;
  std::string offered_name, offered_filter;
};

}  // namespace

TEST_F(Pictures, ListGivesShownBoxesAndLeavesTinyOnesOut) {
  // The third picture is 30 points high but only 10 wide, so one short side is enough to leave it
  // out. The one on page 2 covers 390 x 380 of 400 x 400 points, about 93 percent, and counts as
  // page-sized.
  open(body("\\includegraphics[width=200bp]{a.jpg}\\par\\reflectbox{\\includegraphics[width=100bp]{a.jpg}}\\par"
            "\\includegraphics[width=10bp,height=30bp]{a.jpg}\\newpage\\includegraphics[width=390bp,height=380bp]{a.jpg}"));
  Record first = layout(0);
  ASSERT_EQ(first.size(), 2u) << first.dump();  // the 10-point-wide one is not listed
  EXPECT_EQ(first[0]["k"], 0);
  EXPECT_EQ(first[1]["k"], 1);
  EXPECT_GT(first[0]["xref"].get<int>(), 0);
  EXPECT_EQ(first[0]["w"], 300);
  EXPECT_EQ(first[0]["h"], 200);
  EXPECT_NEAR(first[0]["rect"][2].get<double>() - first[0]["rect"][0].get<double>(), 200, 0.5);
  EXPECT_NEAR(first[0]["rect"][1].get<double>(), 0, 0.5);  // display points: top down
  EXPECT_FALSE(first[0]["page_sized"].get<bool>());
  Record second = layout(1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0]["page_sized"].get<bool>());
}

TEST_F(Pictures, ListAndWordsTurnWithTheirPage) {
  // The page is taller than wide, so mixing up its width and height in a turn would show in the
  // boxes.
  open(pdftex_pictures(dir.path(), "Caption\\par\\includegraphics[width=200bp]{a.jpg}", 400, 600));
  auto word_box = [&] {
    Record words = call("page_layout", Record::array({0}))["words"];
    for (const Record& w : words)
      if (w[4] == "Caption") return std::vector<double>{w[0], w[1], w[2], w[3]};
    return std::vector<double>{};
  };
  auto picture_box = [&] {
    Record list = layout(0);
    // Anything but exactly one picture gives an empty box, which the size checks below turn into a
    // clear stop.
    return list.size() == 1 ? list[0]["rect"].get<std::vector<double>>() : std::vector<double>{};
  };
  std::vector<double> word = word_box(), picture = picture_box();
  ASSERT_EQ(word.size(), 4u);
  ASSERT_EQ(picture.size(), 4u);
  double height = 600;  // of the page as shown before each quarter turn
  for (int turn : {90, 180, 270}) {
    SCOPED_TRACE(turn);
    // Each call adds a quarter turn to the last, so the page stands at 90, 180 and then 270; turn
    // itself only labels failures.
    ASSERT_FALSE(call("page_op", {"rotate", 0, 90}).contains("error"));
    // A quarter turn clockwise takes (x, y) to (height - y, x).
    for (std::vector<double>* box : {&word, &picture}) {
      std::vector<double>& b = *box;
      // The old bottom edge becomes the left one. With height 600, a box {0, 20, 200, 153} becomes
      // {447, 0, 580, 200}. The list is complete before it is assigned, so b can be read and
      // overwritten in one statement.
      b = {height - b[3], b[0], height - b[1], b[2]};
    }
    // The page's sides swap with each turn, and the next turn needs the new height.
    height = height == 600 ? 400 : 600;
    std::vector<double> shown_word = word_box(), shown_picture = picture_box();
    ASSERT_EQ(shown_word.size(), 4u);
    ASSERT_EQ(shown_picture.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      // The expected boxes are carried on from the first reading and never read again, so an error
      // in any turn stays visible in the later ones.
      EXPECT_NEAR(shown_word[k], word[k], 0.02) << k;
      EXPECT_NEAR(shown_picture[k], picture[k], 0.02) << k;
    }
  }
}

TEST_F(Pictures, UnturnedJpegIsHandedOutByteForByteAndAMirroredOneAsShown) {
  open(body("\\includegraphics[width=200bp]{a.jpg}\\par\\reflectbox{\\includegraphics[width=100bp]{a.jpg}}"));
  Record list = layout(0);
  Record plain = call("picture_get", Record::array({0, 0, list[0]["xref"]}));
  ASSERT_EQ(plain["mime"], "image/jpeg") << plain.dump().substr(0, 300);
  EXPECT_FALSE(plain["smaller"].get<bool>());
  EXPECT_FALSE(plain["inline"].get<bool>());
  EXPECT_EQ(plain["dpi"], 108);  // 300 pixels over 200 points
  std::string ours = url_bytes(plain["src"]);
  // pdfimages -j writes a JPEG stream out as stored, so equal bytes prove that the picture was not
  // encoded a second time.
  EXPECT_EQ(ours, pdfimages_first(dir / "doc.pdf", 1, dir.path()));
  EXPECT_EQ(plain["bytes"], ours.size());

  Record mirrored = call("picture_get", Record::array({0, 1, list[1]["xref"]}));
  ASSERT_EQ(mirrored["mime"], "image/png");
  vips::VImage shown = decoded(url_bytes(mirrored["src"]));
  EXPECT_EQ(shown.width(), 300);
  EXPECT_TRUE(bluish(shown.getpoint(10, 100)));  // the right half now shows on the left
  EXPECT_TRUE(reddish(shown.getpoint(290, 100)));

  // An index past the list, an xref that doesn't belong to picture 0 and an index that isn't a
  // number all get the same answer.
  for (Record args : {Record::array({0, 5}), Record::array({0, 0, 9999}), Record::array({0, "x"})})
    EXPECT_EQ(call("picture_get", args)["error"], "That picture is no longer on the page.") << args.dump();
}

TEST_F(Pictures, BigPictureReachesTheViewerReduced) {
  // At 300 dpi: pdfTeX reads 6000 pixels at 72 dpi as a size too large for TeX.
  write_picture(halves_picture(6000, 4000).copy(vips::VImage::option()->set("xres", 11.811)->set("yres", 11.811)), dir / "big.jpg");
  open(body("\\includegraphics[width=300bp]{big.jpg}"));
  Record got = call("picture_get", Record::array({0, 0}));
  // w and h stay those of the stored picture even when the copy sent is smaller. The copy's long
  // side becomes 4000, so its height is 4000 x 2/3, rounded to 2667.
  EXPECT_EQ(got["w"], 6000);
  EXPECT_EQ(got["h"], 4000);
  EXPECT_TRUE(got["smaller"].get<bool>());
  vips::VImage copy = decoded(url_bytes(got["src"]));
  EXPECT_EQ(copy.width(), 4000);
  EXPECT_EQ(copy.height(), 2667);
}

TEST_F(Pictures, SaveProposesTheNumberedNameAndConvertsToTheChosenKind) {
  std::string pdf = body("x\\newpage\\includegraphics[width=40bp]{a.jpg}\\par"
                         "\\includegraphics[width=40bp]{a.jpg}\\par\\includegraphics[width=40bp]{a.jpg}");
  open(pdf, "report_edited.pdf");
  // This must come before set_window, while the bridge still has no window to ask.
  EXPECT_EQ(call("picture_save", Record::array({1, 2}))["error"], "Saving a picture needs the app window.");
  auto window = std::make_shared<FakeWindow>();
  bridge->set_window(window);
  EXPECT_EQ(call("picture_save", Record::array({1, 2}))["cancelled"], true);
  // Page and picture are counted from 1 in the name, so {1, 2} becomes p2-3, and the "_edited"
  // ending of the document's name is dropped.
  EXPECT_EQ(window->offered_name, "report - picture p2-3.jpg");
  EXPECT_EQ(window->offered_folder, dir.path());
  EXPECT_EQ(window->offered_filter, "JPEG pictures (*.jpg)");

  window->answer = dir / "chosen.png";
  // The stored picture is a JPEG, so the .png name asks for a conversion. The loader's name below
  // shows that the bytes really are PNG and not only the extension.
  Record saved = call("picture_save", Record::array({1, 0}));
  EXPECT_EQ(saved["status"], "Picture saved as chosen.png.");
  EXPECT_EQ(decoded(read_file(dir / "chosen.png")).get_string("vips-loader"), std::string("pngload_buffer"));

  // A path from the page: its own extension unless it names none we write.
  call("picture_save", Record::array({1, 1, nullptr, (dir / "by path.txt").string()}));
  // The .txt ending gives way to .jpg and the JPEG is written unchanged. All three pictures on the
  // page come from one file, so the first one's bytes serve to check the second.
  EXPECT_EQ(read_file(dir / "by path.jpg"), pdfimages_first(dir / "report_edited.pdf", 2, dir.path()));
  EXPECT_TRUE(call("picture_save", Record::array({1, 1, nullptr, "relative.jpg"})).contains("error"));
  // A missing folder is refused, not created.
  EXPECT_EQ(call("picture_save", Record::array({1, 1, nullptr, (dir / "gone" / "p.jpg").string()}))["error"],
            "That folder doesn't exist - choose another.");
}

}  // namespace oz::test
