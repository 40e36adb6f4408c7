// The File menu's copies: a page picture, all text, the properties, the Word copy.
#include <cstdint>

#include "base/files.h"
#include "tests/desktop_editor/editor_pdfs.h"
#include "tests/desktop_editor/editor_window.h"
#include "tests/editing/producer_pdfs.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// Reads the size straight from the PNG header: 8 bytes of signature, then the first chunk's length
// and type at 4 bytes each, put the width at 16 and the height at 20. The header must therefore
// reach 24 bytes.
std::pair<uint32_t, uint32_t> png_size(const fs::path& png) {
  std::string bytes = read_file(png);
  // Big-endian. char may be signed, so each byte passes through uint8_t first; otherwise 0x80
  // would widen to 0xFFFFFF80 and overwrite the higher bytes.
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
  };
  EXPECT_GE(bytes.size(), 24u);
  return {be32(16), be32(20)};
}

using Copies = EditorWindow;

TEST_F(Copies, ThePagePictureHasPopplersSizeAt150Dpi) {
  fs::path file = producer_pdf(Producer::libreoffice);
  ASSERT_FALSE(file.empty());
  fs::path pdf = copy_in(file, "letter.pdf");
  start({pdf.string()});
  fs::path png = dir / "picture.png";
  ui->files = {png};
  menu(".mb.file", "Export current page as PNG…");
  EXPECT_EQ(ui->suggested, std::vector<std::string>{"page1.png"});
  EXPECT_EQ(status(), "Exported " + png.string());
  // -singlefile keeps the page number out of the name, giving poppler.png. Only sizes are
  // compared, since two renderers need not agree on pixels; a page of 612 by 792 points, for
  // instance, gives 1275 by 1650 at 150 dpi.
  output_of({"/usr/bin/pdftoppm", "-r", "150", "-png", "-singlefile", pdf.string(), (dir / "poppler").string()});
  EXPECT_EQ(png_size(png), png_size(dir / "poppler.png"));
}

TEST_F(Copies, AllTextHoldsPopplersWordsPageAfterPage) {
  fs::path pdf = copy_in(pdftex_pages(3), "three.pdf");
  start({pdf.string()});
  fs::path txt = dir / "all.txt";
  ui->files = {txt};
  menu(".mb.file", "Extract all text to .txt…");
  EXPECT_EQ(ui->suggested, std::vector<std::string>{"three.txt"});
  EXPECT_EQ(status(), "Text saved to " + txt.string());
  // Comparing words lets spacing and line breaks differ, but not the words or their order.
  // words_of() drops blank lines, so those are looked for in the raw text below.
  std::vector<std::string> ours = words_of(read_file(txt));
  std::vector<std::string> poppler = words_of(output_of({"/usr/bin/pdftotext", pdf.string(), "-"}));
  EXPECT_EQ(ours, poppler);
  EXPECT_NE(read_file(txt).find("\n\n"), std::string::npos);
}

TEST_F(Copies, PropertiesReachTheSavedFile) {
  fs::path pdf = copy_in(pdftex_pages(1), "report.pdf");
  start({pdf.string()});
  // The dialog holds up the menu call, so the filler is queued beforehand and tries again every 10
  // ms until .props is mapped.
  tcl(R"(proc pe_test::fill_properties {title author} {
      if {![winfo exists .props] || ![winfo ismapped .props]} {
          after 10 [list pe_test::fill_properties $title $author]
          return
      }
      .props.title delete 0 end
      .props.title insert 0 $title
      .props.author delete 0 end
      .props.author insert 0 $author
      .props.ok invoke
  })");
  call({"after", "idle", "pe_test::fill_properties {Harbour report ✓} {Ada Quay}"});
  menu(".mb.file", "Document properties…");
  EXPECT_EQ(status(), "Properties updated");
  EXPECT_TRUE(model().can_undo());
  answer({"yes"});
  menu(".mb.file", "Save");
  // pdfinfo reads the file on disk, so this shows that Save wrote the change and that ✓ survived
  // it.
  EXPECT_EQ(pdfinfo_field(pdf, "Title"), "Harbour report ✓");
  EXPECT_EQ(pdfinfo_field(pdf, "Author"), "Ada Quay");
}

// xdg-open stands in for the desktop: it writes down what it was asked to open.
struct FakeDesktop {
  explicit FakeDesktop(const fs::path& bin) : log(bin / "opened.txt"), path(bin) {
    write_script(bin / "xdg-open", "printf '%s\\n' \"$1\" >> '" + log.string() + "'\n");
  }
  // Answers "" until the script has run, which serves both for waiting until something is opened
  // and for checking that nothing was.
  std::string opened() const { return fs::exists(log) ? read_file(log) : ""; }
  fs::path log;
  OnPath path;
};

TEST_F(Copies, TheWordCopyIsLibreOfficesAndTakesAFreeName) {
  fs::create_directories(dir / "bin");
  FakeDesktop desktop(dir / "bin");
  fs::path pdf = copy_in(pdftex_pages(3), "report.pdf");
  // Takes the obvious name, so the copy has to become "report (1).docx" and leave this text alone.
  write_in("report.docx", "the person's own Word file");
  start({pdf.string()});
  menu(".mb.file", "Edit text in Word (round-trip via LibreOffice)…");
  ASSERT_TRUE(boxes().empty()) << boxes().front();
  fs::path made = dir / "report (1).docx";
  ASSERT_TRUE(fs::exists(made));
  EXPECT_EQ(read_file(dir / "report.docx"), "the person's own Word file");
  // A .docx is a zip archive with its text in word/document.xml. "Harbour" is only on page 2, so
  // the copy goes beyond the first page.
  std::string document = output_of({"/usr/bin/unzip", "-p", made.string(), "word/document.xml"});
  EXPECT_NE(document.find("Harbour"), std::string::npos);
  EXPECT_EQ(status(), "Opened report (1).docx - edit it, then use Orlenzo 'Office → PDF' (or Save as PDF in Word) to "
                      "get a PDF back.");
  ASSERT_TRUE(wait_until([&] { return !desktop.opened().empty(); }));
  EXPECT_EQ(desktop.opened(), made.string() + "\n");
}

struct FakeOffice {
  const char* label;
  const char* script;  // the fake soffice's body
  std::string detail;  // what the box says after "Conversion failed:\n"
};

TEST_F(Copies, AFailedWordCopySaysWhatLibreOfficeSaid) {
  fs::create_directories(dir / "bin");
  FakeDesktop desktop(dir / "bin");
  fs::path pdf = copy_in(pdftex_pages(1), "report.pdf");
  start({pdf.string()});
  // The detail is the error output, or the normal output when there is none, and exit code 0 still
  // fails if no file was made. The first script writes "start" and 450 zeros, but 400 zeros are
  // expected: only the last 400 characters are kept, so "start" and 50 zeros go.
  const FakeOffice cases[] = {
      {"error output", "printf 'start\\n%0450d' 0 >&2; exit 1\n", std::string(400, '0')},
      {"normal output without error output", "echo 'no filter for this file'; exit 3\n", "no filter for this file"},
      {"success without a file", "echo 'convert done'; exit 0\n", "convert done"},
  };
  size_t shown = 0;
  for (const auto& c : cases) {
    write_script(dir / "bin" / "soffice", c.script);
    menu(".mb.file", "Edit text in Word (round-trip via LibreOffice)…");
    std::vector<Box> now = boxes();
    // boxes() keeps the earlier cases' messages, so the count grows by one per case and the newest
    // is last.
    ASSERT_EQ(now.size(), ++shown) << c.label;
    EXPECT_EQ(now.back(), (Box{"PDF Editor", "Conversion failed:\n" + c.detail})) << c.label;
  }
  // A failed conversion must leave no partial copy beside the document and open nothing.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"bin", "report.pdf"}));
  EXPECT_EQ(desktop.opened(), "");
}

}  // namespace
}  // namespace oz::test
