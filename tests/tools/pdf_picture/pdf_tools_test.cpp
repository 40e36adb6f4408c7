// The PDF tools, read back with Poppler, qpdf and mutool: page ranges, joining, taking
// pages out, making smaller, watermarks and page numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "base/errors.h"
#include "base/files.h"
#include "document/mupdf/mu_pdf.h"
#include "document/text/unicode_text.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tests/tools/pdf_picture/tool_fixtures.h"
#include "tools/pdf/background_saves.h"
#include "tools/pdf/page_ranges.h"
#include "tools/pdf/pdf_compress.h"
#include "tools/pdf/pdf_merge.h"
#include "tools/pdf/pdf_split.h"
#include "tools/pdf/pdf_stamp.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

using test::collect;
using test::expect_qpdf_clean;
using test::failure;
using test::lines;

// The path handed in comes back, so a fixture can be written and named in one expression. The
// bytes are stored without a check, which lets the tests below use it for damaged and cut-off
// files too.
fs::path write_pdf(const fs::path& file, const std::string& bytes) {
  test::write_bytes(file, bytes);
  return file;
}

// The letters of a text without white space and without the words given, sorted.
std::u32string sorted_letters(const std::string& text, const std::string& leave_out = "") {
  std::string kept = text;
  // An empty leave_out has to be kept from the loop: find("") matches at 0 in any string and
  // erasing nothing never ends it. Each search starts again from the front, so copies that only
  // form when an erasure joins two pieces go as well.
  if (!leave_out.empty())
    for (size_t at = kept.find(leave_out); at != std::string::npos; at = kept.find(leave_out)) kept.erase(at, leave_out.size());
  std::u32string letters;
  // Decoding to code points first keeps Cyrillic and Chinese letters whole; sorting the UTF-8
  // bytes would mix the parts of different letters.
  for (char32_t c : utf8_to_u32(kept))
    if (!is_space(c)) letters += c;
  // With both sides sorted, a comparison no longer depends on the order in which the letters were
  // read, yet it still fails when one is missing or comes twice.
  std::sort(letters.begin(), letters.end());
  return letters;
}

// The words of each page, in order, by pdftotext.
std::vector<std::string> page_words(const fs::path& pdf) {
  std::string text = test::program_output({"/usr/bin/pdftotext", pdf.string(), "-"});
  std::vector<std::string> pages;
  std::string page;
  for (char c : text) {
    // pdftotext ends each page with a form feed, so a page is stored when its feed arrives and the
    // text after the last feed is dropped. A page without text still gives an entry, so the size
    // of the result can be checked as the page count.
    if (c == '\f') {
      pages.push_back(page);
      page.clear();
    } else {
      page += c;
    }
  }
  return pages;
}

TEST(ParseRanges, TheWaysPeopleTypePages) {
  // Blanks separate ranges just as commas do, which is why "1 - 3" of three pages reads as "1",
  // "-" and "3" and gives 1, then 1 2 3, then 3. An open end runs to the first or last page, and
  // empty pieces as in "-2,,  4-" are passed over.
  struct Case {
    const char* text;
    int count;
    std::vector<int> pages;  // one-based
    // Null marks a text that must parse. Otherwise this is the whole sentence expected, quoting
    // the piece as typed, and pages is not looked at.
    const char* error;
  } cases[] = {
      {"1-3, 7, 10-", 12, {1, 2, 3, 7, 10, 11, 12}, nullptr},
      {"3,1", 5, {3, 1}, nullptr},
      {"2 2", 5, {2, 2}, nullptr},
      {"-", 3, {1, 2, 3}, nullptr},
      {"1 - 3", 3, {1, 1, 2, 3, 3}, nullptr},
      {"-2,,  4-", 5, {1, 2, 4, 5}, nullptr},
      {"  ", 5, {}, nullptr},
      {"0", 5, {}, "Page range '0' is outside 1-5"},
      {"6", 5, {}, "Page range '6' is outside 1-5"},
      {"4-2", 5, {}, "Page range '4-2' is outside 1-5"},
      {"2-99999999999999", 5, {}, "Page range '2-99999999999999' is outside 1-5"},
      {"x", 5, {}, "Page range 'x' is not a page number"},
      {"1-2-3", 5, {}, "Page range '1-2-3' is not a page number"},
  };
  for (const auto& c : cases) {
    if (c.error) {
      EXPECT_EQ(failure([&] { parse_ranges(c.text, c.count); }), c.error) << c.text;
      continue;
    }
    // parse_ranges returns indexes from zero while the table holds pages as people count them:
    // "3,1" must give 2, 0. Order and repeats are part of the comparison.
    std::vector<int> zero_based;
    for (int page : c.pages) zero_based.push_back(page - 1);
    EXPECT_EQ(parse_ranges(c.text, c.count), zero_based) << c.text;
  }
}

// Merges two Ghostscript pages, a form page and two plain pages, then checks the result three
// ways: the text for page order, qpdf's JSON for the form field, and a real fill-in to show that
// the field still works after the merge.
TEST(PdfMerge, KeepsOrderAndAFillableFormField) {
  test::TempDir dir;
  fs::path first = test::ghostscript_pdf(dir / "letter.pdf", {"Ghostscript one", "Ghostscript two"});
  // A form that leaves drawing its fields to the viewer.
  DocPtr form_doc = open_pdf_bytes(test::form_pdf());
  mu_try([&](fz_context* ctx) noexcept {
    // The flag sits in the form's own AcroForm dictionary under the document root, so it reaches
    // the merged file only if the merge carries it over. The needappearances check on qpdf's JSON
    // below depends on this step.
    pdf_obj* acroform = pdf_dict_getp(ctx, pdf_trailer(ctx, form_doc.get()), "Root/AcroForm");
    pdf_dict_puts_drop(ctx, acroform, "NeedAppearances", PDF_TRUE);
  });
  fs::path form = write_pdf(dir / "form.pdf", write_pdf_bytes(form_doc.get(), snapshot_options()));
  fs::path plain = write_pdf(dir / "plain.pdf", test::plain_pdf(2));
  // notes.txt is never created, so this run succeeds only if the file is left out by its name,
  // before anything tries to open it. It must not get an "adding" line either.
  Paths made = pdf_merge({first, dir / "notes.txt", form, plain}, {{"name", "All of it"}}, collect());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], dir / "All of it.pdf");
  EXPECT_EQ(lines, (std::vector<std::string>{"adding letter.pdf", "adding form.pdf", "adding plain.pdf",
                                             "-> " + made[0].string()}));
  expect_qpdf_clean(made[0]);
  std::vector<std::string> pages = page_words(made[0]);
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_NE(pages[0].find("Ghostscript one"), std::string::npos);
  EXPECT_NE(pages[1].find("Ghostscript two"), std::string::npos);
  // The form page and the first plain page both read "Page 1", so the text alone can't tell these
  // two apart. The field's page position, 3, in qpdf's JSON settles which came first.
  EXPECT_NE(pages[2].find("Page 1"), std::string::npos);
  EXPECT_NE(pages[3].find("Page 1"), std::string::npos);
  EXPECT_NE(pages[4].find("Page 2"), std::string::npos);

  // qpdf sees the field in the merged form, on the third page, with its value.
  std::string json = test::program_output({"/usr/bin/qpdf", "--json", "--json-key=acroform", made[0].string()});
  EXPECT_NE(json.find("\"fullname\": \"name\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"fieldtype\": \"/Tx\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"pageposfrom1\": 3"), std::string::npos) << json;
  EXPECT_NE(json.find("\"value\": \"u:Ada\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"needappearances\": true"), std::string::npos) << json;

  // Filling it in works, and another reader shows the new value.
  DocPtr doc = open_pdf_bytes(read_file(made[0]));
  mu_try([&](fz_context* ctx) noexcept {
    pdf_page* page = pdf_load_page(ctx, doc.get(), 2);
    pdf_annot* widget = pdf_first_widget(ctx, page);
    // The last argument tells MuPDF to skip the field's own trigger events, so only the value
    // changes. pdf_update_annot then brings the widget's appearance in line with the new value
    // before the file is written.
    pdf_set_field_value(ctx, doc.get(), pdf_annot_obj(ctx, widget), "Grace Hopper", 1);
    pdf_update_annot(ctx, widget);
    // The widget is borrowed from the page, so the page may be dropped only after the last use of
    // the widget.
    fz_drop_page(ctx, &page->super);
  });
  fs::path filled = dir / "filled.pdf";
  test::write_bytes(filled, write_pdf_bytes(doc.get(), save_options("", "")));
  // Poppler reads page contents only: qpdf draws the field and lays it into them first.
  fs::path flat = dir / "flat.pdf";
  test::program_output(
      {"/usr/bin/qpdf", "--generate-appearances", "--flatten-annotations=all", filled.string(), flat.string()});
  std::vector<std::string> flat_pages = page_words(flat);
  ASSERT_EQ(flat_pages.size(), 5u);
  // The two words are looked for separately, so the check doesn't depend on the spacing or line
  // break pdftotext puts between them.
  EXPECT_NE(flat_pages[2].find("Grace"), std::string::npos) << flat_pages[2];
  EXPECT_NE(flat_pages[2].find("Hopper"), std::string::npos);
}

TEST(PdfMerge, PagesKeepTheirOrderPastManyFilesOfEverySize) {
  test::TempDir dir;
  // Small and large parts are mixed on purpose. Page numbers start again at 1 in each part, so a
  // page that lands in the wrong place shows a number other than the one expected there. With the
  // two Ghostscript pages the merged file has 205 + 2 = 207 pages.
  const std::vector<int> sizes = {1, 40, 3, 31, 30, 65, 2, 33};
  Paths files;
  for (size_t k = 0; k < sizes.size(); ++k)
    files.push_back(write_pdf(dir / ("part" + std::to_string(k) + ".pdf"), test::plain_pdf(sizes[k])));
  // Inserting at index 3 puts the letter between part2.pdf and part3.pdf. The expected list below
  // must add its two lines at the same place, before the pages of part 3.
  files.insert(files.begin() + 3, test::ghostscript_pdf(dir / "letter.pdf", {"Ghostscript one", "Ghostscript two"}));
  Paths made = pdf_merge(files, {{"name", "many"}}, collect());
  ASSERT_EQ(made.size(), 1u);
  expect_qpdf_clean(made[0]);
  std::vector<std::string> expected;
  for (size_t k = 0; k < sizes.size(); ++k) {
    if (k == 3) expected.insert(expected.end(), {"Ghostscript one", "Ghostscript two"});
    for (int page = 1; page <= sizes[k]; ++page) expected.push_back("Page " + std::to_string(page));
  }
  std::vector<std::string> pages = page_words(made[0]);
  // This has to stop the test on a mismatch, as the loop below indexes expected by the page number
  // of the merged file.
  ASSERT_EQ(pages.size(), expected.size());
  // The line break added to the expected text makes the number match to its end; without it "Page
  // 1" would also be found on "Page 12".
  for (size_t i = 0; i < pages.size(); ++i)
    EXPECT_NE(pages[i].find(expected[i] + "\n"), std::string::npos) << "page " << i + 1 << ": " << pages[i];
}

TEST(PdfMerge, SentencesForTooFewLockedAndDamagedFiles) {
  test::TempDir dir;
  fs::path plain = write_pdf(dir / "plain.pdf", test::plain_pdf(1));
  fs::path locked = write_pdf(dir / "locked.pdf", test::protected_pdf("secret"));
  fs::path broken = write_pdf(dir / "broken.pdf", "%PDF-1.4 this is not a PDF at all");
  Record into = {{"outdir", (dir / "out").string()}};
  // Two paths are given but only one is a PDF, so the count that matters is the one after other
  // files are left out.
  EXPECT_EQ(failure([&] { pdf_merge({plain, dir / "a.txt"}, into, collect()); }), "Select at least two PDF files.");
  // From here on a readable PDF comes first and the bad file second, so the merge has to fail
  // cleanly even when its first source is fine.
  EXPECT_EQ(failure([&] { pdf_merge({plain, locked}, into, collect()); }),
            "One of the files is locked with a password. Open it and choose Share, Remove password for a copy without the password.");
  EXPECT_EQ(failure([&] { pdf_merge({plain, broken}, into, collect()); }),
            "One of the PDFs looks damaged, so it couldn't be read.");
  EXPECT_EQ(failure([&] { pdf_merge({plain, dir / "gone.pdf"}, into, collect()); }),
            "A file can't be found - it may have been moved or deleted.");
  // The output folder may have been created before the failure, so both a missing and an empty
  // folder pass; a file left in it does not.
  EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out")) << "a failed run leaves nothing";
}

TEST(PdfSplit, AThousandPagesEachToItsOwnFile) {
  test::TempDir dir;
  // The upper-case extension is deliberate: the file must still count as a PDF, and "Big" alone
  // must go into the names of the folder and the pages.
  fs::path big = write_pdf(dir / "Big.PDF", test::plain_pdf(1000));
  Paths made = pdf_split({big}, {{"mode", "Every page to its own file"}}, collect());
  ASSERT_EQ(made.size(), 1000u);
  EXPECT_EQ(made.front(), dir / "Big_pages" / "Big_p001.pdf");
  // Numbers are padded to three digits and simply grow beyond that, so page 99 at index 98 is p099
  // while the last page is p1000, not p0999.
  EXPECT_EQ(made[98], dir / "Big_pages" / "Big_p099.pdf");
  EXPECT_EQ(made.back(), dir / "Big_pages" / "Big_p1000.pdf");
  EXPECT_EQ(lines, std::vector<std::string>{"Big.PDF: 1000 pages -> " + (dir / "Big_pages").string()});
  std::vector<std::string> last = page_words(made.back());
  ASSERT_EQ(last.size(), 1u);
  EXPECT_NE(last[0].find("Page 1000"), std::string::npos);
  expect_qpdf_clean(made.back());
}

// Saves run on the saving thread or, when it is behind, on the caller's: a failure on
// either names none of the files and leaves no temporary one.
TEST(BackgroundSaves, AFailedSaveNamesNoFile) {
  test::TempDir dir;
  const std::string page = test::plain_pdf(1);
  // The first and the last of ten saves are made to fail in turn, so an error is met both with
  // saves still to come and with none left.
  for (int bad : {0, 9}) {
    fs::path folder = dir / ("bad" + std::to_string(bad));
    fs::create_directories(folder);
    BackgroundSaves saves;
    // Every save gets the same one-page PDF; only the last argument, 2 instead of 1, makes the
    // chosen one fail. An exception thrown here would fail the test, so the error has to wait for
    // finish().
    for (int k = 0; k < 10; ++k) saves.save(folder / ("p" + std::to_string(k) + ".pdf"), page, k == bad ? 2 : 1);
    EXPECT_THROW(saves.finish(), FileDataError) << bad;
    // An empty folder means the nine good saves left no file either, whether they ran before or
    // after the bad one.
    EXPECT_TRUE(fs::is_empty(folder)) << bad;
  }
}

TEST(PdfSplit, ChosenPagesInTheOrderTyped) {
  test::TempDir dir;
  fs::path pdf = write_pdf(dir / "report.pdf", test::plain_pdf(5));
  // With five pages "4-" gives 4 and 5, and "2 2" gives page 2 twice, so four pages come out in
  // typed order and not in document order.
  Paths made = pdf_split({pdf}, {{"mode", "Pages I choose"}, {"ranges", "4-, 2 2"}}, collect());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], dir / "report_extract.pdf");
  EXPECT_EQ(lines, std::vector<std::string>{"report.pdf: 4 page(s) -> report_extract.pdf"});
  std::vector<std::string> pages = page_words(made[0]);
  ASSERT_EQ(pages.size(), 4u);
  const char* expected[] = {"Page 4", "Page 5", "Page 2", "Page 2"};
  for (int i = 0; i < 4; ++i) EXPECT_NE(pages[i].find(expected[i]), std::string::npos) << i;
  try {
    // A separator alone names no page, and this must be an error, not an empty PDF. No mode is
    // given here, so the chosen-pages way is also what a missing mode means.
    pdf_split({pdf}, {{"ranges", " , "}}, collect());
    ADD_FAILURE() << "no pages chosen";
  } catch (const ToolError& e) {
    EXPECT_STREQ(e.what(), "Enter the pages to extract, e.g.  1-3, 7, 10-");
  }
}

TEST(SplitTask, FoldersOfTheirOwnAndTheTaskSentences) {
  test::TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::path one = write_pdf(dir / "a" / "scan.pdf", test::plain_pdf(2));
  fs::path two = write_pdf(dir / "b" / "scan.pdf", test::plain_pdf(3));
  fs::path out = dir / "out";
  // Two sources of the same name share one output folder, so the second gets " (1)" on its own
  // folder. The task returns the folders, where pdf_split returns the files in them.
  Paths folders = split_task({one, two}, {{"mode", "Every page to its own file"}, {"outdir", out.string()}}, collect());
  EXPECT_EQ(folders, (Paths{out / "scan_pages", out / "scan_pages (1)"}));
  EXPECT_TRUE(fs::exists(out / "scan_pages" / "scan_p002.pdf"));
  // The first scan has two pages and the second three, so a third page in the first folder would
  // mean that the two runs were mixed.
  EXPECT_FALSE(fs::exists(out / "scan_pages" / "scan_p003.pdf"));
  EXPECT_TRUE(fs::exists(out / "scan_pages (1)" / "scan_p003.pdf"));

  fs::path single = write_pdf(dir / "note.pdf", test::plain_pdf(1));
  Record chosen = {{"mode", "Pages I choose"}, {"outdir", (dir / "out2").string()}};
  chosen["ranges"] = "  ";
  EXPECT_EQ(failure([&] { split_task({single}, chosen, collect()); }), "Type which pages to save, for example 1-3, 7.");
  chosen["ranges"] = "2";
  // Page 2 is outside a one-page file. The task words this with the file's name and page count, "1
  // page" here and "2 pages" below, in place of the range error from parse_ranges. A text that
  // can't be read, such as "1-x", gets the same sentence.
  EXPECT_EQ(failure([&] { split_task({single}, chosen, collect()); }),
            "note.pdf has 1 page - check the page numbers (for example 1-3, 7).");
  chosen["ranges"] = "1-x";
  EXPECT_EQ(failure([&] { split_task({one, single}, chosen, collect()); }),
            "scan.pdf has 2 pages - check the page numbers (for example 1-3, 7).");
  EXPECT_FALSE(fs::exists(dir / "out2")) << "nothing written before the pages are checked";
  chosen["ranges"] = "1";
  // Page 1 exists in both files, so the record that failed three times now works and gives one
  // result for each source.
  EXPECT_EQ(split_task({one, single}, chosen, collect()).size(), 2u);
}

// Runs the compression with no settings, so the file name, the 1600-pixel side and the place
// beside the source are all defaults. The image list shows what was stored, and two sampled pixels
// show that the logo's mask still applies.
TEST(PdfCompress, ShrinksPhotosKeepsMasksAndReadsClean) {
  test::TempDir dir;
  fs::path pdf = write_pdf(dir / "scan.pdf", test::photo_and_logo_pdf());
  Paths made = pdf_compress({pdf}, {}, collect());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], dir / "scan_small.pdf");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(scan\.pdf: \d+\.\d\d MB -> \d+\.\d\d MB  \(2 images recompressed\))")))
      << lines[0];
  EXPECT_LT(fs::file_size(made[0]), fs::file_size(pdf));
  expect_qpdf_clean(made[0]);

  std::string images = test::program_output({"/usr/bin/pdfimages", "-list", made[0].string()});
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(image\s+1600\s+1200\s+rgb\s+3\s+8\s+jpeg)"))) << images;
  // The mask must keep its 100 x 100 size and stay a soft mask; the stencil below must also stay
  // as it was. Neither is among the two images counted as recompressed.
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(smask\s+100\s+100\s+gray)"))) << images;
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(stencil\s+16\s+16)"))) << images;

  // Behind the logo's clear half the red square still shows; its opaque half is black.
  auto clear = test::shown_pixel(made[0], 0, 125, 842 - 150);
  auto opaque = test::shown_pixel(made[0], 0, 175, 842 - 150);
  EXPECT_GT(clear[0], 200);
  EXPECT_LT(clear[1], 60);
  EXPECT_LT(opaque[0], 60);

}

// Rewriting a file of text alone can only lose its object streams: the result is never the
// larger, and one that would be holds the source's own bytes.
TEST(PdfCompress, NeverPlacesAFileLargerThanItsSource) {
  test::TempDir dir;
  fs::path words = write_pdf(dir / "words.pdf", test::pages_pdf({{0, 0, 595, 842, 0, "Only words"}}));
  fs::path manual = test::latex_manual(dir / "manual.pdf", 12);
  for (const fs::path& source : {words, manual}) {
    // Both sources go to one output folder. collect() starts a new list of lines for each run, so
    // the first line read below belongs to this source.
    Paths made = pdf_compress({source}, {{"outdir", (dir / "out").string()}}, collect());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_LE(fs::file_size(made[0]), fs::file_size(source)) << lines.at(0);
    expect_qpdf_clean(made[0]);
    // Either outcome is allowed here, but the line must agree with the file: a source said to be
    // kept has to match byte for byte, and a rewritten one has to report that no image was
    // recompressed.
    if (lines.at(0).find("already as small as it gets") != std::string::npos)
      EXPECT_EQ(read_file(made[0]), read_file(source));
    else
      EXPECT_NE(lines.at(0).find("(0 images recompressed)"), std::string::npos) << lines[0];
  }
  // The loop accepts both outcomes, so this run fixes the one for the text-only file: it must be
  // the kept source, with the full sentence.
  pdf_compress({words}, {{"outdir", (dir / "again").string()}}, collect());
  EXPECT_TRUE(std::regex_match(lines.at(0), std::regex(R"(words\.pdf: \d+\.\d\d MB - already as small as it gets, so it is kept as it was)")))
      << lines[0];
}

// pdfTeX writes the page tree last: cut short, MuPDF still opens the file, with no pages.
TEST(PdfTools, ACutOffPdfIsDamagedForEveryToolAndNothingIsWritten) {
  test::TempDir dir;
  fs::path good = test::latex_manual(dir / "good.pdf", 4);
  std::string bytes = read_file(good);
  fs::path cut = write_pdf(dir / "cut.pdf", bytes.substr(0, bytes.size() / 2));
  // Opening has to succeed, or the runs below would only show that an unreadable file is refused.
  // They are there for a file that opens and turns out to have no pages.
  ASSERT_NO_THROW(open_pdf_bytes(read_file(cut))) << "the fixture opens";
  Record into = {{"outdir", (dir / "out").string()}};
  // The split tools need a range that is valid in itself; without one they would stop at the
  // missing pages and not at the damage.
  Record pages = {{"outdir", (dir / "out").string()}, {"ranges", "1"}};
  // The cut file is tried both before and after a good one in the merge, so the damage must be
  // found wherever the file stands. The lambdas hold references to the paths and records above,
  // which outlive the loop that runs them.
  std::pair<const char*, std::function<void()>> runs[] = {
      {"merge", [&] { pdf_merge({cut, good}, into, collect()); }},
      {"merge after", [&] { pdf_merge({good, cut}, into, collect()); }},
      {"compress", [&] { pdf_compress({cut}, into, collect()); }},
      {"watermark", [&] { pdf_watermark({cut}, into, collect()); }},
      {"numbers", [&] { pdf_page_numbers({cut}, into, collect()); }},
      {"split", [&] { pdf_split({cut}, pages, collect()); }},
      {"split task", [&] { split_task({cut}, pages, collect()); }},
  };
  for (const auto& [name, run] : runs)
    EXPECT_EQ(failure(run), "One of the PDFs looks damaged, so it couldn't be read.") << name;
  EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out")) << "nothing is written";
}

TEST(SmallerTask, StrengthChoosesQualityAndSideForPdfsThenPictures) {
  EXPECT_EQ(strength_of("Smallest file").max_px, 1200);
  EXPECT_EQ(strength_of("Better quality").quality, 80);
  // An unknown strength is not an error: it falls back to a side of 1600 pixels.
  EXPECT_EQ(strength_of("Something else").max_px, 1600);
  test::TempDir dir;
  fs::path photo = dir / "photo.jpg";
  test::write_photo(photo, 3000, 2000);
  // A photo PDF as img2pdf writes it: the camera's JPEG stored as it is.
  fs::path camera = dir / "camera.jpg";
  test::write_photo(camera, 4000, 3000);
  fs::path pdf = dir / "scan.pdf";
  test::program_output({"/usr/bin/img2pdf", "-o", pdf.string(), camera.string()});
  // The photo is passed first, yet the PDF's result and line come first, because PDFs are handled
  // before pictures. The photo keeps its plain name since the output folder is not the one it came
  // from.
  Paths made = smaller_task({photo, pdf}, {{"strength", "Smallest file"}, {"outdir", (dir / "out").string()}},
                            collect());
  EXPECT_EQ(made, (Paths{dir / "out" / "scan_small.pdf", dir / "out" / "photo.jpg"}));
  EXPECT_NE(lines.front().find("(1 images recompressed)"), std::string::npos) << lines.front();
  std::string images = test::program_output({"/usr/bin/pdfimages", "-list", made[0].string()});
  // The longer side goes from 4000 to 1200, a factor of 0.3, so 3000 becomes 900. The photo below
  // goes from 3000 x 2000 to 1200 x 800 by the same rule.
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(image\s+1200\s+900\s+rgb\s+3\s+8\s+jpeg)"))) << images;
  expect_qpdf_clean(made[0]);
  EXPECT_EQ(lines.back(), "photo.jpg -> photo.jpg  (1200x800)");
}

// The centre and bottom gap of a word on each page as shown.
struct Found {
  double centre_x, gap_below, page_w;
};

TEST(PdfPageNumbers, AtTheBottomOfEachPageAsShown) {
  test::TempDir dir;
  // Each page is given by the two corners of its box, its turn in degrees and its text. Turned by
  // 90, 595 x 842 is shown as 842 x 595; the box from 50, 50 to 662, 842 is 612 x 792 and catches
  // placing that assumes an origin at zero.
  fs::path pdf = write_pdf(dir / "mixed.pdf", test::pages_pdf({{0, 0, 595, 842, 0, "Upright"},
                                                               {0, 0, 595, 842, 90, "Turned"},
                                                               {50, 50, 662, 842, 0, "Shifted"}}));
  Paths made = pdf_page_numbers({pdf}, {{"format", "{n}/{total}"}}, collect());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], dir / "mixed_numbered.pdf");
  EXPECT_EQ(lines, std::vector<std::string>{"mixed.pdf: 3 pages numbered -> mixed_numbered.pdf"});
  expect_qpdf_clean(made[0]);
  auto pages = test::pdf_word_boxes(made[0]);
  ASSERT_EQ(pages.size(), 3u);
  // pdftotext gives word boxes on the page as shown, its page size unturned.
  const std::pair<double, double> shown[] = {{595, 842}, {842, 595}, {612, 792}};
  for (int i = 0; i < 3; ++i) {
    std::string label = std::to_string(i + 1) + "/3";
    const test::WordBox* box = nullptr;
    for (const auto& word : pages[i])
      if (word.word == label) box = &word;
    ASSERT_TRUE(box) << "no " << label << " on page " << i + 1;
    EXPECT_NEAR((box->x0 + box->x1) / 2, shown[i].first / 2, 2) << label;
    // Word boxes are measured down from the top, so the gap below the label is the shown height
    // less the box's lower edge.
    double gap = shown[i].second - box->y1;
    EXPECT_GT(gap, 14) << label;
    EXPECT_LT(gap, 22) << label << " (baseline 20 pt above the bottom)";
  }
  // {n} and {total} are filled in with the numbers as given, and a name it doesn't know, such as
  // {x}, stays in the text. A format without either is used unchanged.
  EXPECT_EQ(page_label("Page {n} of {total} {x}", 2, 9), "Page 2 of 9 {x}");
  EXPECT_EQ(page_label("Draft", 2, 9), "Draft");

  Paths top = pdf_page_numbers({pdf}, {{"position", "Top right"}, {"size", "12"}}, collect());
  auto top_pages = test::pdf_word_boxes(top.at(0));
  // No format is given in this run. On the second page the word looked for is the total, 3, which
  // ends the label, so its right edge is the edge of the whole label.
  const test::WordBox* of = nullptr;
  for (const auto& word : top_pages.at(1))
    if (word.word == "3") of = &word;
  ASSERT_TRUE(of);
  EXPECT_LT(of->y1, 34);
  // The second page is the turned one, 842 wide as shown, so the label must end near 842 - 36 =
  // 806; placing it by the unturned width of 595 would fail.
  EXPECT_NEAR(of->x1, 842 - 36, 2) << "right-aligned, ending 36 pt from the edge";
}

TEST(PdfWatermark, CentredGreyTextInAnyAlphabet) {
  test::TempDir dir;
  fs::path pdf = write_pdf(dir / "contract.pdf", test::pages_pdf({{0, 0, 595, 842, 0, "Terms"},
                                                                  {0, 0, 595, 842, 90, "More terms"}}));
  Paths made = pdf_watermark({pdf}, {{"text", " ЧЕРНОВИК "}}, collect());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], dir / "contract_watermarked.pdf");
  EXPECT_EQ(lines, std::vector<std::string>{"contract.pdf -> contract_watermarked.pdf"});
  expect_qpdf_clean(made[0]);
  std::vector<std::string> pages = page_words(made[0]);
  ASSERT_EQ(pages.size(), 2u);
  // Text at 45 degrees comes out of pdftotext letter by letter: every letter is there.
  EXPECT_EQ(sorted_letters(pages[0], "Terms"), sorted_letters("ЧЕРНОВИК")) << pages[0];
  EXPECT_EQ(sorted_letters(pages[1], "More terms"), sorted_letters("ЧЕРНОВИК")) << pages[1];
  std::string fonts = test::program_output({"/usr/bin/pdffonts", made[0].string()});
  EXPECT_NE(fonts.find("yes"), std::string::npos) << "embedded: " << fonts;

  // The default word, drawn see-through at the middle of the page as shown.
  Paths draft = pdf_watermark({pdf}, {}, collect());
  EXPECT_EQ(sorted_letters(page_words(draft.at(0)).at(1), "More terms"), sorted_letters("DRAFT"));
  // The bounds start reversed, so the first matching letter replaces all four, and each further
  // one can only widen the box.
  double x0 = 1e9, y0 = 1e9, x1 = 0, y1 = 0;
  auto boxes = test::pdf_word_boxes(draft[0]);
  for (const auto& word : boxes.at(1)) {
    // A word counts if it is a piece of "DRAFT", which takes in single letters as well as longer
    // runs. The page's own words, "More" and "terms", are not pieces of it and stay out of the
    // box.
    if (std::string("DRAFT").find(word.word) == std::string::npos) continue;
    x0 = std::min(x0, word.x0), y0 = std::min(y0, word.y0), x1 = std::max(x1, word.x1), y1 = std::max(y1, word.y1);
  }
  // The letters' boxes rise from the baseline, up and to the left at this angle.
  EXPECT_NEAR((x0 + x1) / 2, 842 / 2, 40) << "centred on the page as shown";
  EXPECT_NEAR((y0 + y1) / 2, 595 / 2, 40);
  EXPECT_NEAR(x1 - x0, y1 - y0, 40) << "at 45 degrees";
  // Equal width and height would also hold for a single letter, so the text must cover a real
  // stretch of the page for the angle check to mean anything.
  EXPECT_GT(x1 - x0, 120);
  // This is the middle of the upright 595 x 842 page. Even black at 15 % leaves 255 x 0.85, about
  // 217, so a value above 200 rules out text drawn solid.
  auto see_through = test::shown_pixel(draft[0], 0, 297, 421);
  EXPECT_GT(see_through[0], 200) << "grey at 15 % on white";

  // A Chinese watermark takes only its own letters of a large font along.
  Paths chinese = pdf_watermark({pdf}, {{"text", "草稿"}, {"outdir", (dir / "zh").string()}}, collect());
  EXPECT_EQ(sorted_letters(page_words(chinese.at(0)).at(0), "Terms"), sorted_letters("草稿"));
  EXPECT_LT(fs::file_size(chinese[0]), 1000000u);

  // A text of blanks alone is not an error: the run still gives one file.
  Paths blank = pdf_watermark({pdf}, {{"text", "   "}}, collect());
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(page_words(blank[0]).at(0).find("DRAFT"), std::string::npos);
}

}  // namespace
}  // namespace oz
