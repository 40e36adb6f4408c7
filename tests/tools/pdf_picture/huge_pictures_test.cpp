// Pictures that declare a huge size: refused from their header wherever a picture is opened,
// and large ones shrunk while they are decoded to what a page shows.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "document/pictures/image_open.h"
#include "document/pictures/picture_errors.h"
#include "document/pictures/picture_png.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tests/tools/pdf_picture/tool_fixtures.h"
#include "tools/convert/convert.h"
#include "tools/picture/images_to_pdf.h"
#include "tools/task_safe.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Feeds pictures to the openers and converters and checks both the exceptions and the words a user
// would read. This helper runs a call and returns its failure as text: a UserError gives its own
// message, and anything else goes through task_friendly. A call that succeeds returns a marker
// that matches no expected message, so a picture wrongly accepted fails the comparison.
std::string shown_failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const UserError& e) {
    return e.what();
  } catch (...) {
    return task_friendly(std::current_exception());
  }
  return "(no failure)";
}

TEST(HugePictures, ADeclaredSizePastTheLimitIsRefusedBeforeDecoding) {
  test::TempDir dir;
  struct Size {
    const char* name;
    unsigned w, h;
  };
  // 3,600 and 400 megapixels in a few bytes each.
  for (const Size& size : {Size{"bomb.png", 60000, 60000}, Size{"square.png", 20000, 20000}}) {
    SCOPED_TRACE(size.name);
    fs::path file = dir / size.name;
    test::write_bytes(file, test::png_declaring(size.w, size.h));
    // Caught by hand because the message matters as well as the type: too many pixels shows that
    // the size was the reason, not damaged data.
    try {
      open_image_frames(file);
      ADD_FAILURE() << "opened";
    } catch (const PictureUnreadable& e) {
      EXPECT_NE(std::string(e.what()).find("too many pixels"), std::string::npos) << "refused from its header: " << e.what();
    }
    EXPECT_THROW(open_first_frame(file, 0), PictureUnreadable);
    // The same refusal is worded by each route: to_pdf names the file, while images_to_pdf speaks
    // of one of the pictures.
    EXPECT_EQ(shown_failure([&] { to_pdf(file, dir / "opened"); }), std::string(size.name) + " couldn't be read - it may be damaged.");
    EXPECT_EQ(shown_failure([&] { images_to_pdf({file}, {{"outdir", (dir / "out").string()}}, [](const std::string&) {}); }),
              "One of the pictures couldn't be read - it may be damaged or not really a picture.");
    EXPECT_EQ(shown_failure([&] { picture_png(file); }), PICTURE_UNREADABLE);
  }
}

TEST(HugePictures, APictureLargerThanAPageShowsIsShrunkAsItIsRead) {
  test::TempDir dir;
  test::write_photo(dir / "wide.jpg", 5000, 2500);
  PdfCopyInfo info = to_pdf(dir / "wide.jpg", dir / "opened");
  auto [w, h] = test::pdf_page_size(info.pdf);
  // The 2:1 picture fills the 842 point long side of an A4 page, which makes it 421 high.
  EXPECT_NEAR(w, 842, 0.5);
  EXPECT_NEAR(h, 421, 0.5);
  std::string images = test::program_output({"/usr/bin/pdfimages", "-list", info.pdf.string()});
  // 842 points / 72 x 300 is about 3508 dots, and half that is 1754, down from 5000 x 2500. The
  // spaces keep the numbers from matching inside longer ones.
  EXPECT_NE(images.find(" 3508  1754 "), std::string::npos) << "300 dots an inch on the page: " << images;
}

}  // namespace
}  // namespace oz
