// The click tools that add text (note, text box) and the right button's menu over an
// annotation and over bare paper, on real canvas events; the saved file read by qpdf.
#include "tests/desktop_editor/canvas_tools.h"
#include "tests/desktop_editor/editor_pdfs.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// Records the question's title and text, then answers it with OK and the text given.
std::string replace_and_ok(const std::string& text) {
  return "apply {{text} {\n"
         "  lappend pe_test::seen [wm title .question] [.question.text get 1.0 end-1c]\n"
         "  .question.text delete 1.0 end\n"
         "  .question.text insert end $text\n"
         "  .question.buttons.ok invoke\n"
         "}} {" + text + "}";
}

class ContextMenu : public CanvasTools {
 protected:
  void SetUp() override {
    CanvasTools::SetUp();
    open(copy_in(pdftex_pages(1), "page.pdf"));
  }
  // The menu's entries after a right click ("-" for the separator).
  std::vector<std::string> menu_at(double x, double y) {
    right_click(x, y);
    std::vector<std::string> labels;
    int last = std::stoi(tcl(".canvasmenu index end"));
    for (int i = 0; i <= last; ++i) {
      std::string k = std::to_string(i);
      labels.push_back(tcl(".canvasmenu type " + k) == "separator" ? "-" : tcl(".canvasmenu entrycget " + k + " -label"));
    }
    return labels;
  }
  // Takes the posted menu down, as a click on an entry does, and runs that entry.
  void pick(const std::string& label) {
    tcl("tk::MenuUnpost .canvasmenu");
    call({"apply",
          "{label} {for {set i 0} {$i <= [.canvasmenu index end]} {incr i} {"
          "if {[.canvasmenu type $i] ne {separator} && [.canvasmenu entrycget $i -label] eq $label} {"
          "return [.canvasmenu invoke $i]}}; error \"no $label\"}",
          label});
  }
};

TEST_F(ContextMenu, NotesAndTextBoxesAreAddedEditedDeletedAndUndone) {
  const std::string odd = "[set ::pwned 1] remember";
  choose("note");
  when_shown(".question", replace_and_ok(odd));
  press(200, 200);
  EXPECT_EQ(undo_steps(), 1u);

  using Labels = std::vector<std::string>;
  EXPECT_EQ(menu_at(205, 205), (Labels{"Delete note", "Edit text…", "-", "Undo"}));
  when_shown(".question", replace_and_ok("changed"));
  pick("Edit text…");
  EXPECT_EQ(undo_steps(), 2u);

  call({"pe::font", "Courier"});
  call({"pe::size", "14"});
  choose("text");
  when_shown(".question", replace_and_ok("Boxed words"));
  press(100, 400);
  EXPECT_EQ(menu_at(500, 650), (Labels{"Paste text here…", "Fix word here…", "-", "Undo"}));
  when_shown(".question", replace_and_ok("Pasted"));
  pick("Paste text here…");
  EXPECT_EQ(undo_steps(), 4u);
  EXPECT_EQ(seen(), (Labels{"Sticky note", "", "Edit text", odd, "Text", "", "Text", ""}));
  EXPECT_EQ(tcl("info exists ::pwned"), "0");

  // A text box's menu edits it too; deleting the note and undoing it brings it back.
  EXPECT_EQ(menu_at(104, 404), (Labels{"Delete text box", "Edit text…", "-", "Undo"}));
  tcl("tk::MenuUnpost .canvasmenu");
  menu_at(205, 205);
  pick("Delete note");
  EXPECT_TRUE(annotations_of(save_as("deleted.pdf"), "/Text").empty());
  menu_at(205, 205);
  pick("Undo");
  EXPECT_EQ(undo_steps(), 4u);
  EXPECT_TRUE(boxes().empty());

  auto saved = save_as("annotated.pdf");
  auto notes = annotations_of(saved, "/Text");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["/Contents"], "u:changed");
  ASSERT_EQ(notes[0]["/C"].size(), 3u);
  EXPECT_NEAR(notes[0]["/C"][0].get<double>(), 245 / 255.0, 0.01);
  EXPECT_NEAR(notes[0]["/C"][1].get<double>(), 196 / 255.0, 0.01);
  EXPECT_NEAR(notes[0]["/C"][2].get<double>(), 0, 0.01);
  auto boxes_added = annotations_of(saved, "/FreeText");
  ASSERT_EQ(boxes_added.size(), 2u);
  std::vector<std::string> texts;
  for (const auto& b : boxes_added) {
    texts.push_back(b["/Contents"]);
    std::string da = b["/DA"];
    EXPECT_NE(da.find("Cour"), std::string::npos) << da;
    EXPECT_NE(da.find("14 Tf"), std::string::npos) << da;
    EXPECT_NE(da.find("1 0 0 rg"), std::string::npos) << da;
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (Labels{"u:Boxed words", "u:Pasted"}));
}

// Letters Helvetica lacks are drawn from an installed face that has them, not as "?";
// letters no face here has are refused by name.
TEST_F(ContextMenu, ATextBoxDrawsLettersItsFontLacksOrNamesThem) {
  choose("text");
  when_shown(".question", replace_and_ok("Tick \u2713"));
  press(100, 400);
  when_shown(".question", replace_and_ok("Odd \uf8ff"));
  press(100, 600);
  EXPECT_EQ(undo_steps(), 1u);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].message, "No font on this PC can write some of these letters: \xEF\xA3\xBF.");
  fs::path saved = save_as("ticked.pdf");
  std::string drawn = output_of({"/usr/bin/mutool", "draw", "-q", "-F", "txt", "-o", "-", saved.string()});
  EXPECT_NE(drawn.find("Tick \xE2\x9C\x93"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("Tick ?"), std::string::npos) << drawn;
}

TEST_F(ContextMenu, CancelledTextAddsNothing) {
  for (const char* tool : {"note", "text"}) {
    choose(tool);
    when_shown(".question", ".question.buttons.cancel invoke");
    press(200, 200);
  }
  choose("note");
  when_shown(".question", replace_and_ok(""));
  press(200, 200);
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_EQ(menu_at(205, 205), (std::vector<std::string>{"Paste text here…", "Fix word here…", "-", "Undo"}));
}

}  // namespace
}  // namespace oz::test
