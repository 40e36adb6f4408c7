// The real Tesseract on an image-only page made by Ghostscript at 200 dpi: the bridge job
// reads it and Poppler then finds the words in the saved file.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "document/model/pdf_model.h"
#include "scan/scan_words_part.h"
#include "shell/bridge/bridge.h"
#include "tests/scan/scan_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"
#include "tools/finders.h"

namespace oz::scanwords {
namespace {

TEST(RealTesseract, ReadsAScanThatPopplerThenFindsTheWordsOf) {
  ASSERT_TRUE(find_tesseract()) << "tesseract-ocr is installed by scripts/setup.sh";
  test::TempDir dir("ocr");
  test::write_bytes(dir / "scan.pdf", test::image_only_pdf({{"Invoice number 4711", "The quick brown fox jumps"}}));
  Bridge bridge;
  add_scan_words_part(bridge);
  std::string tab = bridge.tab_call(nullptr, "open_file", Record::array({(dir / "scan.pdf").string()}))["tab"];
  EXPECT_EQ(bridge.tab_call(tab, "scan_pages", Record::array()), (Record{{"pages", {0}}, {"engine", "tesseract"}}));
  EXPECT_EQ(bridge.tab_call(tab, "scan_words_start", Record::array())["total"], 1);
  Record status;
  for (int k = 0; k < 1200; ++k) {
    status = bridge.tab_call(tab, "scan_words_status", Record::array());
    if (status["running"] == false) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(status["result"]["status"],
            "The words on 1 page can now be selected, copied, highlighted and found. Save to keep them.")
      << status.dump();
  bridge.find_tab(tab)->model->save(dir / "out.pdf");
  std::string text = test::poppler_text(dir / "out.pdf", 1);
  EXPECT_NE(text.find("Invoice number 4711"), std::string::npos) << text;
  EXPECT_NE(text.find("The quick brown fox jumps"), std::string::npos) << text;
  auto words = test::poppler_words(dir / "out.pdf", 1);
  ASSERT_FALSE(words.empty());
  // Ghostscript set the first line's baseline 100 pt from the top, 72 pt from the left; the
  // word's box is its ink, which "Invoice" has down to the baseline only.
  EXPECT_EQ(words[0].text, "Invoice");
  EXPECT_NEAR(words[0].x0, 72, 2);
  EXPECT_NEAR(words[0].y1, 100, 2);
  EXPECT_EQ(run_program({"/usr/bin/qpdf", "--check", (dir / "out.pdf").string()}, 60).exit_code, 0);
}

}  // namespace
}  // namespace oz::scanwords
