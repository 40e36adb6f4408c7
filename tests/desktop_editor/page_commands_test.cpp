// The Page menu's commands on the page shown, as a table, and undo and redo after them.
#include "tests/desktop_editor/editor_pdfs.h"
#include "tests/desktop_editor/editor_window.h"
#include "tests/editing/producer_pdfs.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// One row of the table: the document and page to start from, the command, and the state expected
// after it. An empty box text means that the message boxes are not checked.
struct PageCase {
  const char* label;
  int pages;                         // of the document opened
  int shown;                         // page shown before, from 0
  const char* entry;                 // the Page menu's label
  std::vector<std::string> answers;  // message boxes' buttons
  int pages_after;
  int shown_after;
  int undo_steps;  // added by the command
  const char* box;  // the error box's text, if one
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.label; }


class PageCommands : public EditorWindow, public ::testing::WithParamInterface<PageCase> {};

// Each row opens its document, fills the dialog queues, goes to the page, queues the box answers
// and only then invokes the command. The model, the toolbar and the page list are then checked
// separately, since each could lag behind the others.
TEST_P(PageCommands, ActOnThePageShown) {
  const PageCase& c = GetParam();
  // A one-page document is a blank A4 page, 595 by 842 points; longer ones come from pdfTeX.
  fs::path file = c.pages == 1 ? write_in("one.pdf", blank_pdf(0, 595, 842)) : copy_in(pdftex_pages(c.pages), "doc.pdf");
  start({file.string()});
  fs::path other = producer_pdf(Producer::ghostscript);
  ASSERT_FALSE(other.empty());
  std::string entry = c.entry;
  // Only commands that open a file dialog get a path. With an empty queue the dialog would count
  // as closed and the command would have no file to work on.
  if (entry.starts_with("Insert PDF")) ui->files = {other};
  if (entry.starts_with("Extract")) ui->files = {dir / "out.pdf"};
  editor().go_to(c.shown);
  answer(c.answers);
  menu(".mb.page", c.entry);

  EXPECT_EQ(model().page_count(), c.pages_after);
  EXPECT_EQ(editor().state().page_no, c.shown_after);
  EXPECT_EQ(int(model().undo_stack().size()), c.undo_steps);
  // The label and the page box count from 1, the state from 0: shown_after 1 in a document of 3
  // pages reads "2" and "/ 3".
  EXPECT_EQ(count_label(), "/ " + std::to_string(c.pages_after));
  EXPECT_EQ(page_box(), std::to_string(c.shown_after + 1));
  // The page list was laid out again: one picture slot per page, the shown one marked.
  EXPECT_EQ(tcl("llength [.list find withtag thumb]"), std::to_string(c.pages_after));
  // The list's frames are tagged f0, f1 and so on, from 0 like the state; the wider outline marks
  // the page shown.
  EXPECT_EQ(tcl(".list itemcget f" + std::to_string(c.shown_after) + " -width"), "3.0");
  std::vector<Box> shown = boxes();
  if (*c.box) {
    ASSERT_FALSE(shown.empty());
    // The last box, because a confirmation question may have come before the error.
    EXPECT_EQ(shown.back(), (Box{"PDF Editor", c.box}));
  }
}

// Moving a page keeps it in view, so the shown page changes with it; at either end the move does
// nothing and adds no step. Inserting leaves the view where it was. Deleting the last of three
// pages leaves index 2 without a page, so the view falls back to 1. Extracting writes another file
// and adds no step here.
const PageCase kCases[] = {
    {"rotate_right", 3, 1, "Rotate right", {}, 3, 1, 1, ""},
    {"rotate_left", 3, 0, "Rotate left", {}, 3, 0, 1, ""},
    {"first_page_up", 3, 0, "Move up", {}, 3, 0, 0, ""},
    {"last_page_down", 3, 2, "Move down", {}, 3, 2, 0, ""},
    {"move_down_follows", 3, 0, "Move down", {}, 3, 1, 1, ""},
    {"move_up_follows", 3, 2, "Move up", {}, 3, 1, 1, ""},
    {"duplicate", 3, 1, "Duplicate", {}, 4, 1, 1, ""},
    {"delete_middle", 3, 1, "Delete", {"yes"}, 2, 1, 1, ""},
    {"delete_last_of_three", 3, 2, "Delete", {"yes"}, 2, 1, 1, ""},
    {"delete_answered_no", 3, 1, "Delete", {"no"}, 3, 1, 0, ""},
    {"delete_only_page", 1, 0, "Delete", {"yes"}, 1, 0, 0, "A PDF needs at least one page."},
    {"blank_after", 3, 0, "Insert blank page after", {}, 4, 0, 1, ""},
    {"insert_pdf_after", 3, 2, "Insert PDF after…", {}, 4, 2, 1, ""},
    {"extract_this_page", 3, 1, "Extract this page to a new PDF…", {}, 3, 1, 0, ""},
};

// The labels become test names, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, PageCommands, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

using PageResults = EditorWindow;

TEST_F(PageResults, PagesLandWhereTheCommandSays) {
  fs::path file = copy_in(pdftex_pages(3), "doc.pdf");
  start({file.string()});
  // Index 1 is the page headed "Page 2". Moving it up takes the view along, so the turn and the
  // extraction that follow act on the same page.
  editor().go_to(1);
  menu(".mb.page", "Move up");
  menu(".mb.page", "Rotate right");
  fs::path page = dir / "chosen.pdf";
  ui->files = {page};
  menu(".mb.page", "Extract this page to a new PDF…");
  // The suggested name uses the page's new position, while the text inside still says "Page 2".
  EXPECT_EQ(ui->suggested, std::vector<std::string>{"page1.pdf"});
  EXPECT_EQ(status(), "Saved " + page.string());
  EXPECT_EQ(pdf_pages(page), 1);
  EXPECT_NE(output_of({"/usr/bin/pdftotext", page.string(), "-"}).find("Page 2"), std::string::npos);
  // Answers the question whether to overwrite the original.
  answer({"yes"});
  menu(".mb.file", "Save");
  std::string text = output_of({"/usr/bin/pdftotext", file.string(), "-"});
  EXPECT_LT(text.find("Page 2"), text.find("Page 1"));
  EXPECT_NE(output_of({"/usr/bin/pdfinfo", "-f", "1", "-l", "1", file.string()}).find("rot:   90"), std::string::npos);
}

TEST_F(PageResults, UndoAfterAnInsertBringsTheShownPageBackIntoTheDocument) {
  fs::path file = copy_in(pdftex_pages(3), "doc.pdf");
  start({file.string()});
  editor().go_to(2);
  menu(".mb.page", "Insert blank page after");
  // The insert leaves page 3 in view, so a step forward is needed to stand on the new page 4. Undo
  // then removes the very page that is shown, and the view has to return to page 3.
  tcl(".bar.next invoke");
  ASSERT_EQ(page_box(), "4");
  menu(".mb.edit", "Undo");
  EXPECT_EQ(status(), "Undone");
  EXPECT_EQ(model().page_count(), 3);
  EXPECT_EQ(page_box(), "3");
  EXPECT_EQ(count_label(), "/ 3");
  EXPECT_EQ(tcl("llength [.list find withtag thumb]"), "3");
  // Tk delivers key events to the window with the focus, so the canvas takes it first.
  tcl("focus -force .c; event generate .c <Control-y>");
  EXPECT_EQ(status(), "Redone");
  EXPECT_EQ(model().page_count(), 4);
  tcl("focus -force .c; event generate .c <Control-z>");
  EXPECT_EQ(model().page_count(), 3);
}

}  // namespace
}  // namespace oz::test
