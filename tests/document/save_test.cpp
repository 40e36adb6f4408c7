/*
 * Saves documents through PdfModel and judges the written files mainly with outside programs such
 * as qpdf, pdfinfo, mutool and pdftotext, so a mistake shared by the writer and its own reader
 * still shows. Most tests put a fixture in a TempDir, open and edit it, save, then read back
 * encryption, page count, rotation or raw bytes. Three kinds of result are covered: encryption
 * written, dropped or kept; the target file and the live document after a save; and whether the
 * file is appended to or written whole. The helpers at the top make a pdfTeX document and count
 * its compressed objects, and the append and rewrite tests rest on them. Page indexes given to the
 * model start at 0, while pdfinfo counts from 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>

#include "document/annots/removal/redaction.h"
#include "document/model/doc_metadata.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/doc_twin.h"
#include "document/mupdf/mu_pdf.h"
#include "base/errors.h"
#include "base/files.h"
#include "tests/document/model_test_util.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/fixture_cache.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

using test::checked_tool;
using test::put_file;
using test::run_tool;
using test::TempDir;

namespace fs = std::filesystem;

// The position is the page index, and later tests name the word they expect to lose:
// delete_page(1) must take out "Bravo". Reordering the list or repeating a word breaks those
// checks.
const char* const kPageWords[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};

// A pdfTeX document of a page per word, its objects in object streams as TeX Live writes
// them; empty without pdfTeX.
fs::path pdftex_pages() {
  // Callers take the empty path as the sign to skip, so a machine without pdfTeX at this exact
  // place reports skipped tests and not failed ones.
  if (!fs::exists("/usr/bin/pdflatex")) return {};
  // Level 2 has pdfTeX pack what it can into object streams; without them the compressed-object
  // checks below would have nothing to count.
  std::string source = "\\pdfobjcompresslevel=2\n\\documentclass{article}\n\\begin{document}\n";
  for (const char* word : kPageWords) source += std::string(word) + " stands alone on this page.\n\\newpage\n";
  source += "\\end{document}\n";
  // The callback builds the PDF in the work directory it is handed and returns where it landed. A
  // failed run is recorded as a test failure, but the path is still returned.
  return test::cached_fixture("pdflatex", source, ".pdf", [&](const fs::path& work) {
    write_file(work / "doc.tex", source);
    test::ToolRun made = run_tool({"/usr/bin/pdflatex", "-interaction=batchmode", "-no-shell-escape",
                                   "-output-directory=" + work.string(), (work / "doc.tex").string()});
    EXPECT_EQ(made.code, 0) << made.output;
    return work / "doc.pdf";
  });
}

// Objects qpdf finds in object streams.
int compressed_objects(const fs::path& file, const std::string& password = "") {
  // An empty password gives a bare "--password=", which does for files that open without one.
  test::ToolRun xref = run_tool({"qpdf", "--password=" + password, "--show-xref", file.string()});
  EXPECT_EQ(xref.code, 0) << xref.output;
  int count = 0;
  // "uncompressed;" contains the searched word from its third letter, so such a hit has 'n' just
  // before it and adds 0. The test for position 0 comes first because at - 1 would wrap round
  // there.
  for (size_t at = xref.output.find("compressed;"); at != std::string::npos; at = xref.output.find("compressed;", at + 1))
    count += at == 0 || xref.output[at - 1] != 'n';  // not "uncompressed;"
  return count;
}

// compare cuts the range at the end of bytes, so a file shorter than start gives false and reads
// nothing past its end.
bool starts_with(const std::string& bytes, const std::string& start) { return bytes.compare(0, start.size(), start) == 0; }

// qpdf exits with 0 only when it has neither errors nor warnings, so a file it had to repair fails
// here too. Opening it again with PdfModel then proves that our own reader finds the expected
// pages.
void expect_sound(const fs::path& saved, int pages) {
  test::ToolRun check = run_tool({"qpdf", "--check", saved.string()});
  EXPECT_EQ(check.code, 0) << check.output;
  EXPECT_EQ(PdfModel(saved).page_count(), pages);
}

// The three permissions are low-resolution printing, extraction for any purpose and extraction for
// accessibility. Changing the document or its annotations must be refused to whoever opens it with
// the user password.
TEST(Save, UserPasswordGivesAes256WithTheThreePermissions) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "plain.pdf", test::plain_pdf(2)));
  model.save(dir / "locked.pdf", "user-pw");
  auto file = (dir / "locked.pdf").string();

  // Opening with the user password matters: the text qpdf prints also tells which of the two
  // passwords it was given, and the last check of this group reads that.
  auto shown = run_tool({"qpdf", "--show-encryption", "--password=user-pw", file});
  ASSERT_EQ(shown.code, 0) << shown.output;
  EXPECT_NE(shown.output.find("R = 6"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("AESv3"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("print low resolution: allowed"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("extract for any purpose: allowed"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("extract for accessibility: allowed"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("modify other: not allowed"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("modify annotations: not allowed"), std::string::npos) << shown.output;
  // The user password must not be the owner password too, or the limits mean nothing.
  EXPECT_EQ(shown.output.find("Supplied password is owner password"), std::string::npos) << shown.output;

  // The other half of the proof: with no password at all qpdf must be turned away. An empty user
  // password would let it in.
  auto without = run_tool({"qpdf", "--show-encryption", file});
  EXPECT_NE(without.output.find("Incorrect password supplied"), std::string::npos) << without.output;
  auto info = run_tool({"mutool", "info", "-p", "user-pw", file});
  EXPECT_EQ(info.code, 0) << info.output;
  EXPECT_NE(info.output.find("Pages: 2"), std::string::npos) << info.output;
  EXPECT_EQ(run_tool({"qpdf", "--check", "--password=user-pw", file}).code, 0);
  // Encryption must not cost the object streams, so the locked file is also searched for
  // compressed objects.
  EXPECT_GT(compressed_objects(file, "user-pw"), 0);

  // A successful save moves the model to the new file and clears its unsaved mark; the failed save
  // further down checks that neither happens.
  EXPECT_EQ(model.path(), dir / "locked.pdf");
  EXPECT_FALSE(model.dirty());
}

// The owner password is passed apart from the user's, and qpdf must recognise it as the owner's. A
// model built without a file is enough, since only the encryption is read back.
TEST(Save, GivenOwnerPasswordOpensWithOwnerRights) {
  TempDir dir;
  PdfModel model;
  model.save(dir / "locked.pdf", "user-pw", "owner-pw");
  auto shown = run_tool({"qpdf", "--show-encryption", "--password=owner-pw", (dir / "locked.pdf").string()});
  EXPECT_NE(shown.output.find("Supplied password is owner password"), std::string::npos) << shown.output;
}

// A plain save without passwords removes protection, unlike save_keeping_protection. The file has
// to be unlocked first, and the result must open with no password asked.
TEST(Save, EmptyPasswordsWriteNoEncryptionEvenForAProtectedFile) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "locked.pdf", test::protected_pdf("pw")));
  ASSERT_TRUE(model.authenticate("pw"));
  model.save(dir / "open.pdf");
  auto shown = run_tool({"qpdf", "--show-encryption", (dir / "open.pdf").string()});
  EXPECT_EQ(shown.code, 0) << shown.output;
  EXPECT_NE(shown.output.find("File is not encrypted"), std::string::npos) << shown.output;
  EXPECT_EQ(run_tool({"qpdf", "--check", (dir / "open.pdf").string()}).code, 0);
  EXPECT_FALSE(PdfModel(dir / "open.pdf").needs_password());
}

// qpdf's protections, each read back with both of its passwords after a save that keeps it.
struct Protection {
  // The first entry is the key length, which qpdf expects right after the two passwords; the
  // restrictions follow it.
  std::vector<std::string> qpdf_args;  // after --encrypt secret123 ownerpw
  // Either of the two passwords. Opening with one must still leave both working in the saved copy.
  const char* opened_with;
};

class KeptProtection : public ::testing::TestWithParam<Protection> {};

// Returns pdfinfo's whole "Encrypted:" line, permissions and algorithm included, so comparing two
// files' lines compares all of that at once. Without a match the result is empty and the
// expectation has already failed, so two empty lines can't pass unnoticed.
std::string encryption_line(const std::string& file, const std::string& password) {
  auto info = run_tool({"pdfinfo", "-upw", password, file});
  std::smatch m;
  EXPECT_TRUE(std::regex_search(info.output, m, std::regex("Encrypted:[^\n]*"))) << info.output;
  return m.str();
}

// Checks a saved copy against the locked source: same permissions line, both passwords still in
// their own roles, object streams present, and the edit really in it. rotated_page counts from 1
// as pdfinfo does, so it is one more than the index given to rotate.
void expect_protection_kept(const std::string& saved, const std::string& locked, int rotated_page) {
  EXPECT_EQ(encryption_line(saved, "secret123"), encryption_line(locked, "secret123"));
  auto owner = run_tool({"qpdf", "--show-encryption", "--password=ownerpw", saved});
  EXPECT_NE(owner.output.find("Supplied password is owner password"), std::string::npos) << owner.output;
  auto user = run_tool({"qpdf", "--show-encryption", "--password=secret123", saved});
  EXPECT_NE(user.output.find("Supplied password is user password"), std::string::npos) << user.output;
  EXPECT_EQ(run_tool({"pdfinfo", "-opw", "ownerpw", saved}).code, 0);
  EXPECT_EQ(run_tool({"qpdf", "--check", "--password=secret123", saved}).code, 0);
  EXPECT_GT(compressed_objects(saved, "secret123"), 0);
  std::string page = std::to_string(rotated_page);
  EXPECT_NE(run_tool({"pdfinfo", "-f", page, "-l", page, "-upw", "secret123", saved}).output.find("rot:   90"),
            std::string::npos);
}

// Saves three times from one model: after an edit, after an undo and a new edit, and over its own
// last result. The protection must therefore come from what the model remembers, because the
// document brought back by undo no longer carries it.
TEST_P(KeptProtection, SavedCopyHasTheSamePasswordsAndPermissionsEvenAfterUndo) {
  TempDir dir;
  std::string source = put_file(dir.path(), "plain.pdf", test::plain_pdf(2)).string();
  std::string locked = (dir / "locked.pdf").string();
  std::vector<std::string> encrypt{"qpdf", "--allow-weak-crypto", "--encrypt", "secret123", "ownerpw"};
  encrypt.insert(encrypt.end(), GetParam().qpdf_args.begin(), GetParam().qpdf_args.end());
  // The "--" closes the encryption options; what follows is the input and then the output.
  encrypt.insert(encrypt.end(), {"--", source, locked});
  ASSERT_EQ(run_tool(encrypt).code, 0);

  PdfModel model(locked);
  ASSERT_TRUE(model.authenticate(GetParam().opened_with));
  model.rotate(0, 90);
  std::string first = (dir / "first.pdf").string();
  model.save_keeping_protection(first);
  expect_protection_kept(first, locked, 1);

  model.undo();  // the live document is now an unencrypted snapshot
  // The undo took back the turn of the first page, so this one turns the second, and the check
  // below asks for page 2.
  model.rotate(1, 90);
  std::string saved = (dir / "saved.pdf").string();
  model.save_keeping_protection(saved);
  expect_protection_kept(saved, locked, 2);

  // Saved again, the copy keeps what it was given.
  model.save_keeping_protection(saved);
  EXPECT_EQ(encryption_line(saved, "secret123"), encryption_line(locked, "secret123"));
}

// The first two differ only in the password used to open, user's or owner's; the others vary the
// restrictions and the key length.
INSTANTIATE_TEST_SUITE_P(Protections, KeptProtection,
                         ::testing::Values(Protection{{"256"}, "secret123"}, Protection{{"256"}, "ownerpw"},
                                           Protection{{"256", "--modify=none", "--extract=n"}, "secret123"},
                                           Protection{{"128", "--use-aes=y", "--print=none"}, "secret123"}));

// Files anyone may open whose owner password limits what may be done with them, in each
// kind qpdf writes: a plain save keeps the same encryption, permissions and owner password.
class OwnerOnlyProtection : public ::testing::TestWithParam<std::vector<std::string>> {};

// Gives qpdf's full report and leaves the exit code unchecked. Callers compare whole reports, so a
// change in any permission, method or password role shows as a difference.
std::string shown_encryption(const std::string& file, const std::string& password) {
  return run_tool({"qpdf", "--show-encryption", "--password=" + password, file}).output;
}

TEST_P(OwnerOnlyProtection, PlainSavesKeepItExactly) {
  TempDir dir;
  std::string source = put_file(dir.path(), "plain.pdf", test::plain_pdf(2)).string();
  std::string locked = (dir / "restricted.pdf").string();
  // The user password is empty, so anyone can open the file, and "boss-only" is the owner's. The
  // weak-crypto switch is needed because the kinds below include RC4, which qpdf otherwise
  // declines to write.
  std::vector<std::string> encrypt{"qpdf", "--allow-weak-crypto", "--encrypt", "", "boss-only"};
  encrypt.insert(encrypt.end(), GetParam().begin(), GetParam().end());
  encrypt.insert(encrypt.end(), {"--", source, locked});
  ASSERT_EQ(run_tool(encrypt).code, 0);
  // This report from the source is the yardstick for both saves. The assertion after it makes sure
  // it was read with owner rights, or the comparisons would prove less.
  const std::string as_owner = shown_encryption(locked, "boss-only");
  ASSERT_NE(as_owner.find("Supplied password is owner password"), std::string::npos) << as_owner;

  PdfModel model(locked);
  // No password is asked for, yet the model must still know that there is protection to keep.
  ASSERT_FALSE(model.needs_password());
  EXPECT_TRUE(model.keeps_protection());
  model.rotate(0, 90);
  std::string first = (dir / "first.pdf").string();
  model.save_keeping_protection(first);
  EXPECT_EQ(shown_encryption(first, "boss-only"), as_owner);
  // The view without a password must match as well: the file still opens freely and under the same
  // limits.
  EXPECT_EQ(shown_encryption(first, ""), shown_encryption(locked, ""));

  model.undo();  // the live document is an unencrypted snapshot now
  model.rotate(1, 90);
  std::string saved = (dir / "saved.pdf").string();
  model.save_keeping_protection(saved);
  EXPECT_EQ(shown_encryption(saved, "boss-only"), as_owner);
  EXPECT_EQ(run_tool({"qpdf", "--check", saved}).code, 0);
  EXPECT_NE(run_tool({"pdfinfo", "-f", "2", "-l", "2", saved}).output.find("rot:   90"), std::string::npos);
}

// Covers 256-bit AES, 128-bit AES, 128-bit RC4 and 40-bit RC4. The 40-bit kind takes plain y or n
// for its restrictions, hence the different spelling of its options.
INSTANTIATE_TEST_SUITE_P(Kinds, OwnerOnlyProtection,
                         ::testing::Values(std::vector<std::string>{"256", "--modify=none"},
                                           std::vector<std::string>{"256", "--modify=none", "--extract=n"},
                                           std::vector<std::string>{"128", "--use-aes=y", "--modify=none"},
                                           std::vector<std::string>{"128", "--use-aes=n", "--modify=none"},
                                           std::vector<std::string>{"40", "--modify=n", "--print=n"}));

TEST(Save, KeepingProtectionOfAnUnprotectedFileWritesItPlain) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "plain.pdf", test::plain_pdf(1)));
  model.save_keeping_protection(dir / "copy.pdf");
  EXPECT_FALSE(PdfModel(dir / "copy.pdf").needs_password());
}

TEST(Save, FailedWriteLeavesTargetPathAndDirty) {
  TempDir dir;
  auto target = put_file(dir.path(), "report.pdf", "the old bytes");
  PdfModel model(put_file(dir.path(), "plain.pdf", test::plain_pdf(1)));
  // The turn makes the model dirty before the save, so the check at the end shows that a failed
  // save does not clear the mark.
  model.rotate(0, 90);
  // A directory holding the temporary file's name makes the write fail before the target is
  // touched. It must also survive, since cleaning up after the failure may not remove what the
  // save did not create.
  std::filesystem::create_directory(dir / "report.pdf.tmp");
  EXPECT_ANY_THROW(model.save(target));
  EXPECT_EQ(read_file(target), "the old bytes");
  EXPECT_EQ(model.path(), dir / "plain.pdf");
  EXPECT_TRUE(model.dirty());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "report.pdf.tmp"));
}

// The old content is no PDF, so finding two pages under that name proves the target was replaced.
TEST(Save, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  auto target = put_file(dir.path(), "report.pdf", "the old bytes");
  PdfModel model(put_file(dir.path(), "plain.pdf", test::plain_pdf(2)));
  model.save(target);
  EXPECT_EQ(PdfModel(target).page_count(), 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "report.pdf.tmp"));
}

// The open file is read as pages need it: whatever replaces it on disk (a save over it, or
// pages extracted to its name) leaves the open document whole, and the next save writes it.
TEST(Save, OverTheOpenFileLeavesItsPagesReadable) {
  TempDir dir;
  // A second copy under another name, never written to, gives the renderings to compare with.
  PdfModel original(put_file(dir.path(), "original.pdf", test::plain_pdf(6)));
  auto file = put_file(dir.path(), "report.pdf", test::plain_pdf(6));
  PdfModel model(file);
  model.save(file);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(model.render_png(i, 0.3), original.render_png(i, 0.3)) << "page " << i + 1;
  // The name now holds a single extracted page while the model still has six. The save that
  // follows must write all six from the open document and not from what lies on disk.
  model.extract_pages({2}, file);
  model.rotate(5, 90);
  model.save(file);
  EXPECT_EQ(run_tool({"qpdf", "--check", file.string()}).code, 0);
  PdfModel saved(file);
  ASSERT_EQ(saved.page_count(), 6);
  EXPECT_EQ(saved.shown_size(5).rot, 90);
  // Stops before index 5, the page that was turned and so no longer matches the original's
  // rendering.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(saved.render_png(i, 0.3), original.render_png(i, 0.3)) << "page " << i + 1;
  EXPECT_TRUE(model.undo());
  model.save(file);
  EXPECT_EQ(PdfModel(file).shown_size(5).rot, 0);
}

// A damaged file that opens and shows still takes edits and saves: what can't be read of it
// is left out, wherever it stands.
TEST(Save, ObjectsThatCantBeReadDontStopEditsOrTheSave) {
  // Each case puts its broken dictionary at object 6, with a number standing where a key should
  // be. In the first case the page's font is object 5 and nothing refers to 6; in the second the
  // page names 6 as its font.
  TempDir dir;
  const std::string words = "BT /F1 14 Tf 40 700 Td (Kept words) Tj ET";
  auto page = [](const std::string& font) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Resources << /Font << /F1 " + font +
           " >> >> /Contents 4 0 R >>";
  };
  // The length counts the drawing commands alone, not the line break before endstream, so the
  // stream itself is sound and the font is the sole damage.
  const std::string contents = "<< /Length " + std::to_string(words.size()) + " >>\nstream\n" + words + "\nendstream";
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  struct Case {
    const char* what;
    std::vector<std::string> objects;
  };
  for (const Case& c : {
           Case{"a broken object nothing uses",
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page("5 0 R"), contents,
                 helvetica, "<< /Type /XObject 1 2 >>"}},
           Case{"a broken object a page uses",
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page("6 0 R"), contents,
                 helvetica, "<< /Type /Font 7 /BaseFont /Helvetica >>"}},
       }) {
    auto file = put_file(dir.path(), "damaged.pdf", test::raw_pdf(c.objects));
    PdfModel model(file);
    EXPECT_FALSE(model.render_png(0, 1.0).empty()) << c.what;
    model.rotate(0, 90);
    model.save(dir / "saved.pdf");
    EXPECT_EQ(PdfModel(dir / "saved.pdf").page_count(), 1) << c.what;
    // The damage must not be carried over: qpdf has to accept the saved file without a warning.
    test::ToolRun check = run_tool({"qpdf", "--check", (dir / "saved.pdf").string()});
    EXPECT_EQ(check.code, 0) << c.what << ": " << check.output;
    EXPECT_TRUE(model.undo()) << c.what;
  }
}

// Garbage collection renumbers objects; the live document must keep its numbers.
TEST(Save, LiveDocumentKeepsItsObjectNumbers) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "annotated.pdf", test::annotated_pdf()));
  // Once the blank page is at index 0 the original first page stands at 1, so the next line
  // deletes that one. Its leftover objects give a garbage-collecting save something to drop.
  model.insert_blank(0);
  model.delete_page(1);
  auto pages = test::page_numbers(model);
  pdf_document* doc = model.doc();
  // Taken after the edits and before the save, so that a change in the count can only come from
  // saving.
  int objects = mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, doc); });
  model.save(dir / "saved.pdf");
  // The same pointer must come back too: callers that hold the document across a save must not be
  // left with a replaced one.
  EXPECT_EQ(model.doc(), doc);
  EXPECT_EQ(test::page_numbers(model), pages);
  EXPECT_EQ(mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, doc); }), objects);
  EXPECT_EQ(test::annot_count(model, 1), 0);
  EXPECT_TRUE(model.undo());
}

// The copy that saving writes from must hold the whole document: the same file as writing a
// copy read back from the document serialised whole (only the file's changing ID differs).
TEST(Save, TwinWritesWhatTheWholeDocumentReadBackWrites) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* password;
  };
  const Case cases[] = {{"annotated", test::annotated_pdf(), ""},
                        {"protected", test::protected_pdf("user-pw", 3), "user-pw"},
                        {"form", test::form_pdf(), ""}};
  // Cuts the ID array from its key to the first closing bracket, leaving a bare "/ID" in both
  // files. The two writes would otherwise differ there every time.
  auto without_id = [](const std::string& pdf) {
    return std::regex_replace(pdf, std::regex("/ID ?\\[[^\\]]*\\]"), "/ID");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PdfModel model(put_file(dir.path(), "in.pdf", c.bytes));
    if (*c.password) {
      ASSERT_TRUE(model.authenticate(c.password));
    }
    // An edit before the comparison, so the twin has to carry changes of the open document and not
    // just the file's content.
    model.insert_blank(0);
    pdf_write_options options = save_options("", "");
    // The reference goes the long way: the document is serialised whole, parsed again and written
    // with the same options that the twin gets.
    DocPtr reread = open_pdf_bytes(write_pdf_bytes(model.doc(), snapshot_options()));
    std::string expected = write_pdf_bytes(reread.get(), options);
    DocPtr twin = twin_of(model.doc());
    std::string written = without_id(write_pdf_bytes(twin.get(), options));
    expected = without_id(expected);
    // mismatch stops at the end of the shorter file. If one is the start of the other, the
    // position is the shorter length, and substr still accepts it because it is never beyond the
    // end of written.
    size_t at = size_t(std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first -
                       written.begin());
    // Compared inside EXPECT_TRUE so that a failure prints 80 bytes from the first difference and
    // not two whole PDFs.
    EXPECT_TRUE(written == expected) << "first difference at byte " << at << ": " << written.substr(at, 80);
  }
}

// Saved after a rotation, the file is its own bytes with one update appended: its object
// streams stay, and a later save appends all changes to the file's bytes again.
TEST(Save, RotationsAreAppendedToTheFileKeepingItsObjectStreams) {
  fs::path fixture = pdftex_pages();
  if (fixture.empty()) GTEST_SKIP() << "no pdfTeX";
  TempDir dir;
  const std::string original = read_file(fixture);
  const int pages = int(std::size(kPageWords));
  int compressed = compressed_objects(fixture);
  // Makes sure the fixture really uses object streams; the later count would mean little without
  // them.
  ASSERT_GT(compressed, pages);
  PdfModel model(put_file(dir.path(), "doc.pdf", original));
  fs::path saved = dir / "saved.pdf";

  model.rotate(3, 90);
  model.save_keeping_protection(saved);
  std::string bytes = read_file(saved);
  EXPECT_TRUE(starts_with(bytes, original));
  // One turned page may add at most a tenth to the size; a save that wrote the objects out again
  // uncompressed would be likely to exceed that.
  EXPECT_LE(double(bytes.size()), 1.1 * double(original.size()));
  EXPECT_GE(compressed_objects(saved), compressed - 1);  // the page itself now stands in the update
  expect_sound(saved, pages);

  // The second save goes over the first one's result, yet the start of the file must still equal
  // the original and both turns must be in it.
  model.rotate(4, 180);
  model.save_keeping_protection(saved);
  EXPECT_TRUE(starts_with(read_file(saved), original));
  expect_sound(saved, pages);
  std::string info = checked_tool({"pdfinfo", "-f", "4", "-l", "5", saved.string()});
  EXPECT_NE(info.find("Page    4 rot:   90"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    5 rot:   180"), std::string::npos) << info;
  EXPECT_FALSE(model.dirty());
}

// A document brought back by undo or redo is the file with steps of its own after it: the
// changes since the file are still appended as one update, without what the steps between
// held (a title typed, undone, redone and replaced).
TEST(Save, ChangesAfterUndoAndRedoAreAppendedAsOneUpdate) {
  fs::path fixture = pdftex_pages();
  if (fixture.empty()) GTEST_SKIP() << "no pdfTeX";
  const std::string original = read_file(fixture);
  const int pages = int(std::size(kPageWords));
  struct Case {
    const char* what;
    std::function<void(PdfModel&)> edit;
    // Counts from 1. The check below asks pdfinfo for page 3 alone, so a new case has to leave
    // that page turned by 90.
    int turned_page;
  };
  // Sets nothing but the title, which lets one case put a telling text into a step that is later
  // undone, redone and overwritten.
  auto titled = [](PdfModel& m, const char* title) { set_metadata(m, {{"title", title}}); };
  const Case cases[] = {
      {"turned, undone, redone", [](PdfModel& m) { m.rotate(2, 90), m.undo(), m.redo(); }, 3},
      {"turned, undone, redone, turned", [](PdfModel& m) { m.rotate(0, 90), m.undo(), m.redo(), m.rotate(2, 90); }, 3},
      {"undone to the file, turned twice", [](PdfModel& m) { m.rotate(0, 90), m.undo(), m.rotate(1, 90), m.rotate(2, 90); }, 3},
      {"two turns, one undone and redone", [](PdfModel& m) { m.rotate(0, 90), m.rotate(2, 90), m.undo(), m.redo(); }, 3},
      {"a title typed, undone, redone and replaced",
       [&](PdfModel& m) { titled(m, "IBAN GB82WEST12345698765432"), m.undo(), m.redo(), titled(m, "Plain"), m.rotate(2, 90); },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PdfModel model(put_file(dir.path(), "doc.pdf", original));
    c.edit(model);
    fs::path saved = dir / "saved.pdf";
    EXPECT_TRUE(model.save_keeping_protection(saved));
    std::string bytes = read_file(saved);
    EXPECT_TRUE(starts_with(bytes, original));
    // The replaced title must not be found anywhere in the file's bytes, not even in an object
    // that nothing refers to any more.
    EXPECT_EQ(bytes.find("GB82WEST"), std::string::npos);
    // The first end marker after the original bytes must also be the last in the file. With two
    // updates they differ, and with none the first search finds nothing, so either way the check
    // fails.
    EXPECT_EQ(bytes.find("%%EOF", original.size()), bytes.rfind("%%EOF")) << "one update";
    expect_sound(saved, pages);
    std::string info = checked_tool({"pdfinfo", "-f", "3", "-l", "3", saved.string()});
    EXPECT_NE(info.find("Page    " + std::to_string(c.turned_page) + " rot:   90"), std::string::npos) << info;
  }
}

// What an edit takes out must not stay behind in an older revision, nor objects nothing uses:
// such saves, and saves of a document that is no longer the file as opened, are written whole,
// with object streams as the file had them, so no bigger than it.
TEST(Save, EditsThatTakeSomethingOutAreWrittenWhole) {
  fs::path fixture = pdftex_pages();
  if (fixture.empty()) GTEST_SKIP() << "no pdfTeX";
  const std::string original = read_file(fixture);
  const int pages = int(std::size(kPageWords));
  struct Case {
    const char* what;
    std::function<void(PdfModel&)> edit;
    int pages_left;
    // The word of the page that was removed or blacked out, or null where no page text should go.
    const char* text_gone;
  };
  // Index 1 is "Bravo" and index 2 "Charlie". In the last case undo takes back the turn alone, so
  // the deletion stands and the file must still be written whole.
  const Case cases[] = {
      {"a deleted page", [](PdfModel& m) { m.delete_page(1); }, pages - 1, "Bravo"},
      {"a blacked-out page", [](PdfModel& m) { redact(m, 2, {0, 0, 700, 900}); }, pages, "Charlie"},
      {"a replaced producer", [](PdfModel& m) { set_metadata(m, {{"producer", "nobody"}}); }, pages, nullptr},
      {"a page deleted, the next turn undone",
       [](PdfModel& m) { m.delete_page(1), m.rotate(0, 90), m.undo(); }, pages - 1, "Bravo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PdfModel model(put_file(dir.path(), "doc.pdf", original));
    c.edit(model);
    fs::path saved = dir / "saved.pdf";
    model.save_keeping_protection(saved);
    std::string bytes = read_file(saved);
    // If the file began with the original bytes, the removed content could be read from that older
    // revision.
    EXPECT_FALSE(starts_with(bytes, original));
    EXPECT_LE(double(bytes.size()), 1.1 * double(original.size()));
    // More compressed objects than pages shows that the rewrite packed them again, which also
    // keeps it within the size limit above.
    EXPECT_GT(compressed_objects(saved), c.pages_left);
    expect_sound(saved, c.pages_left);
    std::string text = checked_tool({"pdftotext", saved.string(), "-"});
    if (c.text_gone) {
      EXPECT_EQ(text.find(c.text_gone), std::string::npos) << text;
    }
  }
}

TEST(Save, OverlongPasswordIsRefused) {
  TempDir dir;
  PdfModel model;
  // PDF's AES-256 encryption uses at most 127 bytes of a password, so 128 is the shortest length
  // to refuse. The refusal has to come before anything is written, as the next line checks.
  EXPECT_THROW(model.save(dir / "x.pdf", std::string(128, 'p')), ValueError);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.pdf"));
}

}  // namespace
}  // namespace oz
