#include <gtest/gtest.h>

#include <regex>

#include "tests/editing/edit_fixture.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

using LayoutText = EditCalls;

// The first word box pdftotext -bbox gives for the word, in the page as shown.
std::vector<double> poppler_box(const std::string& html, const std::string& word) {
  std::smatch m;
  std::regex re("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" + word + "<");
  if (!std::regex_search(html, m, re)) return {};
  return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
}

// Words and blocks come in display points: on an upright and a turned page they stand
// where another reader finds the same words on the page as shown.
TEST_F(LayoutText, WordsAndBlocksAreInDisplayPoints) {
  for (int rotation : {0, 90}) {
    SCOPED_TRACE(rotation);
    auto file = dir.path() / ("turned" + std::to_string(rotation) + ".pdf");
    write_bytes(file, rotated_pdf(rotation));
    call("open_file", Record::array({file.string()}));
    Record layout = call("page_layout", Record::array({0}));
    ASSERT_GE(layout["words"].size(), 2u) << layout.dump();
    Record page = layout["words"][0], one = layout["words"][1];
    EXPECT_EQ(page[4], "Page");
    EXPECT_EQ(one[4], "1");
    EXPECT_EQ(one[5], page[5]);
    EXPECT_EQ(one[6], page[6]);
    std::vector<double> expected =
        poppler_box(checker_output({"pdftotext", "-bbox", file.string(), "-"}), "Page");
    ASSERT_EQ(expected.size(), 4u);
    // Readers measure the height of letters differently; the middles of the boxes agree to a few points.
    for (size_t k = 0; k < 2; ++k)
      EXPECT_NEAR(page[k].get<double>() + page[k + 2].get<double>(), expected[k] + expected[k + 2], 10.0)
          << (k ? "vertical" : "horizontal");
    // The heading's block holds the heading's words; a block per paragraph follows.
    Record first = layout["blocks"][0];
    EXPECT_LE(first[0].get<double>(), page[0].get<double>() + 0.01);
    EXPECT_GE(first[2].get<double>(), one[2].get<double>() - 0.01);
    EXPECT_GE(layout["blocks"].size(), 2u);
    call("close_document");
  }
}

}  // namespace
}  // namespace oz::test
