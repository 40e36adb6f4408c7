// Kept changes survive the program being killed: the real program in developer mode.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/app_process.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Looks every 100 ms until the limit. The directory may not exist yet; the error code then ends
// the inner loop and the next round tries again, without an exception.
bool kept_copy_written(const fs::path& home, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    for (fs::directory_iterator it(home / ".kavrin" / "kept", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".json") return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(KeptEndToEnd, ChangesKeptBeforeAKillAreOfferedAndRestoredExactly) {
  test::TempDir home("kepthome");
  fs::path lease = home / "Lease.pdf";
  test::write_bytes(lease, test::plain_pdf(3));
  // Declared outside the block because it is compared with the restored pages after the first
  // program is gone.
  Record edited;
  {
    test::AppProcess app(home.path());
    EXPECT_TRUE(app.call("open_file", Record::array({lease.string()}))["kept"].is_null());
    app.call("page_op", Record::array({"rotate", 0, -90}));
    // The answer to the second change describes the pages after both, so it is the state that must
    // come back.
    edited = app.call("page_op", Record::array({"delete", 1}));
    ASSERT_EQ(edited["dirty"], true);
    ASSERT_TRUE(kept_copy_written(home.path(), 120s)) << "nothing kept after the quiet time";
    // The program gets no chance to close its document, so what the next run offers can only come
    // from the copy already on disk.
    app.kill_now();
  }
  test::AppProcess app(home.path());
  Record opened = app.call("open_file", Record::array({lease.string()}));
  ASSERT_TRUE(opened["kept"].is_object());
  EXPECT_EQ(opened["kept"]["name"], "Lease.pdf");
  Record back = app.call("kept_restore", Record::array());
  EXPECT_EQ(back["restored"], true);
  EXPECT_EQ(back["pages"], edited["pages"]);
  EXPECT_EQ(back["dirty"], true);
  Record undone = app.call("undo", Record::array());
  // A single undo takes back both the turn and the deletion, since restoring counts as one step.
  EXPECT_EQ(undone["pages"], opened["pages"]);
}

}  // namespace
}  // namespace oz
