// Starting with arguments, and what the editor refuses: each refusal says so and leaves the
// document as it was.
#include "tests/desktop_editor/editor_pdfs.h"
#include "tests/desktop_editor/editor_window.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// One way to start the editor. The files are real PDFs whatever their names, so the name alone
// decides the outcome.
struct StartCase {
  // Also the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* label;
  std::vector<std::string> args;  // file names in the test's folder
  bool opens;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StartCase; without it a failure would print the raw bytes.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.label; }


// EditorWindow already brings the test base class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second one.
class StartArguments : public EditorWindow, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartArguments, AnArgumentEndingInPdfOpensElseTheOpenDialogComesLater) {
  const StartCase& c = GetParam();
  std::vector<std::string> args;
  for (const auto& name : c.args) args.push_back(copy_in(pdftex_pages(), name).string());
  start(args);
  // Nothing is asked at once: the dialog waits for the window's event loop.
  EXPECT_EQ(ui->open_dialogs, 0);
  if (c.opens) {
    EXPECT_EQ(title(), "PDF Editor - " + c.args[0]);
    EXPECT_EQ(status(), "Opened " + c.args[0] + " - 3 page(s)");
    EXPECT_EQ(count_label(), "/ 3");
    EXPECT_EQ(page_box(), "1");
    // Collects the scripts of the timers and idle callbacks still pending, since the first element
    // of "after info id" is the script. A 0 means that pe::open is not among them, so no open
    // dialog will follow the opened file.
    EXPECT_EQ(tcl("set pending {}; foreach id [after info] {lappend pending [lindex [after info $id] 0]}; "
                  "expr {{pe::open} in $pending}"),
              "0");
  } else {
    // The dialog count was 0 just after start and reaches 1 only once events are pumped, which
    // shows that the request was put off and not lost.
    ASSERT_TRUE(pump_until([&] { return ui->open_dialogs == 1; }));
    EXPECT_EQ(title(), "PDF Editor");
    EXPECT_EQ(count_label(), "/ 0");
    EXPECT_EQ(editor().model(), nullptr);
  }
}

// "a.PDF" checks that case doesn't matter, and "a.pdf.txt" that the ending has to be last and not
// just somewhere in the name.
INSTANTIATE_TEST_SUITE_P(Cases, StartArguments,
                         ::testing::Values(StartCase{"capital_pdf", {"a.PDF"}, true},
                                           StartCase{"pdf_then_txt", {"a.pdf.txt"}, false},
                                           StartCase{"no_extension", {"notes"}, false},
                                           StartCase{"none", {}, false}),
                         [](const auto& info) { return std::string(info.param.label); });

using Refusals = EditorWindow;

// Runs all the refusals against one open document, so a change that any of them made would still
// show in the checks at the end.
TEST_F(Refusals, BadInputSaysWhyAndTheDocumentStaysAsItWas) {
  fs::path three = copy_in(pdftex_pages(), "three.pdf");
  fs::path not_pdf = write_in("letter.pdf", "Dear reader,\nthis is plain text.\n");
  fs::path locked = protected_copy(pdftex_pages(), dir / "locked.pdf");
  start({three.string()});
  const std::string opened_title = title();

  // Not a PDF, a wrong password, no password at all.
  ui->files = {not_pdf, locked, locked};
  // Two answers serve three attempts, because letter.pdf fails before a password is asked for. The
  // first locked.pdf gets "wrong" and the second a cancelled prompt, and both end in the same
  // message.
  ui->passwords = {"wrong", std::nullopt};
  for (int k = 0; k < 3; ++k) menu(".mb.file", "Open…");
  std::vector<Box> shown = boxes();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].title, "PDF Editor");
  // rfind with position 0 can match only at the start, so this is a test for the prefix.
  EXPECT_EQ(shown[0].message.rfind("Could not open:\n", 0), 0u) << shown[0];
  EXPECT_GT(shown[0].message.size(), std::string("Could not open:\n").size()) << "the error's own text follows";
  EXPECT_EQ(shown[1], (Box{"PDF Editor", "Wrong or missing password."}));
  EXPECT_EQ(shown[2], (Box{"PDF Editor", "Wrong or missing password."}));
  EXPECT_EQ(ui->prompts, (std::vector<std::string>{"This PDF is protected. Password:", "This PDF is protected. Password:"}));
  EXPECT_EQ(title(), opened_title);
  EXPECT_EQ(model().path(), three);

  // Typed pages outside the document or not a number.
  call({"focus", "-force", ".bar.page"});
  // With three pages, 4 and 0 are the nearest numbers outside the range. The empty text has a
  // message of its own, which *typed picks out, as its first character is the terminator.
  for (const char* typed : {"4", "0", "two", "-1", ""}) {
    call({"set", "pe_ui::page_text", typed});
    tcl("event generate .bar.page <Return>");
    EXPECT_EQ(status(), *typed ? std::string("There is no page ") + typed + " - pages go from 1 to 3."
                               : "Type a page number: pages go from 1 to 3.");
    // The box has to go back to the current page and not keep the refused text.
    EXPECT_EQ(page_box(), "1") << typed;
    EXPECT_EQ(editor().state().page_no, 0);
  }
  // A valid number does move the view, so the refusals above weren't due to a dead key binding.
  // The box counts from 1 and page_no from 0, hence 3 and 2.
  call({"set", "pe_ui::page_text", "3"});
  tcl("event generate .bar.page <Return>");
  EXPECT_EQ(editor().state().page_no, 2);

  // An empty search, an empty password for a protected copy.
  call({"set", "pe_ui::find_text", "  "});
  tcl(".bar.findnext invoke");
  EXPECT_EQ(status(), "Type the words to find first.");
  // An empty password is given here, unlike the cancelled prompt above, which is nullopt.
  ui->passwords = {""};
  menu(".mb.file", "Save with password…");
  EXPECT_EQ(status(), "No password was given - nothing was saved.");
  EXPECT_TRUE(ui->suggested.empty()) << "no save dialog";

  // A PDF to insert that isn't one; the Word copy without LibreOffice.
  ui->files = {not_pdf};
  menu(".mb.page", "Insert PDF after…");
  // The search for LibreOffice is replaced by one that finds nothing, so the result doesn't depend
  // on what the machine has installed.
  editor().find_office = [] { return std::optional<fs::path>(); };
  menu(".mb.file", "Edit text in Word (round-trip via LibreOffice)…");
  shown = boxes();
  // Three boxes from opening and two from here; the page number, search and password refusals used
  // only the status line.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[3].title, "PDF Editor");
  EXPECT_FALSE(shown[3].message.empty());
  EXPECT_EQ(shown[4], (Box{"PDF Editor", "LibreOffice is needed for this (sudo apt install libreoffice-nogui)."}));

  EXPECT_EQ(model().page_count(), 3);
  EXPECT_FALSE(model().dirty());
  EXPECT_FALSE(model().can_undo());
  EXPECT_EQ(count_label(), "/ 3");
}

// The test goes to the menu without starting on a file, so there is no saved PDF to make the copy
// from.
TEST_F(Refusals, TheWordCopyWantsASavedFileFirst) {
  menu(".mb.file", "Edit text in Word (round-trip via LibreOffice)…");
  EXPECT_EQ(boxes(), (std::vector<Box>{{"PDF Editor", "Save the PDF first."}}));
}

}  // namespace
}  // namespace oz::test
