// Filling a pdfTeX hyperref form with the select tool: clicks on the real canvas, the
// questions answered in their own windows, the saved file read by qpdf.
#include "document/annots/edits/form_fields.h"
#include "document/mupdf/mu_pdf.h"
#include "tools/child_process.h"
#include "tests/desktop_editor/canvas_tools.h"
#include "tests/editing/producer_pdfs.h"
#include "tests/tools/tool_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// The last field's name is itself a Tcl command. If a script evaluated the name instead of passing
// it on as text, a variable ::pwned would exist afterwards, which a test below looks for. When
// pdfTeX is missing the failure is recorded and an empty path returned.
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
  // Opening the form here gives each test a fresh document with no undo steps, so the counts below
  // are absolute.
  void SetUp() override {
    CanvasTools::SetUp();
    open(copy_in(hyperref_form(), "form.pdf"));
  }
  // Clicks the middle of the named field with the select tool.
  void click_field(const std::string& name) {
    // Field boxes are in page coordinates, so the box is converted at the current zoom before its
    // centre is clicked. A name that is not found records a failure but does not end the test.
    for (const FormField& f : page_fields(model().page(0).get()))
      if (f.name == name) {
        Rect r = model().rect_to_canvas(0, f.box, editor().state().zoom);
        return press((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
      }
    ADD_FAILURE() << "no field " << name;
  }
  // Field values by full name as qpdf reads the saved file.
  std::map<std::string, std::string> saved_values() {
    // Saves first, so the values come from the file and not from the model. In qpdf's JSON a text
    // string carries the prefix "u:" and a PDF name starts with "/", hence "u:Lee" and "/Off". A
    // value that is not a string becomes empty.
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
  // The check box turns on with the click alone: one step, and no window to answer.
  EXPECT_EQ(undo_steps(), 1u);

  // Runs while the window is up. It notes what the window showed before changing it, and ends by
  // pressing OK so that the click can finish.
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
  // The combo offers the display names, not the short export values from the TeX source, and
  // starts on the first entry.
  EXPECT_EQ(seen(), (std::vector<std::string>{"title", "Mister Missus Doctor", "Mister", "surname", "Ctrl+Enter = OK"}));
  // One step for each of the three fields.
  EXPECT_EQ(undo_steps(), 3u);
  EXPECT_TRUE(boxes().empty());

  std::map<std::string, std::string> values = saved_values();
  // The name of the "on" state is the producer's choice, so the test only rules out "/Off". The
  // second check is needed because looking up an absent key in the map yields an empty string,
  // which would pass this one.
  EXPECT_NE(values["agree"], "/Off");
  EXPECT_NE(values["agree"], "");
  // The display text is what gets stored, not the export value "MRS".
  EXPECT_EQ(values["title"], "u:Missus");
  EXPECT_EQ(values["surname"], "u:Lee");
}

TEST_F(FormFill, ClosedQuestionsChangeNothingAndAFieldsNameStaysText) {
  choose("select");
  // Asks the window for its own close handler and runs it, which is what a click on the window's
  // close button does.
  when_shown(".choice", "eval [wm protocol .choice WM_DELETE_WINDOW]");
  click_field("title");
  // Text is typed before Escape, so the test also shows that an answer already begun is dropped.
  when_shown(".question",
             "lappend pe_test::seen [wm title .question]\n"
             ".question.text insert end typed\n"
             "pe_test::keys_to .question.text {event generate .question.text <Escape>}");
  click_field("[set ::pwned 1]");
  EXPECT_EQ(seen(), std::vector<std::string>{"[set ::pwned 1]"});
  // The name appeared unchanged as the window's title, and the command inside it did not run.
  EXPECT_EQ(tcl("info exists ::pwned"), "0");
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_FALSE(model().dirty());
  // A click beside every field does nothing either.
  press(5, 5);
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_TRUE(boxes().empty());
}

// A form whose default resources hold Helvetica only, as LibreOffice writes them, with a
// check box drawn in ZapfDingbats; the viewer draws its look again (NeedAppearances).
std::string helvetica_only_form() {
  // The field's /DA asks for the font ZaDb, which /DR does not list; that gap is what the test is
  // about. In ZapfDingbats the "8" under /CA is the mark ✘.
  std::string raw =
      "%PDF-1.7\n"
      "1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /NeedAppearances true"
      " /DR << /Font << /Helv 7 0 R >> >> >> >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [4 0 R] >> endobj\n"
      "4 0 obj << /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Rect [50 100 70 120] /P 3 0 R /F 4"
      " /DA (/ZaDb 0 Tf 0 g) /MK << /CA (8) >> /V /Off /AS /Off /AP << /N << /Yes 5 0 R /Off 6 0 R >> >> >>"
      " endobj\n"
      "5 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 19 >> stream\n0 g 2 2 16 16 re f\n"
      "endstream endobj\n"
      "6 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >> stream\n\nendstream endobj\n"
      "7 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  // The text above has no cross-reference table, so MuPDF has to rebuild it on opening. Writing
  // the document out again gives the editor a regular file.
  DocPtr doc = open_pdf_bytes(raw);
  return write_pdf_bytes(doc.get(), save_options("", ""));
}

using CheckMark = CanvasTools;

TEST_F(CheckMark, ATickedBoxReadsTickedInOtherViewers) {
  open(write_in("form.pdf", helvetica_only_form()));
  choose("select");
  // The form has a single field, so the first one is the check box.
  Rect r = model().rect_to_canvas(0, page_fields(model().page(0).get()).at(0).box, editor().state().zoom);
  press((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
  fs::path saved = save_as("ticked.pdf");
  // Both streams are needed: Poppler reports a font it cannot find on stderr, while the mark
  // itself has to turn up in the extracted text.
  ProgramResult shown = run_program({"/usr/bin/pdftotext", saved.string(), "-"});
  EXPECT_EQ(shown.err.find("Unknown font tag"), std::string::npos) << shown.err;
  EXPECT_NE(shown.out.find("\xE2\x9C\x98"), std::string::npos) << shown.out;  // ✘, the box's mark
}

}  // namespace
}  // namespace oz::test
