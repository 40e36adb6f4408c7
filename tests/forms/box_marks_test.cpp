// Ticks, radio choices, list choices and pre-filled values of forms pdfTeX and LibreOffice
// made, set as the page sends them and judged by Poppler's eyes in the saved and final copies.
#include "document/annots/edits/form_fields.h"
#include "document/annots/removal/text_scrub.h"
#include "document/pictures/image_open.h"
#include "editing/edit_coords.h"
#include "document/model/pdf_model.h"
#include "tests/document/raw_pdf.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/grey_page.h"
#include "tests/forms/forms_fixture.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// Uses the same names for the tick box, radio group, list and text field as the LibreOffice form,
// so that one set of tests can run on both. The list starts with Dr chosen.
fs::path hyperref_marks_form() {
  return pdflatex_pdf({"\\begin{Form}\n"
                       "\\noindent\\CheckBox[name=agree,width=1cm,height=1cm]{Agree}\\\\[6pt]\n"
                       "\\ChoiceMenu[radio,name=term,width=1cm,height=1cm]{Term:}{12 months=12,24 months=24,36 months=36}\\\\[6pt]\n"
                       "\\ChoiceMenu[name=title,default=Dr,width=3cm,height=2cm]{Title:}{Dr,Mr,Ms,Mx}\\\\[6pt]\n"
                       "\\TextField[name=first,width=5cm]{First name:}\n"
                       "\\end{Form}"},
                      "\\usepackage{hyperref}\n");
}

// Beyond the shared fields it has a pre-filled Reference and a drop-down called size. Its list
// already has Ms chosen, and size="4" makes it a list with four rows showing instead of a
// drop-down.
fs::path writer_marks_form() {
  return writer_pdf(
      "<html><body><form>"
      "<p><input type=\"checkbox\" name=\"agree\"> Agree</p>"
      "<p><input type=\"radio\" name=\"term\" value=\"12\"> 12 <input type=\"radio\" name=\"term\" value=\"24\"> 24 "
      "<input type=\"radio\" name=\"term\" value=\"36\"> 36</p>"
      "<p>Title: <select name=\"title\" size=\"4\"><option>Dr</option><option>Mr</option><option selected>Ms</option>"
      "<option>Mx</option></select></p>"
      "<p>First name: <input type=\"text\" name=\"first\" size=\"30\"></p>"
      "<p>Reference: <input type=\"text\" name=\"ref\" value=\"RC-55012\" size=\"20\"></p>"
      "<p>Size: <select name=\"size\"><option>Small</option><option>Large</option></select></p>"
      "</form></body></html>");
}

// The share of dark pixels well inside a box (its border left out), the page drawn at 72 dpi.
double ink_inside(const Grey& g, const Rect& box) {
  // The margin is 3 pixels, or a quarter of the width for boxes narrower than 12, so small boxes
  // keep an inside to measure: one 8 wide loses 2 on each side. At 72 dpi a pixel is a point, so
  // box coordinates serve as pixel positions.
  int margin = int(std::min(3.0, (box.x1 - box.x0) / 4)), n = 0, all = 0;
  for (int y = int(box.y0) + margin; y < int(box.y1) - margin; ++y)
    for (int x = int(box.x0) + margin; x < int(box.x1) - margin; ++x) n += g.dark(x, y), ++all;
  // A box too small to have an inside counts as empty instead of dividing by zero.
  return all ? double(n) / all : 0;
}

// The middle height of the tinted (neither white nor dark) pixels of a box, -1 without any.
double tint_middle(const Grey& g, const Rect& box) {
  // Averages the heights of the tinted pixels, which gives the middle of a highlighted row. It
  // takes more than 40 of them to count, so a few grey pixels at the edges of letters aren't
  // mistaken for a highlight.
  double sum = 0;
  int n = 0;
  for (int y = int(box.y0) + 2; y < int(box.y1) - 2; ++y)
    for (int x = int(box.x0) + 2; x < int(box.x1) - 2; ++x) {
      // Pixels are stored row after row as bytes. The cast matters where char is signed, as light
      // greys would otherwise come out negative.
      int v = static_cast<unsigned char>(g.pixels[size_t(y) * g.w + x]);
      if (v > 150 && v < 225) sum += y, ++n;
    }
  return n > 40 ? sum / n : -1;
}

// Runs its tests once for each producer, with the form already open. Changes go through the bridge
// calls, while form keeps the path of the untouched original for boxes().
class BoxMarks : public EditCalls, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    fresh_forms_store();
    form = std::string(GetParam()) == "pdfTeX" ? hyperref_marks_form() : writer_marks_form();
    Record opened = open(bytes_of(form), "form.pdf");
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }

  // Asks for the page's layout anew and returns copies. A record fetched before a click still
  // shows the old state, so tests fetch again after each change.
  std::vector<Record> fields(const std::string& name) {
    std::vector<Record> out;
    Record layout = call("page_layout", Record::array({0}));
    for (const Record& f : layout["fields"])
      if (f["name"] == name) out.push_back(f);
    return out;
  }
  // A click on a tick box or radio button, as the page sends it.
  void click(const Record& field) {
    // Sends the opposite of the state in the record it is given, as a click would. A stale record
    // would therefore send the wrong value.
    Record done = call("set_field", Record::array({0, field["xref"], !field["checked"].get<bool>()}));
    ASSERT_FALSE(done.contains("error")) << done.dump();
  }
  // The boxes as shown (y down), read from the form as it came.
  std::vector<FormField> boxes(const std::string& name) {
    // Opens the original file, not the edited one, so the positions used for measuring don't
    // depend on the edits being tested.
    PdfModel model(form);
    std::vector<FormField> out;
    for (FormField& f : page_fields(model.hold_page(0)))
      if (f.name == name) out.push_back(f);
    return out;
  }
  std::vector<fs::path> copies() {
    // Makes the saved copy and the final copy and lets the readers check both, so a test can loop
    // over the two with the same expectations. A missing final copy is reported here and leaves an
    // empty path.
    fs::path saved = save_copy("filled.pdf");
    Record made = call("final_copy");
    EXPECT_TRUE(made.contains("saved")) << made.dump();
    std::vector<fs::path> both = {saved, made.value("saved", std::string())};
    for (const fs::path& copy : both) EXPECT_EQ(readers_complaints(copy), "") << copy;
    return both;
  }
  fs::path form;
};

TEST_P(BoxMarks, OneClickChoosesARadioAndTurnsTheOthersOff) {
  std::vector<Record> term = fields("term");
  ASSERT_EQ(term.size(), 3u);
  // The first option is chosen to begin with, so the click on the second has something to turn
  // off.
  click(term[0]);
  term = fields("term");
  ASSERT_TRUE(term[0]["checked"].get<bool>());
  EXPECT_FALSE(term[1]["checked"].get<bool>()) << "only the chosen option shows as chosen";
  click(term[1]);
  term = fields("term");
  EXPECT_FALSE(term[0]["checked"].get<bool>());
  EXPECT_TRUE(term[1]["checked"].get<bool>()) << "one click on another option chooses it";
  EXPECT_FALSE(term[2]["checked"].get<bool>());
  click(fields("agree")[0]);
  EXPECT_TRUE(fields("agree")[0]["checked"].get<bool>());

  std::vector<FormField> shown = boxes("term");
  std::vector<FormField> agree = boxes("agree");
  ASSERT_EQ(shown.size(), 3u);
  for (const fs::path& copy : copies()) {
    Grey g = grey_page(copy);
    // Exactly 0 is expected: a single dark pixel inside the margin would mean that the old mark is
    // still drawn. For a mark that should be there, over 2 percent of the inside has to be dark.
    EXPECT_EQ(ink_inside(g, shown[0].box), 0) << copy << ": the option left is empty";
    EXPECT_GT(ink_inside(g, shown[1].box), 0.02) << copy << ": the option chosen is marked";
    EXPECT_EQ(ink_inside(g, shown[2].box), 0) << copy;
    EXPECT_GT(ink_inside(g, agree[0].box), 0.02) << copy << ": the tick shows in Poppler";
  }
}

TEST_P(BoxMarks, AListShowsItsChosenRowAndEveryRow) {
  Record title = fields("title").at(0);
  Record done = call("set_field", Record::array({0, title["xref"], "Ms"}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  FormField list = boxes("title").at(0);
  // Takes a row to be 1.15 times the font size. With 10 pt text a row is 11.5 high and the third
  // one runs from 23 to 34.5 below the top, so the middle of the highlight has to lie between 23
  // and 35.5.
  double row = list.size * 1.15;
  for (const fs::path& copy : copies()) {
    double middle = tint_middle(grey_page(copy), list.box);
    EXPECT_GT(middle, list.box.y0 + 2 * row) << copy << ": the third row, Ms, is highlighted";
    EXPECT_LT(middle, list.box.y0 + 3 * row + 1) << copy;
    // Starts out false, so a row that is missing from the text fails just like one that is cut
    // off.
    bool whole = false;  // the fourth row, inside the box
    // The words need a variable of their own: looping straight over poppler_words(copy).at(0)
    // would refer into a temporary that is gone before the loop starts.
    std::vector<std::vector<PopplerWord>> words = poppler_words(copy);
    for (const PopplerWord& w : words.at(0))
      if (w.text == "Mx") whole = w.box.y1 <= list.box.y1 + 0.5 && w.box.y0 >= list.box.y0;
    EXPECT_TRUE(whole) << copy << ": the fourth row shows whole";
  }
}

// The values are the strings SetUp compares with to pick a form. The function gives each run a
// readable name, Hyperref or Writer.
INSTANTIATE_TEST_SUITE_P(Producers, BoxMarks, ::testing::Values("pdfTeX", "LibreOffice"),
                         [](const auto& info) { return std::string(info.param) == "pdfTeX" ? "Hyperref" : "Writer"; });

// Opens no form in SetUp, as its tests need different ones and some work on the file without the
// bridge.
class WriterForm : public EditCalls {
 protected:
  void SetUp() override { fresh_forms_store(); }
};

TEST_F(WriterForm, APrefilledValueWithAnEmptyLookStaysAfterAFill) {
  EditCalls& t = *this;
  ASSERT_FALSE(t.open(bytes_of(writer_marks_form()), "form.pdf").contains("error"));
  Record items = t.call("fill_plan", Record::array({false}))["items"];
  // Every box but the first name is sent back with an empty value, the Reference included. Its
  // RC-55012 must still be there afterwards, so an empty value in a fill leaves a box as it was.
  for (Record& item : items) item["value"] = item["name"] == "first" ? "Ann" : "";
  ASSERT_FALSE(t.call("fill_apply", Record::array({items})).contains("error"));
  fs::path saved = t.save_copy("filled.pdf");
  Record made = t.call("final_copy");
  for (const fs::path& copy : {saved, fs::path(made.value("saved", std::string()))}) {
    std::string text = checker_output({"pdftotext", copy.string(), "-"});
    EXPECT_NE(text.find("RC-55012"), std::string::npos) << copy << ": " << text;
    EXPECT_NE(text.find("Ann"), std::string::npos) << copy;
  }
}

// LibreOffice's pre-filled value behind an empty look shows in the page's picture as soon as
// the file opens, and the file stays unchanged.
TEST_F(WriterForm, APrefilledValueShowsWithoutChangingTheFile) {
  ensure_vips();
  ASSERT_FALSE(open(bytes_of(writer_marks_form()), "form.pdf").contains("error"));
  // Starts as zeros, so the check below the loop stops the test if no item is called ref.
  Rect box{};
  Record items = call("fill_plan", Record::array({false}))["items"];
  for (const Record& item : items)
    if (item["name"] == "ref") box = rect_of(item["rect"]);
  ASSERT_GT(box.x1, box.x0);
  std::string src = call("render_page", Record::array({0, 1}))["src"];
  // The picture comes as a data URL; what follows the comma is its base64 text.
  std::string body = src.substr(src.find(',') + 1), png;
  const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  int bits = 0, value = 0;
  // Each character adds 6 bits, and once 8 or more are waiting the top 8 become a byte. A PNG
  // starts with "iV": i is 34 and V is 21, together 2197 in 12 bits; shifted right by 4 that is
  // 137, or 0x89, the first byte of a PNG, with 4 bits left over. Padding isn't in the table and
  // is skipped.
  for (char c : body) {
    size_t at = table.find(c);
    if (at == std::string::npos) continue;
    value = (value << 6) | int(at);
    if ((bits += 6) >= 8) png.push_back(char((value >> (bits -= 8)) & 0xff));
  }
  // Grey leaves one value for each pixel, which the comparison with 160 below relies on.
  vips::VImage page = vips::VImage::new_from_buffer(png.data(), png.size(), "").colourspace(VIPS_INTERPRETATION_B_W);
  // Steps 3 pixels in on each side, hence 6 off the width and height, so the box's border isn't
  // counted as text.
  vips::VImage inside = page.extract_area(int(box.x0) + 3, int(box.y0) + 3, int(box.x1 - box.x0) - 6, int(box.y1 - box.y0) - 6);
  // In vips a comparison gives 255 for true and 0 for false, so the average divided by 255 is the
  // share of dark pixels.
  EXPECT_GT((inside < 160).avg() / 255, 0.02) << "RC-55012 is drawn in its box";
  // Asked after the page was drawn, so it shows that drawing the value doesn't mark the document
  // as changed.
  EXPECT_EQ(call("document_info")["dirty"], false);
}

TEST_F(WriterForm, ADropDownTakesOnlyItsChoices) {
  ASSERT_FALSE(open(bytes_of(writer_marks_form()), "form.pdf").contains("error"));
  Record items = call("fill_plan", Record::array({false}))["items"];
  Record size;
  for (const Record& item : items)
    if (item["name"] == "size") size = item;
  ASSERT_TRUE(size.is_object()) << items.dump();
  // The refused choice goes first and the good one second, so the saved copy also shows that the
  // refusal left nothing behind. Just the start of the status is compared, since more text may
  // follow.
  for (auto [value, status] : {std::pair{"Huge", "Filled 0 boxes."}, {"Large", "Filled 1 box."}}) {
    size["value"] = value;
    std::string done = call("fill_apply", Record::array({Record::array({size})}))["status"];
    EXPECT_EQ(done.substr(0, std::string(status).size()), status) << value << ": " << done;
  }
  std::string text = checker_output({"pdftotext", save_copy("filled.pdf").string(), "-"});
  EXPECT_NE(text.find("Large"), std::string::npos) << text;
  EXPECT_EQ(text.find("Huge"), std::string::npos) << text;
}

// A list with nothing chosen still shows its rows once its form is filled and the viewers are
// no longer asked to draw the boxes themselves.
TEST_F(WriterForm, AListWithNoChoiceShowsItsRows) {
  // No option is marked as selected here, unlike in writer_marks_form, and the fill below leaves
  // the list empty too.
  fs::path form = writer_pdf("<html><body><form><p>Title: <select name=\"title\" size=\"4\"><option>Dr</option>"
                             "<option>Mr</option><option>Ms</option><option>Mx</option></select></p>"
                             "<p>First name: <input type=\"text\" name=\"first\" size=\"30\"></p></form></body></html>");
  ASSERT_FALSE(open(bytes_of(form), "list.pdf").contains("error"));
  Record items = call("fill_plan", Record::array({false}))["items"];
  for (Record& item : items) item["value"] = item["name"] == "first" ? "Ann" : "";
  ASSERT_FALSE(call("fill_apply", Record::array({items})).contains("error"));
  fs::path saved = save_copy("filled.pdf");
  Record made = call("final_copy");
  for (const fs::path& copy : {saved, fs::path(made.value("saved", std::string()))}) {
    std::string text = checker_output({"pdftotext", copy.string(), "-"});
    // The four rows must be found as text in both copies, along with the name that was filled in.
    for (const char* row : {"Dr", "Mr", "Ms", "Mx", "Ann"}) EXPECT_NE(text.find(row), std::string::npos) << copy << ", " << row << ": " << text;
  }
}

// A value taken out of a form leaves a form whose boxes all have their looks, as a fill does:
// no viewer is asked to draw the others its own way.
TEST_F(WriterForm, TakingAValueOutSettlesTheFormsLooks) {
  // The name that has to survive starts with Ł, a letter outside WinAnsi, so a new look for it
  // needs a font that can show that letter.
  fs::path form = writer_pdf("<html><body><form><p>Name: <input type=\"text\" name=\"name\" value=\"Łucja Kowalska\" size=\"30\"></p>"
                             "<p>Reference: <input type=\"text\" name=\"ref\" value=\"RC-55012\" size=\"20\"></p></form></body></html>");
  PdfModel model(form);
  // Works on the model directly, without the bridge, and saves to a new file. The value has to go
  // while the other field stays readable.
  scrub_texts(model.doc(), {"RC-55012"});
  fs::path saved = dir.path() / "scrubbed.pdf";
  model.save(saved, "", "");
  std::string text = checker_output({"pdftotext", "-enc", "UTF-8", saved.string(), "-"});
  EXPECT_NE(text.find("Łucja Kowalska"), std::string::npos) << text;
  EXPECT_EQ(text.find("RC-55012"), std::string::npos) << text;
  Record json = Record::parse(checker_output({"qpdf", "--json", "--json-key=acroform", saved.string()}));
  // false tells viewers to use the looks stored in the file instead of drawing their own, which is
  // right only if the remaining box has one; the text check above shows that it does.
  EXPECT_EQ(json["acroform"]["needappearances"], false);
}

// A form written by hand: fields whose parents hold /FT and /DA, one field with a widget on each
// of two pages, no looks at all, and the form's fonts written inline in /DR.
std::string raw_tree_form() {
  // The strings are objects 1 to 11 in this order, and references such as 5 0 R count on it. A new
  // object belongs at the end, as one put in between would shift the numbers after it.
  return raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 8 0 R 10 0 R] /NeedAppearances true "
      "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
      "/Encoding /WinAnsiEncoding >> /ZaDb << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [6 0 R 9 0 R 11 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [7 0 R] >>",
      "<< /FT /Tx /T (name) /DA (/Helv 12 Tf 0 g) /MaxLen 40 /Kids [6 0 R 7 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [100 700 400 720] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [100 700 400 720] /P 4 0 R >>",
      "<< /FT /Btn /T (ok) /Kids [9 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [100 650 115 665] /P 3 0 R /DA (/ZaDb 0 Tf 0 g) >>",
      "<< /FT /Ch /T (title) /Opt [(Mr) (Ms) (Dr)] /Kids [11 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [100 560 200 620] /P 3 0 R /DA (/Helv 12 Tf 0 g) >>",
  });
}

// Every copy of a filled form, whoever made it, reads in Poppler without a complaint: no font of
// a look we write is left for the reader to find elsewhere.
TEST_F(WriterForm, AFormWrittenByHandReadsCleanlyOnceFilled) {
  // One name has a letter outside WinAnsi and the other is plain, so text that the form's own
  // Helvetica can't show is tried as well as text that it can. The form is opened anew for each.
  for (const char* name : {"Zofia Łukasiewicz", "Ann Lee"}) {
    ASSERT_FALSE(open(raw_tree_form(), "tree.pdf").contains("error"));
    // Takes the fields of the first page alone. The name is set through its box there, and the box
    // on the second page has to follow because both share one parent field.
    Record fields = call("page_layout", Record::array({0}))["fields"];
    for (const Record& f : fields) {
      // Each kind of field gets a value of its type: text for name, true for the tick box ok and
      // one of the choices for title.
      Record value = f["name"] == "name" ? Record(name) : f["name"] == "ok" ? Record(true) : Record("Ms");
      ASSERT_FALSE(call("set_field", Record::array({0, f["xref"], value})).contains("error")) << f.dump();
    }
    fs::path saved = save_copy("tree-filled.pdf");
    Record made = call("final_copy");
    for (const fs::path& copy : {saved, fs::path(made.value("saved", std::string()))}) {
      EXPECT_EQ(readers_complaints(copy), "") << name << ", " << copy;
      std::string text = checker_output({"pdftotext", "-enc", "UTF-8", copy.string(), "-"});
      size_t first = text.find(name);
      EXPECT_NE(first, std::string::npos) << name << ", " << copy << ": " << text;
      // Looks for a second occurrence after the first. If the name wasn't found at all, the search
      // starts over from 0 and fails again, so both messages appear.
      EXPECT_NE(text.find(name, first + 1), std::string::npos) << name << " on the second page too, " << copy;
      EXPECT_NE(text.find("Ms"), std::string::npos) << copy;
    }
  }
}

}  // namespace
}  // namespace oz::test
