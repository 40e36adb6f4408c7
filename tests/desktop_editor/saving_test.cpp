// Save, Save As and Save with password, read back by Poppler and qpdf; the unsaved-changes
// question when closing.
#include "base/files.h"
#include "tools/child_process.h"
#include "tests/desktop_editor/editor_pdfs.h"
#include "tests/desktop_editor/editor_window.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

using Saving = EditorWindow;

// With this option qpdf exits with 0 only when a password is needed to open the file. A plain file
// and one that opens without a password give other codes, so both count as false.
bool requires_password(const fs::path& pdf) { return exit_code_of({"/usr/bin/qpdf", "--requires-password", pdf.string()}) == 0; }

TEST_F(Saving, SaveAsksBeforeOverwritingAndNoOffersAnEditedCopy) {
  fs::path original = copy_in(pdftex_pages(), "report.pdf");
  // The bytes from before the edit, to show later that answering No left the original untouched.
  const std::string before = read_file(original);
  start({original.string()});
  menu(".mb.page", "Rotate right");
  fs::path copy = dir / "chosen.pdf";
  // The path is for the save dialog that opens after the No to overwriting.
  ui->files = {copy};
  answer({"no"});
  menu(".mb.file", "Save");
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Overwrite?", "Overwrite the original file?\n\n" + original.string() +
                                                          "\n\nChoose No to save a copy instead."}}));
  EXPECT_EQ(ui->suggested, std::vector<std::string>{"report_edited.pdf"});
  EXPECT_EQ(read_file(original), before);
  // The editor goes on with the copy: title and status name it, and the next Save writes there.
  EXPECT_EQ(title(), "PDF Editor - chosen.pdf");
  EXPECT_EQ(status(), "Saved " + copy.string());
  output_of({"/usr/bin/qpdf", "--check", copy.string()});
  std::string info = output_of({"/usr/bin/pdfinfo", "-f", "1", "-l", "1", copy.string()});
  EXPECT_NE(info.find("rot:   90"), std::string::npos) << info;
  EXPECT_FALSE(model().dirty());

  // Yes writes over the file it came from (now the chosen copy).
  answer({"yes", "yes"});
  // Of the two answers queued, the first confirms the deletion and the second the overwriting.
  // Three pages less one leaves the 2 checked below.
  menu(".mb.page", "Delete");
  menu(".mb.file", "Save");
  EXPECT_EQ(pdf_pages(copy), 2);
}

// Cuts from "Encrypted:" to the end of that line, which also lists the permissions. If the label
// is missing the whole output comes back, so a failed comparison shows what pdfinfo said.
std::string encryption_line(const fs::path& pdf, const std::string& user_password) {
  std::string info = output_of({"/usr/bin/pdfinfo", "-upw", user_password, pdf.string()});
  size_t at = info.find("Encrypted:");
  return at == std::string::npos ? info : info.substr(at, info.find('\n', at) - at);
}

TEST_F(Saving, AProtectedFileKeepsItsPasswordsAndPermissionsThroughSaveAndSaveAs) {
  fs::path source = pdftex_pages();
  fs::path locked = dir / "locked.pdf";
  output_of({"/usr/bin/qpdf", "--encrypt", "secret123", "ownerpw", "256", "--", source.string(), locked.string()});
  // The protection before the editor touches the file is the reference for both saved files.
  const std::string protection = encryption_line(locked, "secret123");
  // Checks the premise first: the source grants these permissions, so losing one in a save would
  // change the line.
  ASSERT_NE(protection.find("change:yes addNotes:yes"), std::string::npos) << protection;
  // Queued before start, because the prompt comes up while the file is being opened.
  ui->passwords = {"secret123"};
  start({locked.string()});
  ASSERT_EQ(title(), "PDF Editor - locked.pdf");
  menu(".mb.page", "Rotate left");
  answer({"yes"});
  menu(".mb.file", "Save");
  fs::path elsewhere = dir / "elsewhere.pdf";
  ui->files = {elsewhere};
  menu(".mb.file", "Save As…");
  // One file was written by Save and the other by Save As; each has to meet the same checks.
  for (const fs::path& saved : {locked, elsewhere}) {
    EXPECT_TRUE(requires_password(saved)) << saved;
    EXPECT_EQ(encryption_line(saved, "secret123"), protection) << saved;
    // The owner password must still be recognised as such. Opening with the user password alone
    // would not show that it had been kept.
    std::string owner = output_of({"/usr/bin/qpdf", "--show-encryption", "--password=ownerpw", saved.string()});
    EXPECT_NE(owner.find("Supplied password is owner password"), std::string::npos) << owner;
    output_of({"/usr/bin/pdfinfo", "-opw", "ownerpw", saved.string()});
    output_of({"/usr/bin/qpdf", "--check", "--password=secret123", saved.string()});
    EXPECT_NE(output_of({"/usr/bin/pdftotext", "-upw", "secret123", saved.string(), "-"}).find("lantern"),
              std::string::npos);
  }
}

TEST_F(Saving, AFileWithAnOwnerPasswordOnlySaysItRestrictsChangesAndKeepsItsProtection) {
  fs::path source = pdftex_pages();
  fs::path restricted = dir / "restricted.pdf";
  output_of({"/usr/bin/qpdf", "--encrypt", "", "boss-only", "256", "--modify=none", "--", source.string(),
             restricted.string()});
  // The complete listing is kept, so the comparison after the save covers every permission and the
  // method of encryption, not just one flag.
  const std::string as_owner =
      output_of({"/usr/bin/qpdf", "--show-encryption", "--password=boss-only", restricted.string()});
  start({restricted.string()});
  EXPECT_NE(status().find(editor::kRestrictsChanges), std::string::npos) << status();
  menu(".mb.page", "Rotate left");
  answer({"yes"});
  menu(".mb.file", "Save");
  EXPECT_EQ(status(), "Saved " + restricted.string());
  EXPECT_EQ(output_of({"/usr/bin/qpdf", "--show-encryption", "--password=boss-only", restricted.string()}), as_owner);
  // A quarter turn to the left from 0 is reported as 270.
  EXPECT_NE(output_of({"/usr/bin/pdfinfo", "-f", "1", "-l", "1", restricted.string()}).find("rot:   270"),
            std::string::npos);
}

// A turn is appended after what was signed; a deleted page makes the save rewrite the file, which
// the status says breaks the signature.
TEST_F(Saving, ASignedFileSaysWhenTheSaveBrokeItsSignature) {
  fs::path signed_file = dir / "signed.pdf";
  write_file(signed_file, signed_pdf());
  start({signed_file.string()});
  menu(".mb.page", "Rotate right");
  answer({"yes"});
  menu(".mb.file", "Save");
  // An exact match, so the status must not carry the note about a broken signature.
  EXPECT_EQ(status(), "Saved " + signed_file.string());
  // With the blank page added there are at least two pages, so Delete is not refused as it would
  // be for a document's only page.
  menu(".mb.page", "Insert blank page after");
  answer({"yes", "yes"});
  menu(".mb.page", "Delete");
  menu(".mb.file", "Save");
  EXPECT_EQ(status(), "Saved " + signed_file.string() + ". " + kSignatureRewritten);
}

TEST_F(Saving, SaveWithPasswordMakesACopyThatNeedsItAndLaterSavesKeepIt) {
  fs::path plain = copy_in(pdftex_pages(), "plain.pdf");
  start({plain.string()});
  fs::path locked = dir / "locked.pdf";
  // The command needs both queues filled: the new password and the path for the copy.
  ui->passwords = {"s3cret"};
  ui->files = {locked};
  menu(".mb.file", "Save with password…");
  EXPECT_EQ(ui->prompts, std::vector<std::string>{"Password to open the PDF:"});
  EXPECT_EQ(ui->suggested, std::vector<std::string>{"protected.pdf"});
  EXPECT_TRUE(requires_password(locked));
  // Only the copy is protected; the file it was made from still opens without a password.
  EXPECT_FALSE(requires_password(plain));
  // Opening without the password is expected to fail, so the exit code is looked at directly.
  EXPECT_NE(run_program({"/usr/bin/pdftotext", locked.string(), "-"}).exit_code, 0);
  EXPECT_NE(output_of({"/usr/bin/pdftotext", "-upw", "s3cret", locked.string(), "-"}).find("Harbour"), std::string::npos);

  // A plain Save of the protected copy keeps its password.
  menu(".mb.page", "Duplicate");
  // Duplicate asks nothing, so this one answer goes to the overwrite question. The 3 pages plus
  // the duplicate give the 4 checked below.
  answer({"yes"});
  menu(".mb.file", "Save");
  EXPECT_TRUE(requires_password(locked));
  EXPECT_EQ(pdf_pages(locked, "s3cret"), 4);
}

TEST_F(Saving, ClosingWithChangesAsksAndCancelKeepsTheWindow) {
  fs::path file = copy_in(pdftex_pages(), "notes.pdf");
  start({file.string()});
  menu(".mb.page", "Duplicate");
  answer({"cancel"});
  // Cancel stops the closing and saves nothing, so the document is still changed for the next
  // attempt.
  menu(".mb.file", "Exit");
  EXPECT_TRUE(program->tk().window_open());
  // Yes saves first; a cancelled save dialog refuses, so the window stays.
  answer({"yes", "no"});
  // "yes" agrees to save and "no" declines to overwrite, which leads to the save dialog. No path
  // is queued there, so it counts as closed and the exit is called off.
  menu(".mb.file", "Exit");
  EXPECT_TRUE(program->tk().window_open());
  EXPECT_EQ(ui->suggested, std::vector<std::string>{"notes_edited.pdf"});
  // Declining to save lets the window close with the changes dropped.
  answer({"no"});
  menu(".mb.file", "Exit");
  EXPECT_FALSE(program->tk().window_open());
  // One box for the cancelled exit, two for the attempt to save and one for the last exit.
  EXPECT_EQ((boxes().size()), 4u);
}

}  // namespace
}  // namespace oz::test
