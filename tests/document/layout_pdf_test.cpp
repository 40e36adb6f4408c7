// The layout writer: stories drawn through our device into cairo's PDF surface, read back
// by Poppler and checked by qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "document/layout/layout_pdf.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/document/model_test_util.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;
using StoryPtr = MuPtr<fz_story, fz_drop_story>;

StoryPtr story_of(const std::string& html, const char* css) {
  std::string body = "<body>" + html + "</body>";
  BufferPtr source(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  }));
  return StoryPtr(mu_call([&](fz_context* ctx) noexcept { return fz_new_story(ctx, source.get(), css, 12, nullptr); }));
}

// Draws the story into the frame of the writer's current page; answers the bottom of what it placed.
float place(fz_story* story, fz_device* dev, fz_rect frame) {
  fz_rect filled = fz_empty_rect;
  mu_try([&](fz_context* ctx) noexcept {
    fz_place_story(ctx, story, frame, &filled);
    fz_draw_story(ctx, story, dev, fz_identity);
  });
  return filled.y1;
}

// Poppler's text with its bidi embedding marks taken out, one entry per line.
std::vector<std::string> lines_read(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\u202B") == 0 || text.compare(i, 3, "\u202C") == 0 || text.compare(i, 3, "\u202A") == 0) {
      i += 2;
      continue;
    }
    plain += text[i];
  }
  std::istringstream in(plain);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::vector<std::string> SCRIPT_LINES = {
    "客户服务部门负责处理发票和退款事务",
    "お問い合わせありがとうございます",
    "고객 서비스 부서에서 처리합니다",
    "प्रिय ग्राहक आपका धन्यवाद स्वीकार करें",
    "السلام عليكم الأول لا",
    "שלום עולם ותודה רבה",
    "Καλημέρα σας και ευχαριστώ",
    "Спасибо за ваш заказ",
    "Zażółć gęślą jaźń",
};

TEST(LayoutPdf, EveryScriptReadsBackWholeWithSubsetFontsInACleanFile) {
  std::string html;
  std::u32string letters;
  for (const auto& line : SCRIPT_LINES) html += "<p>" + line + "</p>";
  layout::LayoutPdf writer;
  StoryPtr story = story_of(html, "body { font-family: sans-serif; font-size: 12pt; margin: 0 }");
  place(story.get(), writer.begin_page(595, 842), fz_make_rect(54, 54, 541, 788));
  test::TempDir dir("layout");
  fs::path pdf = dir / "scripts.pdf";
  test::write_bytes(pdf, writer.finish("Scripts"));

  std::string text = test::checked_tool({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
  std::vector<std::string> read = lines_read(text);
  for (const auto& line : SCRIPT_LINES) EXPECT_NE(std::find(read.begin(), read.end(), line), read.end()) << line << " in\n" << text;
  std::istringstream fonts(test::checked_tool({"pdffonts", pdf.string()}));
  std::string row;
  std::getline(fonts, row);
  std::getline(fonts, row);
  int count = 0;
  for (; std::getline(fonts, row); ++count) {
    EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;  // embedded, subset, mapped to Unicode
    EXPECT_EQ(row[6], '+') << row;
  }
  EXPECT_GE(count, 6);
  test::ToolRun check = test::run_tool({"qpdf", "--check", pdf.string()});
  EXPECT_EQ(check.code, 0) << check.output;
}

}  // namespace
}  // namespace oz
