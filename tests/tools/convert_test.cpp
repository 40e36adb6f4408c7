// PDF copies of other files: one real conversion per route, the cache, and the sentences
// for files that can't be copied.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/compose.h"
#include "base/errors.h"
#include "base/files.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tools/convert/convert.h"
#include "tools/convert/convert_routes.h"
#include "tools/convert/text_read.h"
#include "tools/child_process.h"
#include "document/mupdf/mu_pdf.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Hands back the sentence a refused file would show, so a table can compare it as text. A
// conversion that succeeds gives "(no failure)", which matches no expected sentence, and an
// exception of another type passes through and fails the test.
std::string failure_of(const fs::path& src, const fs::path& cache) {
  try {
    to_pdf(src, cache);
  } catch (const UserError& e) {
    return e.what();
  }
  return "(no failure)";
}

// Tells a reused file from one made again: a file written anew and moved into place has another
// inode even when its path is the same.
ino_t inode(const fs::path& file) {
  // Zero-filled, so a path that can't be looked up gives 0 instead of a leftover value.
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_ino;
}

TEST(Openable, KindsAndExtensions) {
  // Pins the size of the table: adding or dropping an extension means changing this number and the
  // same 43 in the hooks test below.
  EXPECT_EQ(OPENABLE.size(), 43u);
  struct Case {
    const char* name;
    bool openable;
    const char* kind;
  } cases[] = {
      {"a.pdf", false, "text file"},      {"a.DOCX", true, "Word document"}, {"a.csv", true, "spreadsheet"},
      {"a.xlsx", true, "spreadsheet"},    {"a.pptx", true, "presentation"},  {"a.HEIC", true, "picture"},
      {"a.epub", true, "e-book"},         {"a.svg", true, "drawing"},        {"a.md", true, "text file"},
      {"a.exe", false, "text file"},      {"noextension", false, "text file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(can_open(c.name), c.openable) << c.name;
    // The kind is compared only for names that can be opened, so the "text file" in the refused
    // rows is never checked.
    if (c.openable) {
      EXPECT_EQ(kind_label(c.name), c.kind) << c.name;
    }
  }
}

TEST(ToPdf, TextFileIsLaidOutAndCachedUntilItChanges) {
  test::TempDir dir;
  fs::path src = dir / "notes.txt";
  test::write_bytes(src, "Shopping list\n\nPomegranates & <figs>\n");
  // The folder "opened" doesn't exist yet; to_pdf has to make it.
  PdfCopyInfo first = to_pdf(src, dir / "opened");
  EXPECT_EQ(first.via, "text");
  EXPECT_EQ(first.kind, "text file");
  EXPECT_FALSE(first.text_only);
  std::string words = test::pdf_words(first.pdf);
  EXPECT_NE(words.find("Shopping list"), std::string::npos) << words;
  // The ampersand and angle brackets must come back as typed. Taken for markup on the way to the
  // layout, "<figs>" would vanish from the page.
  EXPECT_NE(words.find("Pomegranates & <figs>"), std::string::npos) << words;
  // A4 in whole points.
  EXPECT_EQ(test::pdf_page_size(first.pdf), std::make_pair(595.0, 842.0));

  // A second open uses the same copy without making it again.
  ino_t made = inode(first.pdf);
  // The same path alone wouldn't prove a cache hit, since a copy made again could take the same
  // name, so the inode is compared as well.
  PdfCopyInfo again = to_pdf(src, dir / "opened");
  EXPECT_EQ(again.pdf, first.pdf);
  EXPECT_EQ(inode(again.pdf), made);

  // A changed source gets a fresh copy.
  test::write_bytes(src, "Second draft\n");
  // Moved five seconds ahead so that the change shows even if both writes fall within one tick of
  // the file system's clock.
  fs::last_write_time(src, fs::last_write_time(src) + std::chrono::seconds(5));
  PdfCopyInfo changed = to_pdf(src, dir / "opened");
  // The copy's name depends on the state of the source and not just on its path, so a stale copy
  // can't be picked up for the new text.
  EXPECT_NE(changed.pdf, first.pdf);
  EXPECT_NE(test::pdf_words(changed.pdf).find("Second draft"), std::string::npos);
}

TEST(ToPdf, TidyingRemovesOldCopiesOnlyAndAHitKeepsACopyFresh) {
  test::TempDir dir;
  fs::path cache = dir / "opened";
  fs::create_directories(cache);
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 4);
  // Twenty hex digits and .pdf make a name that the tidying takes for one of its own copies. Both
  // files get the same age below, so only their names decide which one goes.
  test::write_bytes(cache / "0123456789abcdef0123.pdf", "old copy");
  test::write_bytes(cache / "keep.txt", "not ours");
  fs::last_write_time(cache / "0123456789abcdef0123.pdf", old);
  fs::last_write_time(cache / "keep.txt", old);
  test::write_bytes(dir / "a.txt", "words");
  // Tidying has no call of its own here: it happens while to_pdf makes a copy of another file.
  PdfCopyInfo info = to_pdf(dir / "a.txt", cache);
  EXPECT_FALSE(fs::exists(cache / "0123456789abcdef0123.pdf"));
  EXPECT_TRUE(fs::exists(cache / "keep.txt"));

  // Set back two days so that the second call has something to renew. Without the renewal a copy
  // in daily use would age until the tidying took it.
  fs::last_write_time(info.pdf, fs::file_time_type::clock::now() - std::chrono::hours(24 * 2));
  to_pdf(dir / "a.txt", cache);
  EXPECT_GT(fs::last_write_time(info.pdf), fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(ToPdf, CsvBecomesATableWithAMoreRowsLine) {
  test::TempDir dir;
  std::string csv = "name;amount\n";
  // The cells are split by semicolons while each amount holds a comma, so a reader that took the
  // comma for the delimiter would tear "1,5" in two. With the heading this makes 2501 rows, well
  // over the limit.
  for (int i = 0; i < 2500; ++i) csv += "row" + std::to_string(i) + ";\"1,5\"\n";
  test::write_bytes(dir / "big.csv", csv);
  PdfCopyInfo info = to_pdf(dir / "big.csv", dir / "opened");
  EXPECT_EQ(info.kind, "spreadsheet");
  EXPECT_EQ(info.via, "text");
  std::string words = test::pdf_words(info.pdf);
  // The heading and row0 to row1998 are 1 + 1999 = 2000 rows, so row1999 is the first one left
  // out.
  EXPECT_NE(words.find("row1998"), std::string::npos);
  EXPECT_EQ(words.find("row1999"), std::string::npos);  // 2000 rows with the heading row
  EXPECT_NE(words.find("big.csv has more rows than this copy shows."), std::string::npos);
  EXPECT_NE(words.find("1,5"), std::string::npos);
}

TEST(ToPdf, SidewaysJpegComesOutUpright) {
  test::TempDir dir;
  test::write_sideways_jpeg(dir / "photo.jpg");
  PdfCopyInfo info = to_pdf(dir / "photo.jpg", dir / "opened");
  EXPECT_EQ(info.via, "image");
  EXPECT_EQ(info.kind, "picture");
  auto [w, h] = test::pdf_page_size(info.pdf);
  // The long side fills A4's 842 points and the short one is half of that. Left unturned, the same
  // picture would give 842 by 421, as the wide HEIC photo in the next test does.
  EXPECT_NEAR(w, 421, 0.5);
  EXPECT_NEAR(h, 842, 0.5);
  // Turned right, the picture's dark left half is on top.
  auto [top, bottom] = test::top_and_bottom_brightness(info.pdf);
  // The page size can't tell a turn to the right from one to the left, but the brightness can:
  // turned the wrong way, the dark half would be at the bottom and both checks would fail. The
  // bounds are far apart, so JPEG's small colour errors don't matter.
  EXPECT_LT(top, 60);
  EXPECT_GT(bottom, 200);
}

TEST(ToPdf, HeicPhotoThroughLibheif) {
  test::TempDir dir;
  test::write_heic(dir / "photo.heic");
  PdfCopyInfo info = to_pdf(dir / "photo.heic", dir / "opened");
  EXPECT_EQ(info.via, "image");
  EXPECT_EQ(test::pdf_pages(info.pdf), 1);
  auto [w, h] = test::pdf_page_size(info.pdf);
  // This picture is twice as wide as tall, so its width takes the long side and the page lies
  // flat.
  EXPECT_NEAR(w, 842, 0.5);
  EXPECT_NEAR(h, 421, 0.5);
}

TEST(ToPdf, EpubWithAPictureThroughMupdf) {
  test::TempDir dir;
  // MuPDF reports errors with a long jump that runs no C++ destructors, so the lambda holds
  // nothing that would need one and returns the bare pixmap for the PixmapPtr to own.
  PixmapPtr red(mu_call([](fz_context* ctx) noexcept {
    fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), 40, 20, nullptr, 0);
    fz_clear_pixmap_with_value(ctx, pix, 0);
    // With no alpha a pixel is three bytes, red first. Everything was cleared to 0 before, so
    // setting every third byte to 255 makes the whole picture pure red.
    for (int i = 0; i < 40 * 20; ++i) pix->samples[i * 3] = 255;
    return pix;
  }));
  test::write_epub(dir / "story.epub", "It was a quiet morning in Lisbon.", png_bytes(red.get()));
  PdfCopyInfo info = to_pdf(dir / "story.epub", dir / "opened");
  EXPECT_EQ(info.via, "mupdf");
  EXPECT_EQ(info.kind, "e-book");
  EXPECT_NE(test::pdf_words(info.pdf).find("quiet morning in Lisbon"), std::string::npos);
  // The listing shows the size and colour space of the picture stored in the PDF, so 40 by 20
  // means it was carried over without being scaled. The spaces in the expected text follow the
  // columns of pdfimages and are part of the match.
  ProgramResult images = run_program({"/usr/bin/pdfimages", "-list", info.pdf.string()}, 60);
  EXPECT_NE(images.out.find("   40    20  rgb "), std::string::npos) << images.out;
  // Without a format option pdfimages writes colour pictures as PPM, numbered from 000 after the
  // given prefix.
  run_program({"/usr/bin/pdfimages", info.pdf.string(), (dir / "pic").string()}, 60);
  std::string ppm = read_file(dir / "pic-000.ppm");
  // Must stop the test here: with fewer than three bytes, size() - 3 below would wrap round to a
  // huge position and substr would throw.
  ASSERT_GT(ppm.size(), 3u);
  // A binary PPM ends with raw RGB bytes, so the last three are the bottom right pixel. The length
  // is given because the string would otherwise end at its first zero byte.
  EXPECT_EQ(ppm.substr(ppm.size() - 3), std::string("\xff\x00\x00", 3));  // red, as it went in
}

TEST(ToPdf, FilesThatCantBeCopiedGetClearSentences) {
  test::TempDir dir;
  test::write_bytes(dir / "broken.epub", "this is no zip");
  test::write_bytes(dir / "broken.jpg", "this is no picture");
  // Not zero bytes long but only white space, so the file is read and then found to hold no words.
  test::write_bytes(dir / "empty.txt", "\n \n");
  test::write_bytes(dir / "tool.exe", "MZ");
  test::write_protected_package(dir / "secret.docx");
  struct Case {
    const char* name;
    std::string sentence;
  } cases[] = {
      {"broken.epub", "broken.epub couldn't be read - it may be damaged."},
      {"broken.jpg", "broken.jpg couldn't be read - it may be damaged."},
      {"empty.txt", "empty.txt has no words that can be read without Office."},
      {"tool.exe", "tool.exe isn't a kind of file this app can open."},
      {"secret.docx", "secret.docx is password-protected. Open it in Word, remove the password (File → Info → "
                      "Protect), save it and try again."},
  };
  // All cases share one cache folder, so a single pass over it afterwards covers what every
  // failure left.
  for (const auto& c : cases) EXPECT_EQ(failure_of(dir / c.name, dir / "opened"), c.sentence) << c.name;
  // Nothing half-made is left behind.
  for (const auto& entry : fs::directory_iterator(dir / "opened"))
    EXPECT_EQ(entry.path().string().find(".part."), std::string::npos) << entry.path();
}

TEST(ToPdf, HooksAreFilledWhenTheBridgeIsComposed) {
  auto bridge = make_bridge();
  EXPECT_TRUE(bridge->hooks.can_open("a.docx"));
  EXPECT_FALSE(bridge->hooks.can_open("a.pdf"));
  EXPECT_EQ(bridge->hooks.openable().size(), 43u);
  test::TempDir dir;
  test::write_bytes(dir / "a.md", "# Title");
  // Through the hook the result is a Record with named fields instead of a PdfCopyInfo, and the
  // path of the copy is a string.
  Record copy = bridge->hooks.to_pdf(dir / "a.md", dir / "opened");
  EXPECT_EQ(copy["via"], "text");
  EXPECT_TRUE(fs::exists(copy["pdf"].get<std::string>()));
}

TEST(ToPdf, OpenFileOpensACopyInATab) {
  auto bridge = make_bridge();
  test::TempDir dir;
  test::write_epub(dir / "book.epub", "Words of the book.");
  Record opened = bridge->tab_call(nullptr, "open_file", Record::array({(dir / "book.epub").string()}));
  // Failures come back in an "error" field, not as an exception. The fields read below exist only
  // on success, so the test stops here with the whole answer printed.
  ASSERT_FALSE(opened.contains("error")) << opened.dump();
  EXPECT_EQ(opened["converted"]["via"], "mupdf");
  EXPECT_EQ(opened["converted"]["kind"], "e-book");
  EXPECT_GE(opened["pages"].size(), 1u);
  test::write_bytes(dir / "broken.epub", "no zip");
  Record failed = bridge->tab_call(nullptr, "open_file", Record::array({(dir / "broken.epub").string()}));
  // The sentence of the UserError crosses the bridge word for word.
  EXPECT_EQ(failed["error"], "broken.epub couldn't be read - it may be damaged.");
}

TEST(TextReading, EncodingsAreTriedInTurn) {
  // The byte order mark is dropped, or it would stick to the first word.
  EXPECT_EQ(decode_text("\xEF\xBB\xBFplain"), "plain");
  // FF FE marks little-endian UTF-16, two bytes a letter. The length 6 is needed because the text
  // holds zero bytes.
  EXPECT_EQ(decode_text(std::string("\xFF\xFEh\0i\0", 6)), "hi");
  // E9 followed by a space isn't valid UTF-8, so the next encoding is tried, where E9 is é and 80
  // is €.
  EXPECT_EQ(decode_text("caf\xE9 \x80"), "café €");        // Windows-1252
  EXPECT_EQ(decode_text("\x81\xE9"), "\u0081é");           // 0x81 is undefined there: ISO 8859-1
  EXPECT_EQ(guess_delimiter("a;b;c\n1;2;3\n", ','), ';');
  EXPECT_EQ(guess_delimiter("a\tb\n1\t2\n", ','), '\t');
  // The second argument is the answer when the text holds no delimiter to count.
  EXPECT_EQ(guess_delimiter("just words\n", '\t'), '\t');
  // The outer quotes go, the comma inside them stays, and each doubled quote becomes one. The \r\n
  // ends a row just as \n does, and the last newline adds no third, empty row.
  auto rows = parse_csv("a,\"b,\"\"c\"\"\"\r\n1,2\n", ',');
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], "b,\"c\"");
}

TEST(TextReading, ACutAtTheSizeLimitInsideACharacterKeepsUtf8) {
  test::TempDir dir;
  // One byte short of the limit, so a cut there keeps only the first half of the é. That half must
  // be dropped: if it made the text count as invalid UTF-8, the fallback would turn it into a
  // stray letter at the end.
  std::string text(MAX_TEXT_BYTES - 1, 'a');
  text += "é and more";  // é's two bytes straddle the limit
  test::write_bytes(dir / "long.txt", text);
  std::string read = read_text(dir / "long.txt");
  EXPECT_EQ(read.size(), MAX_TEXT_BYTES - 1);
  EXPECT_EQ(read.back(), 'a');
}

// LibreOffice itself is slow to start: these few run outside the sanitizer pass.
class SlowLibreOffice : public ::testing::Test {};

TEST_F(SlowLibreOffice, WordAndExcelFilesOpenThroughLibreOffice) {
  test::TempDir dir;
  test::write_bytes(dir / "letter.txt", "Dear Ms Okafor,\nthe invoice is attached.\n");
  test::write_bytes(dir / "sheet.csv", "Item,Price\nLantern,42\nRope,7\n");
  // The part after the colon names LibreOffice's export filter, which settles the exact Word
  // format; for xlsx the default one is used.
  fs::path docx = test::libreoffice_convert(dir / "letter.txt", "docx:MS Word 2007 XML", dir.path());
  fs::path xlsx = test::libreoffice_convert(dir / "sheet.csv", "xlsx", dir.path());
  ASSERT_TRUE(fs::exists(docx) && fs::exists(xlsx));

  PdfCopyInfo word = to_pdf(docx, dir / "opened");
  EXPECT_EQ(word.via, "libreoffice");
  EXPECT_EQ(word.kind, "Word document");
  EXPECT_FALSE(word.text_only);
  EXPECT_NE(test::pdf_words(word.pdf).find("the invoice is attached"), std::string::npos);

  auto bridge = make_bridge();
  Record opened = bridge->tab_call(nullptr, "open_file", Record::array({docx.string()}));
  EXPECT_EQ(opened["converted"]["via"], "libreoffice") << opened.dump();

  PdfCopyInfo sheet = to_pdf(xlsx, dir / "opened");
  EXPECT_EQ(sheet.via, "libreoffice");
  EXPECT_EQ(sheet.kind, "spreadsheet");
  EXPECT_NE(test::pdf_words(sheet.pdf).find("Lantern"), std::string::npos);

  // The words-only route reads the same files without any Office program.
  for (const fs::path& file : {docx, xlsx}) {
    // via_text is given the output path itself, so each file needs a name of its own:
    // letter_words.pdf and sheet_words.pdf.
    fs::path out = dir / (file.stem().string() + "_words.pdf");
    routes::via_text(file, out);
    std::string words = test::pdf_words(out);
    // One check serves both files: the letter has to show its sentence, the sheet its first item.
    EXPECT_TRUE(words.find("invoice is attached") != std::string::npos || words.find("Lantern") != std::string::npos)
        << file << words;
  }
  // Numbers are checked apart from words because a workbook stores them in the cell itself, while
  // words usually sit in a shared table.
  EXPECT_NE(test::pdf_words(dir / "sheet_words.pdf").find("42"), std::string::npos);
}

}  // namespace
}  // namespace oz
