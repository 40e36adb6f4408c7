// Filling a pdfTeX hyperref form with the select tool: clicks on the real canvas, the
// questions answered in their own windows, the saved file read by qpdf.
#include "document/annots/form_fields.h"
#include "tests/desktop_editor/canvas_tools.h"
#include "tests/editing/producer_pdfs.h"
#include "tests/tools/tool_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

fs::path hyperref_form() {
  fs::path made = pdftex_page("editor-form",
                              "\\begin{Form}\n"
                              "\\noindent\\CheckBox[name=agree,width=1cm]{Agree:}\\par\\bigskip\n"
                              "\\noindent\\ChoiceMenu[combo,name=title,width=3cm]{Title:}{Mister=MR,Missus=MRS,"
                              "Doctor=DR}\\par\\bigskip\n"
                              "\\noindent\\TextField[name=surname,width=5cm]{Surname:}\\par\\bigskip\n"
                              "\\noindent\\TextField[name={[set ::pwned 1]},width=5cm]{Odd:}\\par\\bigskip\n"
                              "\\end{Form}\n",
                              "\\usepackage{hyperref}\n");
  EXPECT_FALSE(made.empty()) << "pdfTeX is missing";
  return made;
}

class FormFill : public CanvasTools {
 protected:
  void SetUp() override {
    CanvasTools::SetUp();
    open(copy_in(hyperref_form(), "form.pdf"));
  }
  // Clicks the middle of the named field with the select tool.
  void click_field(const std::string& name) {
    for (const FormField& f : page_fields(model().page(0).get()))
      if (f.name == name) {
        Rect r = model().rect_to_canvas(0, f.box, editor().state().zoom);
        return press((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
      }
    ADD_FAILURE() << "no field " << name;
  }
  // Field values by full name as qpdf reads the saved file.
  std::map<std::string, std::string> saved_values() {
    fs::path saved = save_as("filled.pdf");
    auto json = nlohmann::json::parse(
        output_of({"/usr/bin/qpdf", "--json=2", "--json-key=acroform", saved.string()}));
    std::map<std::string, std::string> values;
    for (const auto& f : json["acroform"]["fields"])
      values[f["fullname"]] = f["value"].is_string() ? f["value"].get<std::string>() : "";
    return values;
  }
};

TEST_F(FormFill, TheBoxTurnsOnAndTheComboAndTextTakeTheAnswers) {
  choose("select");
  click_field("agree");
  EXPECT_EQ(undo_steps(), 1u);

  when_shown(".choice",
             "lappend pe_test::seen [wm title .choice] [.choice.box cget -values] [.choice.box get]\n"
             ".choice.box set Missus\n"
             ".choice.ok invoke");
  click_field("title");
  // Ctrl+Return confirms without adding a line.
  when_shown(".question",
             "lappend pe_test::seen [wm title .question] [.question.hint cget -text]\n"
             ".question.text insert end Lee\n"
             "pe_test::keys_to .question.text {event generate .question.text <Control-Return>}");
  click_field("surname");
  EXPECT_EQ(seen(), (std::vector<std::string>{"title", "Mister Missus Doctor", "Mister", "surname", "Ctrl+Enter = OK"}));
  EXPECT_EQ(undo_steps(), 3u);
  EXPECT_TRUE(boxes().empty());

  std::map<std::string, std::string> values = saved_values();
  EXPECT_NE(values["agree"], "/Off");
  EXPECT_NE(values["agree"], "");
  EXPECT_EQ(values["title"], "u:Missus");
  EXPECT_EQ(values["surname"], "u:Lee");
}

TEST_F(FormFill, ClosedQuestionsChangeNothingAndAFieldsNameStaysText) {
  choose("select");
  when_shown(".choice", "eval [wm protocol .choice WM_DELETE_WINDOW]");
  click_field("title");
  when_shown(".question",
             "lappend pe_test::seen [wm title .question]\n"
             ".question.text insert end typed\n"
             "pe_test::keys_to .question.text {event generate .question.text <Escape>}");
  click_field("[set ::pwned 1]");
  EXPECT_EQ(seen(), std::vector<std::string>{"[set ::pwned 1]"});
  EXPECT_EQ(tcl("info exists ::pwned"), "0");
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_FALSE(model().dirty());
  // A click beside every field does nothing either.
  press(5, 5);
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_TRUE(boxes().empty());
}

}  // namespace
}  // namespace oz::test
