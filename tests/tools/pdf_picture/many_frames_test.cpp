// Pictures of many frames, a few kilobytes each: only as many frames as the limits allow
// become pages, with a note saying so, one frame decoded at a time.
#include <gtest/gtest.h>

#include <vips/vips8>

#include <string>

#include "base/errors.h"
#include "base/files.h"
#include "document/model/pdf_model.h"
#include "document/pictures/image_open.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/pdf_picture/tool_fixtures.h"
#include "tools/convert/convert.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

void put16(std::string& out, unsigned v) {
  out += char(v & 0xff);
  out += char(v >> 8);
}

// A GIF with a w x h screen and `frames` frames of one pixel each: 15 bytes a frame.
std::string many_frame_gif(unsigned w, unsigned h, int frames) {
  std::string gif = "GIF89a";
  put16(gif, w);
  put16(gif, h);
  gif += std::string("\x80\x00\x00", 3);                   // a table of two colours follows
  gif += std::string("\x00\x00\x00\xff\xff\xff", 6);
  for (int i = 0; i < frames; ++i) {
    gif += std::string("\x21\xf9\x04\x00\x01\x00\x00\x00", 8);  // a hundredth of a second each
    gif += '\x2c';
    put16(gif, unsigned(i) % w);
    put16(gif, 0);
    put16(gif, 1);
    put16(gif, 1);
    gif += '\x00';
    gif += std::string("\x02\x02\x44\x01\x00", 5);  // clear, colour 0, end
  }
  gif += '\x3b';
  return gif;
}

void write_tiff_pages(const fs::path& file, int pages) {
  ensure_vips();
  vips::VImage strip = vips::VImage::black(16, 16 * pages).copy();
  strip.set("page-height", 16);
  strip.tiffsave(file.c_str());
}

TEST(ManyFrames, OnlyTheFramesWithinTheLimitsBecomePagesWithANote) {
  test::TempDir dir;
  test::write_bytes(dir / "screens.gif", many_frame_gif(2000, 2000, 3000));
  test::write_bytes(dir / "few.gif", many_frame_gif(40, 30, 3));
  write_tiff_pages(dir / "pages.tiff", kMaxFrames + 50);
  struct Case {
    const char* name;
    int pages;
    std::string note;
  };
  const int by_pixels = int(kMaxPicturePixels / (2000.0 * 2000.0));
  for (const Case& c : {Case{"screens.gif", by_pixels, "Only the first " + std::to_string(by_pixels) + " pictures were taken."},
                        Case{"pages.tiff", kMaxFrames, "Only the first " + std::to_string(kMaxFrames) + " pictures were taken."},
                        Case{"few.gif", 3, ""}}) {
    SCOPED_TRACE(c.name);
    PdfCopyInfo info = to_pdf(dir / c.name, dir / "opened");
    EXPECT_EQ(info.note, c.note);
    EXPECT_EQ(PdfModel(info.pdf).page_count(), c.pages);
    // The copy made before is reused with its note.
    EXPECT_EQ(to_pdf(dir / c.name, dir / "opened").note, c.note);
  }
}

// Half a picture (a download cut short) is damaged, as the phone's upload says, not a whole
// page with its lower half blank.
TEST(ManyFrames, APictureCutShortIsRefusedAsDamaged) {
  test::TempDir dir;
  test::write_photo(dir / "whole.jpg", 800, 600);
  ensure_vips();
  vips::VImage::black(800, 600).copy().pngsave((dir / "whole.png").c_str());
  for (const char* kind : {"jpg", "png"}) {
    SCOPED_TRACE(kind);
    std::string whole = read_file(dir / (std::string("whole.") + kind));
    std::string name = std::string("half.") + kind;
    test::write_bytes(dir / name, whole.substr(0, whole.size() / 2));
    try {
      to_pdf(dir / name, dir / "opened");
      ADD_FAILURE() << "opened";
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()), name + " couldn't be read - it may be damaged.");
    }
    EXPECT_NO_THROW(to_pdf(dir / (std::string("whole.") + kind), dir / "opened"));
  }
}

}  // namespace
}  // namespace oz
