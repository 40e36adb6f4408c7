// The layout writer: stories drawn through our device into cairo's PDF surface, read back
// by Poppler and checked by qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "document/layout/layout_pdf.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_pdf.h"
#include "document/text/text_search.h"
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

struct Written {
  std::vector<std::string> lines;
  std::vector<std::string> font_rows;
};

// The lines as stories on one page: in one story, or one story per line, each dropped
// (with the fonts it loaded) before the writer finishes.
Written written(const std::vector<std::string>& lines, bool story_per_line, const fs::path& pdf) {
  const char* css = "body { font-family: sans-serif; font-size: 12pt; margin: 0 }";
  layout::LayoutPdf writer;
  fz_device* dev = writer.begin_page(595, 842);
  float top = 54;
  if (story_per_line) {
    for (const auto& line : lines) top = place(story_of("<p>" + line + "</p>", css).get(), dev, fz_make_rect(54, top, 541, 788));
  } else {
    std::string html;
    for (const auto& line : lines) html += "<p>" + line + "</p>";
    place(story_of(html, css).get(), dev, fz_make_rect(54, top, 541, 788));
  }
  test::write_bytes(pdf, writer.finish("Scripts"));
  test::ToolRun check = test::run_tool({"qpdf", "--check", pdf.string()});
  EXPECT_EQ(check.code, 0) << check.output;
  Written out{lines_read(test::checked_tool({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"})), {}};
  std::istringstream fonts(test::checked_tool({"pdffonts", pdf.string()}));
  std::string row;
  std::getline(fonts, row);
  std::getline(fonts, row);
  while (std::getline(fonts, row)) out.font_rows.push_back(row);
  return out;
}

TEST(LayoutPdf, EveryScriptReadsBackWholeWithOneSubsetPerFontProgram) {
  test::TempDir dir("layout");
  Written whole = written(SCRIPT_LINES, false, dir / "one.pdf");
  for (const auto& line : SCRIPT_LINES)
    EXPECT_NE(std::find(whole.lines.begin(), whole.lines.end(), line), whole.lines.end()) << line;
  ASSERT_FALSE(whole.font_rows.empty());
  for (const auto& row : whole.font_rows) {
    EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;  // embedded, subset, mapped to Unicode
    EXPECT_EQ(row.substr(6, 1), "+") << row;
  }
  // Stories that load their fonts anew share the subsets of the fonts they load.
  Written apart = written(SCRIPT_LINES, true, dir / "apart.pdf");
  EXPECT_EQ(apart.lines, whole.lines);
  EXPECT_EQ(apart.font_rows.size(), whole.font_rows.size());
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(test::canonical_letters(text));
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string without_blanks(const std::string& text) {
  std::string out;
  for (const auto& word : words_of(text)) out += word;
  return out;
}

// Conjuncts, vowel signs drawn before their letters or in two parts, marks below and above.
const std::vector<std::string> SPELLED_LINES = {
    "प्रिय ग्राहक आपके खाते का मासिक सारांश तैयार है कृपया भुगतान समय पर करें क्षत्रिय श्रद्धा द्वारा हस्ताक्षर",
    "আপনার অ্যাকাউন্টের মাসিক সারসংক্ষেপ প্রস্তুত ভুক্তি সময়মতো পাওয়া গেছে কৃষ্ণ বন্ধু শ্রেণী",
    "உங்கள் கணக்கின் மாதாந்திர சுருக்கம் கொடுப்பனவுகள் நேரத்தில் பெறப்பட்டன மொழி கௌரவம் ஸ்ரீ ப்ரஹ்மா",
    "നിങ്ങളുടെ അക്കൗണ്ടിന്റെ പ്രതിമാസ സംഗ്രഹം തയ്യാറാണ് കൊടുക്കുക പോലെ ക്ഷേത്രം",
    "ສະບາຍດີ ຂອບໃຈຫຼາຍໆ ພາສາລາວ ປະເທດລາວ ນ້ຳ ເຈົ້າ",
    "សួស្តី អរគុណច្រើន ភាសាខ្មែរ ប្រទេសកម្ពុជា ក្រសួង ស្ត្រី",
    "ଓଡ଼ିଆ ଭାଷା ଧନ୍ୟବାଦ ପ୍ରଶ୍ନ କ୍ଷେତ୍ର ସୌଭାଗ୍ୟ",
    "ලංකාව සිංහල භාෂාව ස්තූතියි කෝපි ප්‍රශ්නය",
    "မြန်မာဘာသာ ကျေးဇူးတင်ပါတယ် နိုင်ငံ",
    "ਪੰਜਾਬੀ ਭਾਸ਼ਾ ਧੰਨਵਾਦ ਪ੍ਰਸ਼ਨ ਗੁਰਮੁਖੀ",
    "తెలుగు భాష ధన్యవాదాలు ప్రశ్న క్షేత్రం",
    "ಕನ್ನಡ ಭಾಷೆ ಧನ್ಯವಾದಗಳು ಪ್ರಶ್ನೆ ಕ್ಷೇತ್ರ",
    "ขอบคุณที่ใช้บริการของเรา เราจะจัดส่งสินค้าของคุณภายในสามวันทำการ",
    "شكرا لك على طلبك السلام عليكم الأول لا",
    "שלום עולם ותודה רבה על ההזמנה",
    "客户服务部门负责处理发票和退款事务",
    "お問い合わせありがとうございます",
    "고객 서비스 부서에서 처리합니다",
};

// Readers that read ActualText (Poppler) and readers that read each glyph's ToUnicode alone
// (MuPDF, our search) give every word back whole; scripts written without spaces give every
// letter in order.
TEST(LayoutPdf, EveryWordReadsBackWholeInReadersWithAndWithoutActualText) {
  test::TempDir dir("layout");
  fs::path pdf = dir / "spelled.pdf";
  written(SPELLED_LINES, false, pdf);
  const std::pair<const char*, std::string> readers[] = {
      {"pdftotext", test::checked_tool({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"})},
      {"mutool", test::checked_tool({"mutool", "draw", "-q", "-F", "txt", pdf.string()})},
  };
  // The search reads pages as MuPDF does, and finds each word as it is typed.
  PdfModel model(pdf);
  for (const auto& line : SPELLED_LINES) {
    std::istringstream words(line);
    for (std::string word; words >> word;) EXPECT_FALSE(search_document(model, word, {}).empty()) << "search: " << word;
  }
  for (const auto& [reader, text] : readers) {
    std::string read;
    for (const auto& line : lines_read(text)) read += line + "\n";
    std::vector<std::string> read_words = words_of(read);
    for (const auto& line : SPELLED_LINES) {
      EXPECT_NE(without_blanks(read).find(without_blanks(line)), std::string::npos) << reader << ": " << line;
      // MuPDF runs right-to-left words together where the layout draws no blank between them.
      if (reader == std::string("mutool") && (line.rfind("\u05e9", 0) == 0)) continue;
      for (const auto& word : words_of(line))
        EXPECT_TRUE(std::find(read_words.begin(), read_words.end(), word) != read_words.end()) << reader << ": " << word << "\n" << read;
    }
  }
}

// Right-to-left lines with ligatures (لله, lam-alef), harakat and Hebrew points: Poppler reads
// them from ActualText laid out left to right and turned round, MuPDF glyph by glyph as drawn.
TEST(LayoutPdf, RightToLeftLinesReadBackLetterForLetter) {
  const std::vector<std::string> lines = {
      "عَبْدُ الله",    "لله الحمد",  "لا إله إلا الله", "مُحَمَّد",    "السَّلَامُ عَلَيْكُمْ", "قُرْآن",
      "شُكْرًا لَكَ",  "مرحبا ١٢٣",  "שָׁלוֹם",         "לְהִתְרָאוֹת", "בְּרֵאשִׁית",           "עִבְרִית 2024",
  };
  test::TempDir dir("layout");
  fs::path pdf = dir / "rtl.pdf";
  Written poppler = written(lines, false, pdf);
  std::vector<std::string> mupdf;
  for (const auto& line : lines_read(test::checked_tool({"mutool", "draw", "-q", "-F", "txt", pdf.string()})))
    if (!line.empty() && line.rfind("warning:", 0) != 0) mupdf.push_back(line);
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(k < poppler.lines.size() ? poppler.lines[k] : "", lines[k]) << "pdftotext";
    EXPECT_EQ(k < mupdf.size() ? mupdf[k] : "", lines[k]) << "mutool";
  }
}

}  // namespace
}  // namespace oz
