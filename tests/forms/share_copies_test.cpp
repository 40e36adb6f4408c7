// Copies for sharing of a filled pdfTeX form, read back with qpdf and Poppler.
#include <cstdlib>

#include <openssl/evp.h>

#include "forms/details.h"
#include "forms/share_copies.h"
#include "shell/docs/document_calls.h"
#include "shell/files/places.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/editing/edit_fixture.h"
#include "tests/forms/forms_fixture.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// EVP_DecodeBlock turns 4 characters into 3 bytes and counts padding as zero bytes: "TQ==" gives
// 'M' and two zeros. The result can thus be up to two bytes too long, which doesn't matter to a
// caller that reads just the start of a picture.
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                          int(text.size()));
  // Malformed input makes the decoder return a negative number, which becomes an empty string
  // here.
  out.resize(n < 0 ? 0 : size_t(n));
  return out;
}

// Starts each test with a form whose surname box was filled from the stored details, still unsaved
// in the open document.
class ShareTest : public EditCalls {
 protected:
  void SetUp() override {
    // The variable and the emptied folder come before details_set, so the surname stored next is
    // not mixed with details left by an earlier test.
    setenv("KAVRIN_SECRETS_DIR", forms_secrets().c_str(), 1);
    fs::remove_all(forms_secrets());
    forms::details_set({{"last_name", "Quenby"}}, Record());
    fs::path form = pdflatex_pdf({"\\begin{Form}[NeedAppearances=false]\n"
                                  "\\noindent\\TextField[name=surname,width=5cm]{Surname:}\n\\end{Form}"},
                                 "\\usepackage{hyperref}\n");
    // The name already ends in "_final", which lets the tests see how that ending is dropped
    // before a new one is added.
    Record opened = open(bytes_of(form), "Report_final.pdf");
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
    // The plan's items go back unchanged: the proposed answer for the surname box is accepted as
    // it is.
    Record plan = call("fill_plan", Record::array({false}));
    ASSERT_FALSE(call("fill_apply", Record::array({plan["items"]})).contains("error"));
  }
  // EXPECT is used because ASSERT can't return from a function that gives a value. An answer
  // without "saved" yields an empty path.
  fs::path made(const Record& answer) {
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
    return answer.value("saved", "");
  }
};

TEST_F(ShareTest, FinalCopyKeepsTheAnswersAsPageTextOnly) {
  // Taken before the copy and compared afterwards: making a copy must not add a step to the open
  // document's undo history.
  size_t steps = undo_steps();
  fs::path copy = made(call("final_copy"));
  EXPECT_EQ(copy.filename(), "Report_final (2).pdf") << "the stem drops _final; the opened file is skipped";
  EXPECT_NE(checker_output({"pdftotext", copy.string(), "-"}).find("Quenby"), std::string::npos);
  // Page text alone would also be found in a live form, so the uncompressed file is searched for
  // the form dictionary and its box annotations as well.
  std::string qdf = checker_output({"qpdf", "--qdf", "--object-streams=disable", copy.string(), "-"});
  EXPECT_EQ(qdf.find("/AcroForm"), std::string::npos);
  EXPECT_EQ(qdf.find("/Widget"), std::string::npos);
  EXPECT_EQ(undo_steps(), steps);
  // The copy's folder must hold no leftover temporary file once the call has returned.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(ShareTest, CopiesOfADocumentWhoseFolderWasDeletedGoToDocuments) {
  // Created up front, so the fallback folder surely exists before the document's own folder is
  // deleted.
  fs::path documents = documents_dir();
  fs::create_directories(documents);
  fs::remove_all(dir.path());
  for (const char* call_name : {"final_copy", "protect_copy"}) {
    // The two calls differ in their arguments: a protected copy needs a password, a final copy
    // needs none.
    Record answer = std::string(call_name) == "final_copy" ? call(call_name) : call(call_name, Record::array({"tulip-42"}));
    fs::path copy = made(answer);
    EXPECT_EQ(copy.parent_path(), documents) << call_name;
    EXPECT_TRUE(fs::exists(copy)) << call_name;
    EXPECT_NE(answer["status"].get<std::string>().find(copy.string()), std::string::npos)
        << call_name << ": the status says where it went: " << answer.dump();
  }
}

// Tries lengths outside both limits first: 3 characters is one too few, 128 is one too many. The
// 8-character password further down is accepted.
TEST_F(ShareTest, ProtectedCopyAsksForItsPasswordAndKeepsItsOwnerSecret) {
  EXPECT_EQ(call("protect_copy", Record::array({"abc"}))["error"], "Choose a password of at least 4 characters.");
  EXPECT_EQ(call("protect_copy", Record::array({std::string(128, 'p')}))["error"],
            "Passwords can be at most 127 characters long.");
  EXPECT_EQ(call("unprotect_copy")["error"], "This document isn't password-protected.");
  // The refusals above must leave no file. One left behind would also turn the name expected below
  // into a numbered one.
  EXPECT_FALSE(fs::exists(dir.path() / "Report_protected.pdf"));

  fs::path copy = made(call("protect_copy", Record::array({"tulip-42"})));
  EXPECT_EQ(copy.filename(), "Report_protected.pdf");
  std::string shown = checker_output({"qpdf", "--password=tulip-42", "--show-encryption", copy.string()});
  // Revision 6 of the standard security handler is the one that goes with 256-bit AES.
  EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
  // qpdf says so when the password it was given also matches the owner password. Finding no such
  // line shows that the reader's password gives no owner rights.
  EXPECT_EQ(shown.find("owner password"), std::string::npos) << "the owner password is not the user's: " << shown;
  EXPECT_NE(shown.find("print low resolution: allowed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("print high resolution: allowed"), std::string::npos) << shown;
  std::string wrong = "qpdf --check --password=wrong '" + copy.string() + "' >/dev/null 2>&1";
  // A non-zero exit status means qpdf could not read the copy with the wrong password.
  EXPECT_NE(std::system(wrong.c_str()), 0);
}

// SetUp stored "Quenby" as the last name and filled it into the box, so the scan must find it in
// the box's answer. Exactly one item means that the printed label "Surname:" isn't reported.
TEST_F(ShareTest, AnswersTypedIntoBoxesAreFound) {
  Record found = call("pii_scan", Record::array({false}));
  ASSERT_EQ(found["items"].size(), 1u) << found.dump();
  EXPECT_EQ(found["items"][0]["label"], "Your surname");
  EXPECT_EQ(found["items"][0]["text"], "Quenby");
}

TEST_F(ShareTest, PrintPicturesStayWithinTheirResolution) {
  // The form has a single page and page numbers start at 0, so 3 is out of range.
  EXPECT_EQ(call("print_page", Record::array({3}))["error"], "That page doesn't exist.");
  struct Case {
    Record dpi;
    // Expected pixels per point, with 72 points to the inch. No dpi means 200, 1000 is cut to 300
    // and 10 is raised to 72. A width of 612 points gives 1700, 2550 and 612 pixels.
    double per_point;
  } cases[] = {{Record(), 200 / 72.0}, {1000, 300 / 72.0}, {10, 1.0}};
  for (const Case& c : cases) {
    Record args = Record::array({0});
    // A null dpi stands for leaving the argument out, which is how the default is reached.
    if (!c.dpi.is_null()) args.push_back(c.dpi);
    Record shot = call("print_page", args);
    ASSERT_FALSE(shot.contains("error")) << shot.dump();
    std::string src = shot["src"];
    std::string prefix = "data:image/png;base64,";
    // Searching backwards from position 0 can match only at the very start. The test has to stop
    // here on a mismatch, because substr below throws if src is shorter than the prefix.
    ASSERT_EQ(src.rfind(prefix, 0), 0u);
    std::string png = base64_decode(src.substr(prefix.size()));
    ASSERT_GT(png.size(), 24u);
    // Plain char may be signed, so a byte such as 0xE0 would widen to 0xFFFFFFE0 and spoil the
    // number put together below.
    auto byte = [&](size_t k) { return unsigned(static_cast<unsigned char>(png[k])); };
    // A PNG begins with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type. The width follows in bytes 16 to 19, highest byte first.
    double width = double(byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19));
    // The tolerance leaves room for rounding to whole pixels.
    EXPECT_NEAR(width, shot["w"].get<double>() * c.per_point, 1.5) << c.dpi.dump();
  }
}

}  // namespace
}  // namespace oz::test

namespace oz::test {
namespace {

// Has an open letter whose file on disk is the same document, so a test can pass the path and
// still compare with what is open.
class ShareCheckTest : public EditCalls {
 protected:
  void SetUp() override {
    // The 9pt line distance puts the greeting and the closing close above and below the IBAN,
    // where a black-out that reaches too far would take them along.
    fs::path letter = pdflatex_pdf({"\\noindent\\baselineskip=9pt Dear Mr Quenby,\\\\\n"
                                    "IBAN GB82 WEST 1234 5698 7654 32 here\\\\\n"
                                    "Kind regards"});
    // Both the "_edited" ending and the capital extension are there on purpose: the redacted copy
    // is expected as "Letter_redacted.pdf".
    file = dir.path() / "Letter_edited.PDF";
    Record opened = open(bytes_of(letter), file.filename().string());
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }
  fs::path file;
};

TEST_F(ShareCheckTest, SureNumbersAreFoundAndBlackedOutInACopy) {
  Record items = call("share_check", Record::array({file.string()}))["items"];
  ASSERT_EQ(items.size(), 1u) << items.dump();
  EXPECT_EQ(items[0]["kind"], "iban");
  EXPECT_TRUE(items[0]["shown"].is_array()) << "the open document is that file, unchanged";
  // Neither path exists on disk, and neither may yield a number.
  for (const char* unread : {"missing.pdf", "letter.docx"})
    EXPECT_TRUE(call("share_check", Record::array({(dir.path() / unread).string()}))["items"].empty()) << unread;

  EXPECT_EQ(call("share_redacted_copy", Record::array({file.string(), Record::array()}))["error"],
            "Tick at least one number to black out.");
  EXPECT_EQ(call("share_redacted_copy", Record::array({(dir.path() / "missing.pdf").string(), items}))["error"],
            "missing.pdf couldn't be opened to make a copy without the numbers.");
  // The items go back just as share_check gave them, the way a user would tick the whole list.
  Record done = call("share_redacted_copy", Record::array({file.string(), items}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  fs::path copy = done["saved"].get<std::string>();
  EXPECT_EQ(copy.filename(), "Letter_redacted.pdf");
  std::string text = checker_output({"pdftotext", "-layout", copy.string(), "-"});
  EXPECT_EQ(text.find("WEST"), std::string::npos) << text;
  // "IBAN" and "here" stand on the number's own line, the other two on the lines around it.
  // Together they show that only the number was taken out.
  for (const char* kept : {"Dear Mr Quenby,", "IBAN", "here", "Kind regards"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
  EXPECT_NE(checker_output({"pdftotext", file.string(), "-"}).find("GB82 WEST"), std::string::npos)
      << "the shared file itself keeps the number";
}

class RedactedFormCopy : public EditCalls {
 protected:
  void SetUp() override { fresh_forms_store(); }
};

TEST_F(RedactedFormCopy, ANumberTypedInABoxLeavesWithNothingHiddenBehind) {
  // A filled box, an attached file and a script: none may reach the copy.
  fs::path form = pdflatex_pdf({"\\begin{Form}[NeedAppearances=false]\n"
                                "\\noindent\\TextField[name=account,width=8cm]{Account:}\n\\end{Form}\n"
                                "\\immediate\\pdfobj stream {secret words}\n"
                                "\\pdfnames{/EmbeddedFiles << /Names [(a.txt) << /Type /Filespec /F (a.txt)"
                                " /EF << /F \\the\\pdflastobj\\space 0 R >> >>] >>"
                                " /JavaScript << /Names [(js) << /S /JavaScript /JS (app.alert(1)) >>] >>}"},
                               "\\usepackage{hyperref}\n");
  ASSERT_FALSE(open(bytes_of(form), "Account.pdf").contains("error"));
  // With a fresh store there is no detail to propose, but the plan still lists the box, so the
  // number can be put into its item by hand.
  Record items = call("fill_plan", Record::array({false}))["items"];
  ASSERT_EQ(items.size(), 1u) << items.dump();
  items[0]["value"] = "GB82 WEST 1234 5698 7654 32";
  ASSERT_FALSE(call("fill_apply", Record::array({items})).contains("error"));
  fs::path filled = save_copy("Account_edited.pdf");
  // Without this check the later search for "secret words" could pass simply because the fixture
  // never held them.
  ASSERT_NE(checker_output({"qpdf", "--qdf", "--object-streams=disable", filled.string(), "-"}).find("secret words"),
            std::string::npos) << "the fixture carries its attached file";

  // Checks the saved file, where the number is the answer in a form box and not text typeset on
  // the page.
  Record found = call("share_check", Record::array({filled.string()}))["items"];
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["kind"], "iban");
  Record done = call("share_redacted_copy", Record::array({filled.string(), found}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  fs::path copy = done["saved"].get<std::string>();
  EXPECT_EQ(copy.filename(), "Account_redacted.pdf");
  // Looks at the uncompressed objects, so content that no page shows is covered too.
  std::string qdf = checker_output({"qpdf", "--qdf", "--object-streams=disable", copy.string(), "-"});
  for (const char* gone : {"WEST", "/AcroForm", "/EmbeddedFile", "secret words", "/JavaScript", "app.alert"})
    EXPECT_EQ(qdf.find(gone), std::string::npos) << gone;
  // Page text can be stored as font codes that a raw search misses, so the text is also extracted.
  // The printed label must outlive the form it belonged to.
  std::string text = checker_output({"pdftotext", copy.string(), "-"});
  EXPECT_EQ(text.find("WEST"), std::string::npos) << text;
  EXPECT_NE(text.find("Account:"), std::string::npos) << text;
}

}  // namespace
}  // namespace oz::test

namespace oz::test {
namespace {

// Whether qpdf reads the file with this password ("" for none).
bool qpdf_reads(const fs::path& file, const std::string& password) {
  // The password goes into the shell command without quotes, so pass simple words only. An empty
  // one leaves the option out, and qpdf then tries the file as a reader without a password would.
  std::string command = "qpdf --check" + (password.empty() ? std::string() : " --password=" + password) + " '" +
                        file.string() + "' >/dev/null 2>&1";
  // Even warnings give qpdf a non-zero status, so true means it read the file without complaint.
  return std::system(command.c_str()) == 0;
}

// Opens nothing by itself: each test brings its own signed, locked or restricted file.
class LockedShareTest : public EditCalls {};

TEST_F(LockedShareTest, ASignedDocumentIsWarnedAboutFirst) {
  ASSERT_FALSE(open(signed_pdf(), "Signed.pdf").contains("error"));
  Record asked = call("final_copy");
  // Compares the whole answer, so a "saved" path next to the question would fail the test.
  EXPECT_EQ(asked, (Record{{"needs_confirm", true},
                           {"message", "This document is digitally signed. A final copy keeps the look but its digital signature "
                                       "won't check out any more."}}));
  EXPECT_FALSE(fs::exists(dir.path() / "Signed_final.pdf"));
  // The argument true is the user's yes to the question, and the same call then goes through.
  Record made = call("final_copy", Record::array({true}));
  EXPECT_EQ(made["status"], "Final copy saved as Signed_final.pdf - nothing in it can be edited or removed.") << made.dump();
  EXPECT_TRUE(qpdf_reads(dir.path() / "Signed_final.pdf", ""));
}

TEST_F(LockedShareTest, AProtectedDocumentsFinalCopyKeepsItsPasswordAndTheUnlockedCopyHasNone) {
  // Opening only reports that a password is needed. The copies can be made once unlock has been
  // given the right one.
  ASSERT_TRUE(open(protected_pdf("sesame-1"), "Locked.pdf").contains("needs_password"));
  ASSERT_FALSE(call("unlock", Record::array({"sesame-1"})).contains("error"));

  fs::path final_copy = call("final_copy")["saved"].get<std::string>();
  EXPECT_TRUE(qpdf_reads(final_copy, "sesame-1"));
  EXPECT_FALSE(qpdf_reads(final_copy, ""));
  // Shows that the final copy is locked anew with the reader's password: the source's owner
  // password no longer opens it.
  EXPECT_FALSE(qpdf_reads(final_copy, "owner-pw")) << "the file's old owner password is not carried over";

  Record unlocked = call("unprotect_copy");
  EXPECT_EQ(unlocked["status"], "Saved Locked_unlocked.pdf without a password.") << unlocked.dump();
  fs::path copy = unlocked["saved"].get<std::string>();
  EXPECT_TRUE(qpdf_reads(copy, ""));
  EXPECT_NE(checker_output({"qpdf", "--show-encryption", copy.string()}).find("File is not encrypted"), std::string::npos);
  // The unlocked copy must still hold its page text, not just open.
  EXPECT_NE(checker_output({"pdftotext", copy.string(), "-"}).find("Page 1"), std::string::npos);
}

// The report lists the method and the permissions, and also depends on which password opened the
// file. Comparing whole reports for one password therefore compares all that qpdf shows.
std::string shown_encryption(const fs::path& file, const std::string& password) {
  return checker_output({"qpdf", "--show-encryption", "--password=" + password, file.string()});
}

// The blacked-out copy goes to someone else: it keeps the file's own protection exactly, an
// owner's restrictions as much as a password.
TEST_F(LockedShareTest, TheBlackedOutCopyKeepsTheFilesOwnProtection) {
  // An empty user password means that anybody can open the file but the owner's limits apply. The
  // entries in "how" follow qpdf's order, key length first. 256 and 128 bits are both tried with
  // and without a user password.
  struct Case {
    const char* user;
    std::vector<std::string> how;
  } cases[] = {
      {"", {"256", "--modify=none"}},
      {"", {"128", "--use-aes=y", "--modify=none", "--extract=n"}},
      {"sesame-1", {"256", "--print=none"}},
      {"sesame-1", {"128", "--use-aes=y"}},
  };
  fs::path plain = dir.path() / "plain.pdf";
  write_bytes(plain, plain_pdf(1));
  // Written by hand instead of scanned: any rectangle on the page will do, since these checks look
  // at the protection and not at the text.
  Record items = Record::array({{{"page", 0}, {"rect", Record::array({10, 10, 60, 30})}, {"text", "x"}}});
  int n = 0;
  for (const Case& c : cases) {
    // Reads two entries of "how", so a new case needs at least the key length and one option.
    SCOPED_TRACE(std::string(c.user) + " " + c.how[0] + " " + c.how[1]);
    fs::path file = dir.path() / ("Restricted" + std::to_string(++n) + ".pdf");
    // qpdf expects the user password, the owner password, the key length and the options in this
    // order, closed by "--" before the file names.
    std::vector<std::string> encrypt{"qpdf", "--encrypt", c.user, "boss-only"};
    encrypt.insert(encrypt.end(), c.how.begin(), c.how.end());
    encrypt.insert(encrypt.end(), {"--", plain.string(), file.string()});
    checker_output(encrypt);
    ASSERT_FALSE(call("open_file", Record::array({file.string()})).contains("error"));
    // Files with a user password must be unlocked before the copy is asked for, because
    // share_redacted_copy is given no password.
    if (*c.user) {
      Record unlocked = call("unlock", Record::array({c.user}));
      ASSERT_FALSE(unlocked.contains("error")) << unlocked.dump();
    }
    Record done = call("share_redacted_copy", Record::array({file.string(), items}));
    ASSERT_FALSE(done.contains("error")) << done.dump();
    fs::path copy = done["saved"].get<std::string>();
    // Both passwords are tried, since a copy could keep the reader's password and its limits and
    // still lose the owner's.
    for (const std::string& password : {std::string("boss-only"), std::string(c.user)})
      EXPECT_EQ(shown_encryption(copy, password), shown_encryption(file, password)) << password;
    EXPECT_TRUE(qpdf_reads(copy, c.user));
  }
}

TEST_F(LockedShareTest, TheFinalCopyOfAFileRestrictedByItsOwnerKeepsTheRestrictions) {
  // Without a user password the file opens at once, so no unlock step is needed before the final
  // copy.
  fs::path plain = dir.path() / "plain.pdf", file = dir.path() / "Restricted.pdf";
  write_bytes(plain, plain_pdf(1));
  checker_output({"qpdf", "--encrypt", "", "boss-only", "256", "--print=none", "--modify=none", "--", plain.string(),
                  file.string()});
  ASSERT_FALSE(call("open_file", Record::array({file.string()})).contains("error"));
  Record made = call("final_copy");
  ASSERT_FALSE(made.contains("error")) << made.dump();
  fs::path copy = made["saved"].get<std::string>();
  for (const char* password : {"boss-only", ""})
    EXPECT_EQ(shown_encryption(copy, password), shown_encryption(file, password)) << password;
}

TEST_F(LockedShareTest, TheBlackedOutCopyOfASignedFileSaysItIsNotSigned) {
  fs::path file = dir.path() / "Signed.pdf";
  write_bytes(file, signed_pdf());
  Record items = Record::array({{{"page", 0}, {"rect", Record::array({10, 10, 60, 30})}, {"text", "x"}}});
  // The signed file was never opened: the call works from the path alone.
  Record done = call("share_redacted_copy", Record::array({file.string(), items}));
  EXPECT_EQ(done["status"], "Saved Signed_redacted.pdf with 1 number blacked out for good. Your document still has them. "
                            "The copy isn't digitally signed - blacking out changes what was signed.")
      << done.dump();
  // An unsigned file now lies under the same path. The sentence about signing must go, so it has
  // to come from what the file holds at that moment. The first copy is still there, hence the
  // "(2)".
  write_bytes(file, plain_pdf(1));
  done = call("share_redacted_copy", Record::array({file.string(), items}));
  EXPECT_EQ(done["status"], "Saved Signed_redacted (2).pdf with 1 number blacked out for good. Your document still has them.");
}

}  // namespace
}  // namespace oz::test
