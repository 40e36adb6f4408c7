// A pdfTeX hyperref form in its default settings (no stored looks, viewers asked to draw the
// boxes) filled and copied, read back by Poppler and qpdf as another reader would.
#include "document/annots/edits/form_fields.h"
#include "document/model/pdf_model.h"
#include "forms/details.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/grey_page.h"
#include "tests/forms/forms_fixture.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

const char* const FORM =
    "\\begin{Form}\n"
    "\\noindent\\TextField[name=surname,width=5cm]{Surname:}\\\\[4pt]\n"
    "\\TextField[name=fixed,width=5cm,readonly,value=fixed]{Fixed:}\\\\[4pt]\n"
    "\\TextField[name=notes,width=5cm]{Notes:}\\\\[4pt]\n"
    "\\CheckBox[name=agree,checked,width=1cm,height=1cm]{Agree}\\\\[4pt]\n"
    "\\ChoiceMenu[radio,name=pick,default=2,width=1cm,height=1cm]{Pick:}{One=1,Two=2}\n"
    "\\end{Form}";

fs::path hyperref_form() { return pdflatex_pdf({FORM}, "\\usepackage{hyperref}\n"); }

// The form's boxes as shown (y down), in the page's order.
std::vector<FormField> boxes_of(const fs::path& form) {
  PdfModel model(form);
  return page_fields(model.hold_page(0));
}

// Dark pixels well inside a box (its border left out), the page drawn at 72 dpi.
int ink_inside(const Grey& g, const Rect& box) {
  int n = 0;
  for (int y = int(box.y0) + 4; y < int(box.y1) - 4; ++y)
    for (int x = int(box.x0) + 4; x < int(box.x1) - 4; ++x) n += g.dark(x, y);
  return n;
}

class HyperrefDefaultForm : public EditCalls {
 protected:
  void SetUp() override {
    setenv("KAVRIN_SECRETS_DIR", forms_secrets().c_str(), 1);
    fs::remove_all(forms_secrets());
    forms::details_set({{"last_name", "Kowalski-\u00f3d"}}, Record());
    Record opened = open(bytes_of(hyperref_form()), "form.pdf");
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
    Record plan = call("fill_plan", Record::array({false}));
    ASSERT_EQ(plan["items"].size(), 2u) << plan.dump();  // the read-only box is not offered
    ASSERT_FALSE(call("fill_apply", Record::array({plan["items"]})).contains("error"));
  }
};

TEST_F(HyperrefDefaultForm, TheFinalCopyKeepsEveryAnswerAndBox) {
  Record made = call("final_copy");
  ASSERT_TRUE(made.contains("saved")) << made.dump();
  fs::path copy = made["saved"].get<std::string>();
  std::string text = checker_output({"pdftotext", copy.string(), "-"});
  EXPECT_NE(text.find("fixed"), std::string::npos) << text;
  EXPECT_NE(text.find("Kowalski-\u00f3d"), std::string::npos) << text;
  Grey g = grey_page(copy);
  std::vector<FormField> boxes = boxes_of(hyperref_form());
  ASSERT_EQ(boxes.size(), 6u);
  EXPECT_GT(ink_inside(g, boxes[3].box), 20) << "the ticked box keeps its tick";
  EXPECT_EQ(ink_inside(g, boxes[4].box), 0) << "the radio button not chosen stays empty";
  EXPECT_GT(ink_inside(g, boxes[5].box), 20) << "the chosen one keeps its mark";
  const Rect& notes = boxes[2].box;
  EXPECT_TRUE(g.dark(int(notes.x0) + 1, int((notes.y0 + notes.y1) / 2))) << "the empty box keeps its border";
}

TEST_F(HyperrefDefaultForm, AFilledFormNoLongerAsksViewersToDrawItsBoxes) {
  fs::path saved = save_copy("filled.pdf");
  std::string qdf = checker_output({"qpdf", "--qdf", "--object-streams=disable", saved.string(), "-"});
  EXPECT_EQ(qdf.find("/NeedAppearances true"), std::string::npos);
  EXPECT_NE(qdf.find("/ZapfDingbats"), std::string::npos);
  Grey g = grey_page(saved);  // Poppler now draws the looks stored in the file
  std::vector<FormField> boxes = boxes_of(hyperref_form());
  EXPECT_GT(ink_inside(g, boxes[3].box), 20);
  EXPECT_EQ(ink_inside(g, boxes[4].box), 0);
  std::string check = checker_output({"qpdf", "--check", saved.string()});
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
}

}  // namespace
}  // namespace oz::test
