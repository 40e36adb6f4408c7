/*
 * Drives the document calls the way the page does, by name and argument list through the bridge,
 * on small PDFs written to a temporary folder. Most tests open a file, change it with page_op,
 * save it, and then compare both the returned record and the files left on disk. State builds up
 * within a test: the last opened document is the one that calls without a tab act on, and undo
 * steps, the saved copy and taken file names carry over to later lines. Conversion and signature
 * checking are replaced by hooks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

#include "document/model/pdf_model.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "shell/files/places.h"
#include "shell/docs/render_limits.h"
#include "base/files.h"
#include "base/safe.h"
#include "tools/child_process.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

class DocumentCalls : public ::testing::Test {
 protected:
  // Changes kept by an earlier test of the same file would be offered at opening.
  DocumentCalls() : bridge(make_bridge()) { fs::remove_all(config_dir() / "kept"); }

  // A null tab means the active one. Tests pass an id only when they need a particular tab.
  Record call(const std::string& name, Record args = Record::array(), Record tab = nullptr) {
    return bridge->tab_call(tab, name, args);
  }
  fs::path fixture(const std::string& name, const std::string& bytes) {
    fs::path file = dir / name;
    test::write_bytes(file, bytes);
    return file;
  }
  Record open(const fs::path& file) { return call("open_file", Record::array({file.string()})); }

  // Declared before the bridge so that the folder outlives it.
  test::TempDir dir{"docs"};
  std::unique_ptr<Bridge> bridge;
};

TEST_F(DocumentCalls, OpeningGivesANewTabAndTheSameFileAgainSwitchesToIt) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(3));
  Record first = open(lease);
  // The id isn't a count: the first document opened is t2 while the number of tabs is 1.
  EXPECT_EQ(first["tab"], "t2");
  EXPECT_EQ(first["name"], "Lease.pdf");
  EXPECT_EQ(first["source"], lease.string());
  // For a PDF, path and source are the same file. They differ for converted files, where path is
  // the PDF copy.
  EXPECT_EQ(first["path"], lease.string());
  EXPECT_EQ(first["saved_to"], nullptr);
  EXPECT_EQ(first["pages"].size(), 3u);
  EXPECT_EQ(first["pages"][0], (Record{{"w", 595.0}, {"h", 842.0}, {"rot", 0}}));
  EXPECT_EQ(first["locked"], false);
  EXPECT_EQ(first["memory"], Record::object());
  EXPECT_EQ(first["remembers"], true);
  EXPECT_EQ(first["kept"], nullptr);
  EXPECT_EQ(first["tabs"], 1);
  std::vector<std::string> keys;
  for (auto& [k, v] : first.items()) keys.push_back(k);
  // Fixes the first 14 keys and their order; keys after them may change freely. The record must
  // have at least 14, or the range would run past its end.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 14),
            (std::vector<std::string>{"tab", "name", "path", "source", "saved_to", "pages", "dirty", "can_undo",
                                      "can_redo", "signatures", "locked", "has_forms", "title", "converted"}));

  // The extra "." spells the same file differently, so a plain comparison of path texts wouldn't
  // find the open tab.
  Record again = open(dir.path() / "." / "Lease.pdf");
  EXPECT_EQ(again["already"], true);
  EXPECT_EQ(again["status"], "Lease.pdf is already open.");
  EXPECT_EQ(bridge->tabs()["tabs"].size(), 1u);
}

TEST_F(DocumentCalls, FilesThatCantBeOpenedSayWhy) {
  fs::path junk = fixture("junk.pdf", "this is not a pdf at all");
  fs::path notes = fixture("notes.XYZ", "x");
  fs::path bare = fixture("README", "x");
  EXPECT_EQ(open(dir / "missing.pdf")["error"], FILE_NOT_FOUND);
  EXPECT_EQ(open(junk)["error"], NOT_A_PDF);
  std::string whole = test::plain_pdf(2);
  // Cuts shortly before the page tree's type entry, leaving a proper beginning without pages. The
  // marker has to be in the fixture: if find failed, the huge count would keep the whole file, and
  // it would open normally.
  fs::path cut = fixture("cut.pdf", whole.substr(0, whole.find("/Type/Pages") - 12));  // no page tree
  EXPECT_EQ(open(cut)["error"], NOT_A_PDF);
  // The extension is quoted in the case the file has. A name without one gets the general wording
  // below.
  EXPECT_EQ(open(notes)["error"],
            "Orlenzo can't open .XYZ files - one of the tasks on the home screen may work with it.");
  EXPECT_EQ(open(bare)["error"],
            "Orlenzo can't open this kind of files - one of the tasks on the home screen may work with it.");
  // Without a path the call needs a file picker, and no window is set here.
  EXPECT_EQ(call("open_file")["error"], "File pickers only work in the app window.");
  // None of the failed opens may leave an empty tab behind.
  EXPECT_EQ(bridge->tabs()["tabs"].size(), 0u);
}

// The open reads page 1 alone: its size stands for every page until page_sizes gives each its own.
TEST_F(DocumentCalls, TheOpenGivesPageOnesSizeForEveryPageAndPageSizesEachItsOwn) {
  PdfModel made;  // an A4 page, then one turned on its side
  made.insert_pdf(0, fixture("turned.pdf", test::rotated_pdf(90, 600, 800)));
  made.save(dir / "Mixed.pdf");
  // The expected sizes are read from the saved file by a separate model, not through the bridge.
  Record own = Record::array();
  for (const auto& size : PdfModel(dir / "Mixed.pdf").shown_sizes())
    own.push_back(Record{{"w", size.w}, {"h", size.h}, {"rot", size.rot}});
  ASSERT_EQ(own.size(), 2u);
  // If both pages had the same size, the test couldn't tell page 1's size standing in from the
  // real ones.
  ASSERT_NE(own[0], own[1]);

  Record opened = open(dir / "Mixed.pdf");
  EXPECT_EQ(opened["sizes_to_come"], true);
  EXPECT_EQ(opened["pages"], Record::array({own[0], own[0]}));
  Record sizes = call("page_sizes");
  EXPECT_EQ(sizes, (Record{{"tab", opened["tab"]}, {"pages", own}}));
  // Once page_sizes has run, the tab itself holds the real sizes, so later records carry them and
  // no longer announce any to come.
  Record info = call("document_info");
  EXPECT_EQ(info["pages"], own);
  EXPECT_FALSE(info.contains("sizes_to_come"));

  // One page: nothing to come.
  EXPECT_FALSE(open(fixture("One.pdf", test::plain_pdf(1))).contains("sizes_to_come"));
}

TEST_F(DocumentCalls, PasswordProtectedFilesWaitForTheRightPassword) {
  fs::path secret = fixture("Secret.pdf", test::protected_pdf("open sesame"));
  // Unlocking only makes sense after an open that asked for a password.
  EXPECT_EQ(call("unlock", {"x"})["error"], "There's no locked file waiting - open it again.");
  EXPECT_EQ(open(secret), (Record{{"needs_password", true}, {"name", "Secret.pdf"}}));
  // A wrong password leaves the file waiting, so the next unlock works without opening it again.
  EXPECT_EQ(call("unlock", {"wrong"}), (Record{{"needs_password", true}, {"wrong", true}, {"name", "Secret.pdf"}}));
  Record opened = call("unlock", {"open sesame"});
  EXPECT_EQ(opened["locked"], true);
  EXPECT_EQ(opened["pages"].size(), 2u);

  call("page_op", {"rotate", 0});
  Record saved = call("save");
  EXPECT_EQ(saved["status"], "Saved as Secret_edited.pdf. It still needs the same password to open.");
  PdfModel copy(dir / "Secret_edited.pdf");
  EXPECT_TRUE(copy.needs_password());
  EXPECT_TRUE(copy.authenticate("open sesame"));
  // The copy keeps the file's own owner password and permissions.
  auto encryption = [](const fs::path& pdf, const std::string& password) {
    return run_program({"/usr/bin/qpdf", "--show-encryption", "--password=" + password, pdf.string()}).out;
  };
  EXPECT_EQ(encryption(dir / "Secret_edited.pdf", "owner-pw"), encryption(secret, "owner-pw"));
  // Two equal error texts would also pass the comparison above. This makes sure qpdf really
  // accepted the owner password.
  EXPECT_NE(encryption(secret, "owner-pw").find("Supplied password is owner password"), std::string::npos);
  EXPECT_EQ(encryption(dir / "Secret_edited.pdf", "open sesame"), encryption(secret, "open sesame"));

  // A single page taken out of a protected file is protected as well.
  Record extracted = call("page_op", {"extract", 1});
  PdfModel page(fs::path(extracted["saved"].get<std::string>()));
  EXPECT_TRUE(page.needs_password());
}

TEST_F(DocumentCalls, AFileWithAnOwnerPasswordOnlyOpensAtOnceAndItsCopyKeepsTheProtection) {
  fs::path plain = fixture("Plain.pdf", test::plain_pdf(2));
  fs::path restricted = dir / "Restricted.pdf";
  // qpdf makes the restricted file, since the tests below compare against its --show-encryption
  // output. If it fails, the test stops here, as nothing after it would mean anything.
  ASSERT_EQ(run_program({"/usr/bin/qpdf", "--encrypt", "", "boss-only", "256", "--modify=none", "--", plain.string(),
                         restricted.string()})
                .exit_code,
            0);
  // Not locked means that no password was asked for, not that the file is unencrypted.
  EXPECT_EQ(open(restricted)["locked"], false);
  call("page_op", {"rotate", 0});
  // Unlike Secret.pdf above, the status has no sentence about a password, because opening the copy
  // needs none.
  EXPECT_EQ(call("save")["status"], "Saved as Restricted_edited.pdf.");
  auto encryption = [](const fs::path& pdf) {
    return run_program({"/usr/bin/qpdf", "--show-encryption", "--password=boss-only", pdf.string()}).out;
  };
  EXPECT_NE(encryption(restricted).find("Supplied password is owner password"), std::string::npos);
  // The copy must report the same protection as the file it came from, owner password and
  // permissions included.
  EXPECT_EQ(encryption(dir / "Restricted_edited.pdf"), encryption(restricted));
}

TEST_F(DocumentCalls, SaveWritesAnEditedCopyBesideTheOpenedFileAndNeverTheFileItself) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(2));
  std::string original = read_file(lease);
  // Takes the first-choice name, so the save has to move on to "(2)" instead of overwriting a file
  // it didn't write.
  fixture("Lease_edited.pdf", "from an earlier run");
  open(lease);
  call("page_op", {"rotate", 0, 90});
  Record first = call("save");
  EXPECT_EQ(first["saved"], (dir / "Lease_edited (2).pdf").string());
  EXPECT_EQ(first["status"], "Saved as Lease_edited (2).pdf.");
  // After the first save the tab takes the copy's name and remembers it as the target of later
  // saves.
  EXPECT_EQ(first["saved_to"], first["saved"]);
  EXPECT_EQ(first["name"], "Lease_edited (2).pdf");
  EXPECT_EQ(first["dirty"], false);
  call("page_op", {"rotate", 1});
  EXPECT_EQ(call("save")["saved"], first["saved"]);  // later saves write over the copy
  EXPECT_EQ(read_file(lease), original);
  // Index 1 is the second page, turned only after the first save. Finding 90 here proves that the
  // second save reached the same copy.
  EXPECT_EQ(PdfModel(dir / "Lease_edited (2).pdf").shown_size(1).rot, 90);

  fs::path edited = fixture("Report_edited.pdf", test::plain_pdf(1));
  open(edited);
  // The name already ends in _edited, so the ending isn't added again; only a number is.
  EXPECT_EQ(call("save")["saved"], (dir / "Report_edited (2).pdf").string());
}

TEST_F(DocumentCalls, SavingAFileFromTheDataFolderGoesToDocuments) {
  fs::create_directories(config_dir() / "sample");
  fs::path sample = config_dir() / "sample" / "Tour.pdf";
  test::write_bytes(sample, test::plain_pdf(1));
  fs::create_directories(home_dir() / "Documents");
  open(sample);
  // A file inside the program's own data folder is not saved beside itself, where the user would
  // hardly look, but in Documents. The expected name has to be free there.
  EXPECT_EQ(call("save")["saved"], (home_dir() / "Documents" / "Tour_edited.pdf").string());
  call("close_document");
}

TEST_F(DocumentCalls, SaveAsForcesPdfAndAFailedWriteChangesNothing) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(1));
  open(lease);
  EXPECT_EQ(call("save_as")["error"], "Save As needs the app window.");
  // The folder doesn't exist, so the write fails. The tab must not remember the path: saved_to is
  // still null afterwards.
  Record failed = call("save_as", {(dir / "no such folder" / "x.pdf").string()});
  EXPECT_TRUE(failed.contains("error"));
  EXPECT_EQ(call("document_info")["saved_to"], nullptr);
  // The ".2" counts as an extension and is replaced, so "Report 1.2" becomes "Report 1.pdf".
  Record done = call("save_as", {(dir / "Report 1.2").string()});
  EXPECT_EQ(done["saved"], (dir / "Report 1.pdf").string());
  EXPECT_EQ(done["status"], "Saved as Report 1.pdf.");
  EXPECT_TRUE(fs::exists(dir / "Report 1.pdf"));
}

TEST_F(DocumentCalls, RenderingKeepsZoomAndPictureSizeInBounds) {
  fs::path stamp = fixture("Stamp.pdf", test::rotated_pdf(0, 20, 20));
  open(stamp);
  // The page is tiny on purpose: 20 points at zoom 8 make 160 pixels a side, so only the zoom
  // range of 0.05 to 8 acts here and not the limit on picture size.
  EXPECT_EQ(call("render_page", {0, 100})["zoom"], 8.0);
  EXPECT_EQ(call("render_page", {0, 0})["zoom"], 0.05);
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(2));
  open(lease);
  Record page = call("render_page", {1, 1.5});
  EXPECT_EQ(page["page"], 1);
  // Searching backwards from position 0 can only match at the very start, so this is a starts-with
  // check.
  EXPECT_EQ(page["src"].get<std::string>().rfind("data:image/png;base64,iVBOR", 0), 0u);
  // Page numbers are indexes from 0. One outside the document is refused, not moved to the nearest
  // page.
  EXPECT_EQ(call("render_page", {99, 1})["error"], "That page doesn't exist.");
  EXPECT_EQ(call("render_page", {-1, 1})["error"], "That page doesn't exist.");
  Record thumb = call("thumbnail", {0});
  EXPECT_EQ(thumb["src"].get<std::string>().rfind("data:image/jpeg;base64,/9j/", 0), 0u);
  EXPECT_EQ(call("thumbnail", {5, 120})["error"], "That page doesn't exist.");
}

TEST(CappedZoom, PostersAreDrawnSmallerAndPagesAsAsked) {
  EXPECT_DOUBLE_EQ(capped_zoom(8, 595, 842), 8);  // A4 at the largest zoom: 32 million pixels
  // At zoom 8 this page would be 40000 pixels a side, 1.6 billion in all, so the zoom is lowered
  // until width times height just meets MAX_PIXELS.
  double poster = capped_zoom(8, 5000, 5000);
  EXPECT_LT(poster, 8);
  EXPECT_NEAR(5000 * poster * 5000 * poster, MAX_PIXELS, 1);
  // Asks for a picture a billion pixels wide. The result is the square root of the allowed pixels
  // over the page's area, which keeps the page's proportions.
  EXPECT_DOUBLE_EQ(capped_zoom(1e9 / 595, 595, 842), std::sqrt(MAX_PIXELS / (595.0 * 842)));
  // A page without area must not lead to a division by zero; the zoom comes back as asked.
  EXPECT_DOUBLE_EQ(capped_zoom(2, 0, 0), 2);
}

TEST_F(DocumentCalls, PageOperationsTheirStatusesAndUndo) {
  fs::path lease = fixture("Lease.pdf", test::plain_pdf(3));
  open(lease);
  struct Case {
    Record args;
    std::string status;
    int pages;
  } cases[] = {
      {{"rotate", 0, -90}, "Page 1 turned left.", 3},
      {{"rotate", 0}, "Page 1 turned right.", 3},
      {{"duplicate", 1}, "Page 2 copied - the copy is page 3.", 4},
      {{"blank", 3}, "Blank page added after page 4.", 5},
      {{"move", 0, 99}, "Page 1 moved to position 5.", 5},
      {{"delete", 4}, "Page 5 deleted.", 4},
  };
  // The cases run in order on one document, so each page count builds on the one before: 3, 3, 4,
  // 5, 5, 4. Arguments count pages from 0 and statuses from 1, and the move to 99 ends at the last
  // place, position 5.
  for (const auto& c : cases) {
    Record r = call("page_op", c.args);
    EXPECT_EQ(r["status"], c.status) << c.args.dump();
    EXPECT_EQ(r["pages"].size(), size_t(c.pages)) << c.args.dump();
    EXPECT_EQ(r["dirty"], true);
    EXPECT_EQ(r["can_undo"], true);
  }
  // From here on, nothing may add an undo step: not a move to the page's own place, nor an unknown
  // action, nor a turn by 45 degrees. Otherwise Undo would appear to do nothing.
  size_t steps = bridge->need_doc().undo_stack().size();
  EXPECT_EQ(call("page_op", {"move", 2, 2})["status"], "");
  EXPECT_EQ(bridge->need_doc().undo_stack().size(), steps);
  EXPECT_EQ(call("page_op", {"bogus", 0})["error"], "Unknown page action.");
  // The page is checked before the action, so with both wrong the answer is about the page.
  EXPECT_EQ(call("page_op", {"bogus", 99})["error"], "That page doesn't exist.");
  EXPECT_TRUE(call("page_op", {"rotate", 0, 45}).contains("error"));
  EXPECT_EQ(bridge->need_doc().undo_stack().size(), steps);

  EXPECT_EQ(call("undo")["status"], "Undone.");
  // The last change was the deletion of page 5, so undoing it brings the count from 4 back to 5.
  EXPECT_EQ(call("document_info")["pages"].size(), 5u);
  Record redone = call("redo");
  EXPECT_EQ(redone["status"], "Redone.");
  EXPECT_EQ(call("redo")["status"], "Nothing to redo.");

  fs::path one = fixture("One.pdf", test::plain_pdf(1));
  open(one);
  EXPECT_EQ(call("page_op", {"delete", 0})["error"], "A PDF needs at least one page.");
  // The refused deletion left no undo step behind.
  EXPECT_EQ(call("undo")["status"], "Nothing to undo.");
  Record extracted = call("page_op", {"extract", 0});
  EXPECT_EQ(extracted["status"], "Page 1 saved as One_page1.pdf.");
  EXPECT_EQ(extracted["saved"], (dir / "One_page1.pdf").string());
  EXPECT_EQ(call("page_op", {"extract", 0})["saved"], (dir / "One_page1 (2).pdf").string());
  // Extracting writes a new file and leaves the document as it was, so it doesn't count as a
  // change.
  EXPECT_EQ(extracted["dirty"], false);
}

TEST_F(DocumentCalls, ClosingEmptiesTheTabAndLaterCallsForItAnswerClosed) {
  // Closing with nothing open is not an error.
  EXPECT_EQ(call("close_document"), (Record{{"ok", true}, {"tabs", Record::array()}}));
  fs::path a = fixture("A.pdf", test::plain_pdf(1));
  fs::path b = fixture("B.pdf", test::plain_pdf(1));
  open(a);
  Record second = open(b);
  Record closed = call("close_document", Record::array(), second["tab"]);
  EXPECT_EQ(closed["tabs"].size(), 1u);
  EXPECT_EQ(closed["tabs"][0]["name"], "A.pdf");
  // A.pdf is still open, but closing the active tab doesn't make another one active. That is why
  // the two calls below differ: one names the closed tab and gets the closed record, the other
  // names none and finds no document.
  EXPECT_EQ(bridge->active(), std::nullopt);
  EXPECT_EQ(call("document_info", Record::array(), second["tab"]), closed_record());
  EXPECT_EQ(call("document_info")["error"], "No document is open.");
}

TEST_F(DocumentCalls, SignatureListTakesTheSignersNameFromTheFileOnDisk) {
  std::vector<fs::path> verified;
  // Takes the place of the real signature check and notes each file it is given, so the test can
  // also tell when it wasn't called.
  bridge->hooks.verify_pdf = [&](const fs::path& file, const std::string&) {
    verified.push_back(file);
    return Record::array({{{"signer", "Common Name: Ann Lee, Organization: Firm"},
                           {"signed_at", "2026-10-28T23:30:00+00:00"},
                           {"intact", true},
                           {"changes", "NONE"},
                           {"trusted", false},
                           {"error", nullptr}},
                          {{"signer", ""}, {"intact", true}, {"changes", "FORM_FILLING"}, {"trusted", true}}});
  };
  fs::path plain = fixture("Plain.pdf", test::plain_pdf(1));
  open(plain);
  EXPECT_EQ(call("signature_status"), (Record{{"signatures", Record::array()}}));
  fs::path signed_file = fixture("Signed.pdf", test::signed_pdf());
  Record opened = open(signed_file);
  EXPECT_EQ(opened["signatures"], 1);
  Record list = call("signature_status")["signatures"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["signer"], "Ann Lee");
  EXPECT_TRUE(list[0]["when"].is_string());
  // A signature is ok when it is intact and nothing changed after it. Trust is reported
  // separately: the first is ok though not trusted, the second is trusted but not ok because of
  // its later form filling.
  EXPECT_EQ(list[0]["ok"], true);
  EXPECT_EQ(list[1]["signer"], "unknown");
  EXPECT_EQ(list[1]["ok"], false);
  EXPECT_EQ(list[1]["trusted"], true);
  // Only the signed file was handed over, and only once; Plain.pdf got its empty list without a
  // check.
  EXPECT_EQ(verified, std::vector<fs::path>{signed_file});
}

// A save that can only write a signed file whole says the signature no longer holds.
TEST_F(DocumentCalls, SavingASignedFileSaysWhenItsSignatureNoLongerHolds) {
  // Turning a page can be saved with the signature still holding, so the first status says nothing
  // more. Adding and deleting pages can't, and the second status says so.
  open(fixture("Signed.pdf", test::signed_pdf()));
  call("page_op", Record{"rotate", 0});
  EXPECT_EQ(call("save")["status"], "Saved as Signed_edited.pdf.");
  // The blank page comes first so that the deletion is never refused for taking the only page.
  call("page_op", Record{"blank", 0});
  call("page_op", Record{"delete", 0});
  EXPECT_EQ(call("save")["status"], std::string("Saved as Signed_edited.pdf. ") + kSignatureRewritten);
}

// A fake conversion: copies a generated PDF into the folder after a short wait.
class ConvertedFiles : public DocumentCalls {
 protected:
  ConvertedFiles() : copy_bytes(test::plain_pdf(2)) {
    bridge->hooks.can_open = [](const fs::path& f) { return f.extension() == ".docx"; };
    bridge->hooks.to_pdf = [this](const fs::path& source, const fs::path& folder) {
      // Two opens can convert at the same time, so the counter is atomic, and its number gives
      // each copy its own name: Letter-1.pdf, then Letter-2.pdf.
      int n = ++conversions;
      // Long enough for a second open of the same file to arrive while the first is still
      // converting.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      fs::create_directories(folder);
      fs::path copy = folder / (source.stem().string() + "-" + std::to_string(n) + ".pdf");
      test::write_bytes(copy, copy_bytes);
      return Record{{"pdf", copy.string()}, {"kind", "word"}, {"via", "LibreOffice"}, {"text_only", false}};
    };
  }
  std::atomic<int> conversions{0};
  const std::string copy_bytes;  // made once: MuPDF's built-in font cache is not safe to fill from two threads
};

TEST_F(ConvertedFiles, AWordFileOpensAsACopyAndSavesBesideItself) {
  fs::path letter = fixture("Letter.docx", "word bytes");
  Record opened = open(letter);
  EXPECT_EQ(opened["source"], letter.string());
  // The copy lies in the data folder, yet the save below goes beside the Word file, because source
  // and not path decides the place.
  EXPECT_EQ(fs::path(opened["path"].get<std::string>()).parent_path(), config_dir() / "opened");
  EXPECT_EQ(opened["name"], "Letter.docx");
  EXPECT_EQ(opened["converted"],
            (Record{{"from", "Letter.docx"}, {"kind", "word"}, {"via", "LibreOffice"}, {"text_only", false}}));
  EXPECT_EQ(call("signature_status"), (Record{{"signatures", Record::array()}}));
  EXPECT_EQ(call("save")["saved"], (dir / "Letter_edited.pdf").string());
}

TEST_F(ConvertedFiles, TwoQuickOpensOfOneFileGiveOneTab) {
  fs::path letter = fixture("Letter.docx", "word bytes");
  // The launch policy forces real threads; without it the calls could be put off and run one after
  // the other.
  auto first = std::async(std::launch::async, [&] { return open(letter); });
  auto second = std::async(std::launch::async, [&] { return open(letter); });
  Record a = first.get(), b = second.get();
  EXPECT_EQ(bridge->tabs()["tabs"].size(), 1u);
  // Either open may win, so the test only asks that one of them reports the file as already open.
  EXPECT_TRUE(a.value("already", false) || b.value("already", false));
}

}  // namespace
}  // namespace oz
