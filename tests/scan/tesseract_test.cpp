// The real Tesseract on image-only pages made by Ghostscript at 200 dpi: the bridge job
// reads them and Poppler then finds the words in the saved file, where the picture shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "document/model/pdf_model.h"
#include "scan/scan_words_part.h"
#include "shell/bridge/bridge.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/scan/scan_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"
#include "tools/finders.h"

namespace oz::scanwords {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kLetter = {"Invoice number 4711 for the harbour lanterns",
                                          "The quick brown fox jumps over the lazy dog",
                                          "Keepers polished every lantern before the tide",
                                          "Payment is due within thirty days of receipt"};

// Opens the file in a bridge of its own, reads its scanned pages and answers the outcome.
struct ReadJob {
  Bridge bridge;
  std::string tab;
  Record result;
  explicit ReadJob(const fs::path& pdf) {
    add_scan_words_part(bridge);
    tab = bridge.tab_call(nullptr, "open_file", Record::array({pdf.string()}))["tab"];
    EXPECT_EQ(bridge.tab_call(tab, "scan_pages", Record::array()), (Record{{"pages", {0}}, {"engine", "tesseract"}}));
    EXPECT_EQ(bridge.tab_call(tab, "scan_words_start", Record::array())["total"], 1);
    Record status;
    for (int k = 0; k < 2400; ++k) {
      status = bridge.tab_call(tab, "scan_words_status", Record::array());
      if (status["running"] == false) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    result = status["result"];
  }
  void save(const fs::path& to) { bridge.find_tab(tab)->model->save(to); }
};

constexpr const char* kOnePage = "The words on 1 page can now be selected, copied, highlighted and found. Save to keep them.";

TEST(RealTesseract, ReadsAScanThatPopplerThenFindsTheWordsOf) {
  ASSERT_TRUE(find_tesseract()) << "tesseract-ocr is installed by scripts/setup.sh";
  test::TempDir dir("ocr");
  test::write_bytes(dir / "scan.pdf", test::image_only_pdf({{"Invoice number 4711", "The quick brown fox jumps"}}));
  ReadJob job(dir / "scan.pdf");
  ASSERT_EQ(job.result["status"], kOnePage) << job.result.dump();
  job.save(dir / "out.pdf");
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

// A pdfLaTeX letter at 12 pt scanned by Ghostscript at 200 dpi, turned clockwise by `turn`
// (ImageMagick), dirty when `noisy`, and put in a PDF by img2pdf, as a scanner's software does.
fs::path scanned_letter(const fs::path& dir, const fs::path& letter, int turn, bool noisy) {
  auto run = [](const std::vector<std::string>& argv) {
    auto result = run_program(argv, 120);
    ASSERT_EQ(result.exit_code, 0) << argv[0] << ": " << result.err;
  };
  fs::path png = dir / "page.png", turned = dir / "turned.png", pdf = dir / "scan.pdf";
  run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r200", "-sOutputFile=" + png.string(),
       letter.string()});
  std::vector<std::string> convert = {"/usr/bin/convert", png.string(), "-rotate", std::to_string(turn)};
  if (noisy) convert.insert(convert.end(), {"-seed", "7", "-attenuate", "0.4", "+noise", "Gaussian", "-blur", "0x0.6"});
  convert.push_back(turned.string());
  run(convert);
  run({"/usr/bin/img2pdf", "--imgsize", "200dpi", "-o", pdf.string(), turned.string()});
  return pdf;
}

fs::path letter_pdf() {
  std::string body = "\\large\n";
  for (const std::string& line : kLetter) body += line + ".\n\n";
  body += "Dear keepers, the lanterns of the north pier were mended on Monday and the glass of the harbour light "
          "was cleaned by the morning crew. We thank you for the ladders and the oil sent with the last boat, and "
          "ask you to send the account to the harbour office before the winter comes.\n";
  return test::pdflatex_pdf({body});
}

// Tesseract's orientation detection names turns counter-clockwise and takes an upside-down
// page for an upright one: a page fed sideways or upside down is still read upright, clean
// or dirty, with its words where the picture shows them.
TEST(RealTesseract, AScanTurnedAnyWayIsReadUprightWithItsWordsWhereThePictureShowsThem) {
  ASSERT_TRUE(find_tesseract());
  fs::path letter = letter_pdf();
  ASSERT_FALSE(letter.empty());
  auto original = test::poppler_words(letter, 1);
  auto invoice_in = [](const std::vector<test::BoxWord>& words) {
    return std::find_if(words.begin(), words.end(), [](const test::BoxWord& w) { return w.text == "Invoice"; });
  };
  ASSERT_NE(invoice_in(original), original.end());
  const double W = 595.276, H = 841.89;  // pdflatex's A4
  double cx = (invoice_in(original)->x0 + invoice_in(original)->x1) / 2;
  double cy = (invoice_in(original)->y0 + invoice_in(original)->y1) / 2;
  for (bool noisy : {false, true})
    for (int turn : {0, 90, 180, 270}) {
      SCOPED_TRACE(std::to_string(turn) + (noisy ? " degrees, noisy" : " degrees, clean"));
      test::TempDir dir("turned");
      ReadJob job(scanned_letter(dir.path(), letter, turn, noisy));
      ASSERT_EQ(job.result["status"], kOnePage) << job.result.dump();
      job.save(dir / "out.pdf");
      std::string text = test::poppler_text(dir / "out.pdf", 1);
      for (const char* phrase : {"harbour lanterns", "quick brown fox", "thirty days", "Keepers polished"})
        EXPECT_NE(text.find(phrase), std::string::npos) << phrase << " in:\n" << text;
      // The middle of "Invoice" on the page as shown: the letter's page turned clockwise.
      double x = turn == 90 ? H - cy : turn == 180 ? W - cx : turn == 270 ? cy : cx;
      double y = turn == 90 ? cx : turn == 180 ? H - cy : turn == 270 ? W - cx : cy;
      auto words = test::poppler_words(dir / "out.pdf", 1);
      auto invoice = invoice_in(words);
      ASSERT_NE(invoice, words.end()) << text;
      EXPECT_NEAR((invoice->x0 + invoice->x1) / 2, x, 4);
      EXPECT_NEAR((invoice->y0 + invoice->y1) / 2, y, 4);
    }
}

// Every word of a line is set at the line's size on its baseline, so readers keep a short
// first word ("I", "from", whose boxes have no descender) on its line.
TEST(RealTesseract, ShortWordsAtLineStartsStayOnTheirLines) {
  ASSERT_TRUE(find_tesseract());
  const std::vector<std::pair<std::string, std::string>> lines = {{"I", "wrote to you from the harbour office"},
                                                                  {"from", "Monday the lanterns are lit at dusk"},
                                                                  {"I", "hope the keepers find this in order"},
                                                                  {"from", "all of us at the lighthouse trust"}};
  std::vector<std::string> letter;
  for (const auto& [first, rest] : lines) letter.push_back(first + " " + rest);
  // Times at 200 dpi Tesseract itself reads "Lhope".
  const std::pair<const char*, int> scans[] = {{"Courier", 200}, {"Times-Roman", 300}, {"Helvetica", 200}};
  for (const auto& [font, dpi] : scans) {
    SCOPED_TRACE(font);
    test::TempDir dir("starts");
    test::write_bytes(dir / "scan.pdf", test::image_only_pdf({letter}, dpi, 11, 0, font));
    ReadJob job(dir / "scan.pdf");
    ASSERT_EQ(job.result["status"], kOnePage) << job.result.dump();
    job.save(dir / "out.pdf");
    std::string text = test::poppler_text(dir / "out.pdf", 1);
    size_t after = 0;
    for (const auto& [first, rest] : lines) {
      size_t at = text.find(rest, after);
      ASSERT_NE(at, std::string::npos) << rest << " in:\n" << text;
      size_t start = text.rfind('\n', at);
      start = start == std::string::npos ? 0 : start + 1;
      // Tesseract may read Helvetica's "I" as "|": one word before the rest, on its line.
      std::string before = text.substr(start, at - start);
      EXPECT_TRUE(before.size() >= 2 && before.back() == ' ' && before.find(' ') == before.size() - 1)
          << "\"" << before << "\" before " << rest << " in:\n" << text;
      after = at + rest.size();
    }
  }
}

TEST(RealTesseract, APageThatReadsAsNonsenseGetsNoWordsAndIsNamed) {
  ASSERT_TRUE(find_tesseract());
  test::TempDir dir("nonsense");
  test::write_bytes(dir / "scan.pdf", test::image_only_pdf({kLetter}, 200, 20, 0, "ZapfDingbats"));
  ReadJob job(dir / "scan.pdf");
  EXPECT_EQ(job.result["status"], "Page 1 couldn't be read, so nothing was changed.") << job.result.dump();
  EXPECT_EQ(job.result["can_undo"], false);
}

}  // namespace
}  // namespace oz::scanwords
