// The text dialog itself: what it shows, how it confirms, what it refuses, and that closing
// it in any way changes nothing.
#include <regex>

#include "document/text/unicode_text.h"
#include "tests/desktop_editor/editor_pdfs.h"
#include "tests/desktop_editor/text_dialog_driver.h"
#include "tests/editing/producer_pdfs.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

using TextDialog = TextDialogWindow;

// Lines at 11 and 10.5 points (exact, in PDF points), and one that reads as Tcl.
fs::path sizes_page() {
  // bp is the PDF point, 1/72 inch, while TeX's pt is 1/72.27 inch: a font at 11pt would measure
  // about 10.96 in the PDF and spoil the exact sizes the tests expect.
  fs::path made = pdftex_page("text-dialog-sizes",
                              "\\font\\eleven=cmr10 at 11bp \\font\\tenhalf=cmr10 at 10.5bp\n"
                              "\\noindent{\\eleven Eleven points stand here.}\\par\\bigskip\n"
                              "\\noindent{\\tenhalf Ten and a half points stand here.}\\par\\bigskip\n"
                              "\\noindent [set ::pwned 1] stays a word.\n");
  EXPECT_FALSE(made.empty()) << "pdfTeX is missing";
  return made;
}

// Serves both forms of the dialog, as the button has the same name in each.
const char* const kCancel = ".textedit.cancel invoke";

TEST_F(TextDialog, OneLineShowsTheSpanAndTheFacesAndReturnWritesTheChosenOne) {
  open_copy(pdftex_pages(1));
  // A tool is chosen first so that the last check can tell whether the edit left it alone.
  call({"pe::tool", "whiteout"});
  // Entry 0 is the original face, so index 4 is Times Bold, after Helvetica, Helvetica Bold and
  // Times. The focus is forced because Tk sends key events to the window that has it.
  when_shown(
      ".textedit.text delete 0 end; .textedit.text insert 0 {A beacon hangs by the door.};"
      ".textedit.font current 4; focus -force .textedit.text; event generate .textedit.text <Return>");
  // The point is on one word, but the dialog is expected to offer the whole line it belongs to.
  editor().fix_word_at(point_of("hangs"));
  auto seen = shown();
  EXPECT_EQ(seen["class"], "TEntry");
  EXPECT_EQ(seen["text"], "A lantern hangs by the door.");
  EXPECT_EQ(seen["selected"], "1");
  EXPECT_EQ(seen["grab"], ".textedit") << "the dialog is modal";
  EXPECT_EQ(seen["hint"], "Original font detected: CMR10");
  EXPECT_EQ(seen["align"], "");
  std::string fonts = seen["fonts"];
  EXPECT_EQ(call({"lrange", fonts, "1", "end"}),
            "Helvetica {Helvetica Bold} Times {Times Bold} Courier {Courier Bold}");
  EXPECT_EQ(call({"lindex", fonts, "0"}).rfind("Original - ", 0), 0u) << fonts;
  EXPECT_EQ(seen["font"], call({"lindex", fonts, "0"}));

  EXPECT_EQ(status(), "Replaced using Times Bold. Ctrl+Z to undo.");
  EXPECT_TRUE(model().can_undo());
  std::string text = saved_text();
  EXPECT_NE(text.find("beacon hangs by the door"), std::string::npos) << text;
  EXPECT_EQ(text.find("lantern hangs"), std::string::npos) << text;
  // saved is set by saved_text() above, so this check can't be moved ahead of it.
  EXPECT_NE(output_of({"/usr/bin/pdffonts", saved.string()}).find("Times-Bold"), std::string::npos);
  EXPECT_EQ(editor().state().tool, "whiteout");
}

// Covers the multi-line form, where Return alone belongs to the text and Ctrl+Return confirms.
TEST_F(TextDialog, SeveralLinesTakeAnAlignmentAndCtrlReturnConfirmsWithoutANewLine) {
  open_copy(producer_pdf(Producer::pdftex_cm));
  when_shown(
      ".textedit.text delete 1.0 end; .textedit.text insert 1.0 {Centred words.};"
      ".textedit.align current 1; focus -force .textedit.text;"
      "event generate .textedit.text <Control-Return>");
  editor().rewrite_paragraph_at(point_of("stretch"));
  auto seen = shown();
  EXPECT_EQ(seen["class"], "Text");
  EXPECT_EQ(seen["hint"], "Original font detected: CMR10   |   Ctrl+Enter = OK");
  EXPECT_EQ(seen["align"], "Justify");
  // The answer has to be exactly what was inserted: the key that confirms must not leave a newline
  // of its own.
  EXPECT_EQ(tcl("lindex $pe_ui::text_answer 0"), "Centred words.");
  EXPECT_FALSE(dialog_open());

  // The line stands in the middle of the text column (centred on the page).
  saved_text();
  std::string html = output_of({"/usr/bin/pdftotext", "-bbox", saved.string(), "-"});
  std::smatch first, last;
  ASSERT_TRUE(std::regex_search(html, first, std::regex("xMin=\"([\\d.]+)\"[^>]*>Centred</word>"))) << html;
  ASSERT_TRUE(std::regex_search(html, last, std::regex("xMax=\"([\\d.]+)\"[^>]*>words.</word>"))) << html;
  // The left edge of the first word and the right edge of the last average to the middle of the
  // line, allowed to be 4 points off.
  EXPECT_NEAR((std::stod(first[1]) + std::stod(last[1])) / 2, 306, 4);
}

TEST_F(TextDialog, TheSizeShowsWithADecimalOnlyWhenItHasOne) {
  open_copy(sizes_page());
  for (auto [words, size] : {std::pair{"Eleven points", "11"}, std::pair{"Ten and a half", "10.5"}}) {
    // when_shown runs its script for one dialog only, so Cancel has to be queued again for each
    // size.
    when_shown(kCancel);
    editor().fix_word_at(point_of(words));
    EXPECT_EQ(shown()["size"], size) << words;
  }
  EXPECT_FALSE(model().can_undo());
}

TEST_F(TextDialog, ASizeThatIsNoNumberIsRefusedAndTheDialogStays) {
  open_copy(sizes_page());
  // Tries four bad sizes in one dialog, the last one empty, and notes after each OK whether the
  // window still exists. Each OK waits on a warning, which the driver's watcher closes.
  when_shown(
      "foreach typed {abc nan 12,5 {}} {"
      "  .textedit.size set $typed; .textedit.ok invoke; lappend ::still_open [winfo exists .textedit] };"
      ".textedit.size set 010; .textedit.ok invoke");
  editor().fix_word_at(point_of("Eleven points"));
  EXPECT_EQ(tcl("set ::still_open"), "1 1 1 1");
  EXPECT_EQ(warnings(), std::vector<Box>(4, Box{"Size", "Enter a number for the size."}));
  // A leading zero is still a decimal size.
  EXPECT_EQ(tcl("lindex $pe_ui::text_answer 1"), "10.0");
  EXPECT_TRUE(model().can_undo());
}

TEST_F(TextDialog, CancelEscapeOrClosingTheWindowChangeNothing) {
  open_copy(producer_pdf(Producer::pdftex_cm));
  call({"pe::tool", "block"});
  // Read after the tool is chosen, so a message from that choice is already part of what has to
  // stay.
  const std::string before = status();
  const char* ways[] = {kCancel, "focus -force .textedit.text; event generate .textedit.text <Escape>",
                        "uplevel #0 [wm protocol .textedit WM_DELETE_WINDOW]"};
  for (const char* way : ways) {
    // Three ways to close by two forms of the dialog make six runs.
    for (bool paragraph : {false, true}) {
      // The text is changed before closing, so there is an edit to throw away; without it an
      // accidental OK might go unnoticed.
      when_shown(std::string(".textedit.text insert end { changed};") + way);
      if (paragraph)
        editor().rewrite_paragraph_at(point_of("stretch"));
      else
        editor().fix_word_at(point_of("quick"));
      EXPECT_FALSE(dialog_open()) << way;
      EXPECT_FALSE(model().can_undo()) << way;
      EXPECT_FALSE(model().dirty()) << way;
      EXPECT_EQ(status(), before) << way;
    }
  }
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(editor().state().tool, "block") << "Escape in the dialog leaves the window's tool alone";
}

TEST_F(TextDialog, EmptyPaperOnlySetsTheStatus) {
  open_copy(write_in("blank.pdf", blank_pdf(0)));
  // Not expected to run. If a dialog did open by mistake, this would close it, and the test would
  // fail on shown() instead of waiting for good.
  when_shown(kCancel);
  editor().fix_word_at({300, 400});
  EXPECT_EQ(status(), "No text under the cursor - use 'Text box' to add new text.");
  editor().rewrite_paragraph_at({300, 400});
  EXPECT_EQ(status(), "No paragraph under the cursor.");
  EXPECT_TRUE(shown().empty()) << "no dialog showed";
  EXPECT_TRUE(boxes().empty());
  EXPECT_FALSE(model().can_undo());
}

// The line on the page is a valid Tcl command in brackets. Evaluated anywhere on its way into the
// dialog, it would create ::pwned and show as 1.
TEST_F(TextDialog, TextFromThePageStaysTextInTheDialog) {
  open_copy(sizes_page());
  when_shown(kCancel);
  editor().fix_word_at(point_of("stays a word"));
  EXPECT_EQ(shown()["text"], "[set ::pwned 1] stays a word.");
  EXPECT_EQ(tcl("info exists ::pwned"), "0");
}

TEST_F(TextDialog, ADialogThatCannotBeBuiltSaysWhyAndChangesNothing) {
  open_copy(pdftex_pages(1));
  // Puts a failing procedure in place of the spinbox command. Its message is longer than the 1,500
  // characters kept, and é takes two bytes in UTF-8, so a cut made by bytes would give a different
  // count.
  tcl("rename ttk::spinbox pe_test_spinbox; proc ttk::spinbox args {error \"no spinbox: [string repeat é 2000]\"}");
  editor().fix_word_at(point_of("hangs"));
  // Renaming to an empty name deletes the failing procedure, which frees the name for the real
  // command. It is done before the checks, as a failed ASSERT would skip it.
  tcl("rename ttk::spinbox {}; rename pe_test_spinbox ttk::spinbox");
  std::vector<Box> shown_boxes = boxes();
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].title, "Edit text");
  const std::string head = "Could not open the editor dialog:\n\n";
  const std::string& message = shown_boxes[0].message;
  EXPECT_EQ(message.rfind(head, 0), 0u) << message.substr(0, 200);
  // The last 1,500 characters of Tcl's details: the end of the message and where it arose.
  std::u32string details = utf8_to_u32(message.substr(head.size()));
  EXPECT_EQ(details.size(), 1500u);
  // The end of the long message followed by a newline shows that the cut took the front and kept
  // the trace after it, which names the procedure that failed.
  EXPECT_NE(message.find("éé\n"), std::string::npos);
  EXPECT_NE(message.find("build_text_dialog"), std::string::npos);
  EXPECT_FALSE(dialog_open());
  EXPECT_FALSE(model().can_undo());
}

}  // namespace
}  // namespace oz::test
