// Pages from files: PDFs and pictures after a page as one step; bad files refused first.
#include <gtest/gtest.h>

#include <vips/vips8>

#include "document/pictures/image_open.h"
#include "tests/editing/edit_fixture.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

// Inserts PDFs and pictures into an open document with "insert_from_files", then checks the
// answer, the page sizes, the undo count and the saved file. The files are written to the
// fixture's temporary folder first, with picture bytes encoded in memory by libvips, copied into a
// string and released with g_free. One test covers a mixed list that goes in whole, the other the
// lists that are refused.
std::string png(int w, int h) {
  ensure_vips();
  void* data = nullptr;
  size_t size = 0;
  vips::VImage::black(w, h).write_to_buffer(".png", &data, &size);
  std::string bytes(static_cast<char*>(data), size);
  g_free(data);
  return bytes;
}

// The first 20 KB of a noisy JPEG: decoded as it is, all below the cut comes out grey.
std::string jpeg_cut_short() {
  ensure_vips();
  void* data = nullptr;
  size_t size = 0;
  // The fixed seed gives the same noise on each run. Noise compresses badly, which makes the file
  // long enough for the cut to lose picture data.
  vips::VImage noisy = vips::VImage::gaussnoise(800, 600, vips::VImage::option()->set("seed", 3)).cast(VIPS_FORMAT_UCHAR);
  noisy.write_to_buffer(".jpg", &data, &size);
  // The min keeps the copy inside the buffer should the encoder ever write fewer than 20000 bytes.
  std::string bytes(static_cast<char*>(data), std::min<size_t>(size, 20000));
  g_free(data);
  return bytes;
}

using InsertFiles = EditCalls;

// The files go in after page index 0, so the three pages of the first take indexes 1 to 3, the
// square page 4, the wide picture 5 and the tall one 6. The document's other three pages move to 7
// to 9, which makes 4 + 6 = 10.
TEST_F(InsertFiles, PdfsAndTurnedPicturesGoInOrderAsOneStep) {
  open(plain_pdf(4));
  std::string three = (dir / "three.pdf").string(), square = (dir / "square.pdf").string();
  std::string wide = (dir / "wide.png").string(), tall = (dir / "tall.jpg").string();
  write_bytes(three, damaged_xref_pdf());  // repaired with all its pages, so it still goes in
  write_bytes(square, rotated_pdf(0, 300, 300));
  write_bytes(wide, png(400, 200));
  write_bytes(tall, png(100, 300));  // a PNG under a .jpg name still reads as a picture
  size_t steps = undo_steps();
  Record answer = call("insert_from_files", Record::array({0, Record::array({three, square, wide, tall})}));
  EXPECT_EQ(answer["status"], "Added 6 pages from 4 files after page 1.");
  // Counts from 0, unlike the status text, which calls the page before it page 1.
  EXPECT_EQ(answer["first"], 1);
  EXPECT_EQ(answer["added"], 6);
  EXPECT_TRUE(answer["changed"].is_null());
  EXPECT_EQ(undo_steps(), steps + 1);
  Record pages = answer["pages"];
  ASSERT_EQ(pages.size(), 10u);
  double w = pages[0]["w"].get<double>(), h = pages[0]["h"].get<double>();
  EXPECT_EQ(pages[4]["w"], 300) << "the second file comes after the first's three pages";
  EXPECT_EQ(pages[5]["w"], h) << "a wide picture on a tall page: the page is turned";
  EXPECT_EQ(pages[5]["h"], w);
  EXPECT_EQ(pages[6]["w"], w) << "a tall picture keeps the page as it is";
  EXPECT_EQ(pages[6]["h"], h);
  std::string pictures = checker_output({"pdfimages", "-list", save_copy().string()});
  // pdfimages counts pages from 1, so index 5 is its page 6. The 400 x 200 shows that the picture
  // keeps its own pixels.
  EXPECT_NE(pictures.find("   6     5 image     400   200"), std::string::npos) << pictures;
  EXPECT_NE(pictures.find("   7     6 image     100   300"), std::string::npos) << pictures;
}

// A good file ahead of a bad one doesn't go in either: the whole list must be checked before the
// document is touched.
TEST_F(InsertFiles, BadFilesAreRefusedBeforeAnyStep) {
  open(plain_pdf(1));
  std::string good = (dir / "good.pdf").string(), text = (dir / "notes.txt").string();
  std::string locked = (dir / "locked.pdf").string(), broken = (dir / "broken.pdf").string();
  write_bytes(good, plain_pdf(1));
  write_bytes(text, "hello");
  write_bytes(locked, protected_pdf("pw"));
  write_bytes(broken, "not a pdf at all");
  std::string whole = plain_pdf(3), cut = (dir / "cut.pdf").string();
  // The end of a PDF, where the cross-reference table normally sits, is lost along with some
  // content. This is refused, while the damaged table in the test above is repaired.
  write_bytes(cut, whole.substr(0, whole.size() / 2));  // a download that stopped half-way
  std::string photo = (dir / "photo.jpg").string();
  write_bytes(photo, jpeg_cut_short());
  struct Case {
    Record paths;
    const char* error;
  } cases[] = {
      {Record::array({good, text}), "notes.txt isn't a PDF or a picture."},
      {Record::array({locked}), "locked.pdf is password-protected - open it and remove the password first."},
      {Record::array({broken}), "This file doesn't look like a PDF we can read - it may be damaged."},
      {Record::array({good, cut}), "This file doesn't look like a PDF we can read - it may be damaged."},
      {Record::array({photo}), "That file isn't a picture we can read - try a PNG or JPG."},
      {Record::array({(dir / "gone.pdf").string()}), "That file can't be found - it may have been moved or deleted."},
      {Record::array({dir.path().string() + "/sub.png"}), "That file can't be found - it may have been moved or deleted."},
      {Record::array(), "Choose at least one file."},
  };
  // A folder with a picture's extension exists, so it gets past the "can't be found" answer and
  // must be refused as unreadable.
  std::filesystem::create_directory(dir / "folder.png");
  size_t steps = undo_steps();
  for (const Case& c : cases)
    EXPECT_EQ(call("insert_from_files", Record::array({0, c.paths}))["error"], c.error) << c.paths.dump();
  EXPECT_EQ(call("insert_from_files", Record::array({0, Record::array({(dir / "folder.png").string()})}))["error"],
            "That file isn't a picture we can read - try a PNG or JPG.");
  EXPECT_EQ(undo_steps(), steps);
  // A refusal must not leave a freshly opened document marked as changed.
  EXPECT_EQ(call("document_info")["dirty"], false);
}

}  // namespace
}  // namespace oz::test
