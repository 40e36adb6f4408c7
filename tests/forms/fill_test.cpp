// Filling forms made by pdfTeX (hyperref boxes, and printed labels with room to write), read
// back with qpdf and Poppler.
#include <cstdlib>
#include <sstream>

#include "ai/ai_settings.h"
#include "ai/secrets.h"
#include "forms/details.h"
#include "shell/files/places.h"
#include "tests/support/fake_ai.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/grey_page.h"
#include "tests/forms/forms_fixture.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

const char* const HYPERREF = "\\usepackage{hyperref}\n";

// One box for each case of the plan: surname is matched by a rule, dob has room for 8 characters,
// title shows one text and stores another, works has a label no rule knows. Town is read-only
// although a town is saved, so a fill that ignored the flag would show.
fs::path hyperref_details_form() {
  return pdflatex_pdf({"\\begin{Form}\n"
                       "\\noindent\\TextField[name=surname,width=5cm]{Surname:}\\par\\bigskip\n"
                       "\\noindent\\TextField[name=dob,width=3cm,maxlen=8]{Date of birth:}\\par\\bigskip\n"
                       "\\noindent\\ChoiceMenu[combo,name=title,width=3cm]{Title:}{Mister=MR,Missus=MRS}\\par\\bigskip\n"
                       "\\noindent\\TextField[name=works,width=5cm]{Works for:}\\par\\bigskip\n"
                       "\\noindent\\TextField[name=town,width=5cm,readonly]{Town:}\\par\\bigskip\n"
                       "\\end{Form}"},
                      HYPERREF);
}

// Each test starts with a fresh store holding the same six details, opens a form, asks for a plan
// and hands its items back to be filled. What was written is then read from a saved copy by other
// tools, not from the app's own memory.
class FillTest : public EditCalls {
 protected:
  void SetUp() override {
    fresh_forms_store();
    // Set over whatever the machine has, since the tests expect dates with the day first, as
    // 31/12/1980.
    setenv("LANG", "en_GB.UTF-8", 1);
    // The title is stored in small letters on purpose: the form offers "Mister", and the match
    // must ignore case. This comes after the fresh store, which would otherwise drop it.
    forms::details_set({{"last_name", "Lee"}, {"first_name", "Ann"}, {"date_of_birth", "1980-12-31"},
                        {"title", "mister"}, {"employer", "Acme Ltd"}, {"town", "Leeds"}},
                       Record());
  }
  void open_file(const fs::path& pdf) {
    Record opened = call("open_file", Record::array({pdf.string()}));
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }
  Record plan(bool use_ai = false) {
    Record p = call("fill_plan", Record::array({use_ai}));
    // EXPECT and not ASSERT, since a function that returns a value can't hold an ASSERT.
    EXPECT_FALSE(p.contains("error")) << p.dump();
    return p;
  }
  // Field values as qpdf reads the saved file, by field name.
  std::map<std::string, std::string> saved_values() {
    // Each call saves a new copy, so the map shows the document as it is at that moment, which
    // lets a test look before and after an undo.
    Record json = Record::parse(checker_output({"qpdf", "--json", "--json-key=acroform", save_copy().string()}));
    std::map<std::string, std::string> out;
    for (const Record& f : json["acroform"]["fields"]) {
      // A box with no value may hold null in qpdf's answer; it is read as empty text.
      std::string value = f["value"].is_string() ? f["value"].get<std::string>() : "";
      // The search from position 0 backwards looks at the start only: "u:Lee" becomes "Lee", and a
      // "u:" further on is left alone.
      out[f["fullname"]] = value.rfind("u:", 0) == 0 ? value.substr(2) : value;  // qpdf marks text strings
    }
    return out;
  }
};

// Gives the first item of that name, or a null Record when there is none; it doesn't fail by
// itself.
Record by_name(const Record& items, const std::string& name) {
  for (const Record& item : items)
    if (item.value("name", "") == name) return item;
  return Record();
}

TEST_F(FillTest, PlansTheFormsBoxesAndFillsThemAsOneStep) {
  open_file(hyperref_details_form());
  Record p = plan();
  EXPECT_EQ(p["details_saved"], true);
  EXPECT_EQ(p["paper"], false) << "a page with boxes offers no printed labels";
  EXPECT_EQ(p["ai_used"], false);
  EXPECT_TRUE(p["ai_note"].is_null());
  ASSERT_EQ(p["items"].size(), 4u) << "the read-only box is left out: " << p.dump();

  Record surname = by_name(p["items"], "surname");
  EXPECT_EQ(surname["label"], "Surname:") << "near words, as no tooltip is set";
  EXPECT_EQ(surname["match"], "last_name");
  EXPECT_EQ(surname["source"], "rule");
  EXPECT_EQ(surname["value"], "Lee");
  EXPECT_EQ(by_name(p["items"], "dob")["maxlen"], 8);
  // 31/12/1980 takes 10 characters and the box holds 8, so the slashes are dropped.
  EXPECT_EQ(by_name(p["items"], "dob")["value"], "31121980");
  Record title = by_name(p["items"], "title");
  // The list holds the texts a reader sees, not the stored MR and MRS.
  EXPECT_EQ(title["choices"], Record::array({"Mister", "Missus"}));
  EXPECT_EQ(title["value"], "Mister") << "the shown choice equal to the stored title, ignoring case";
  EXPECT_TRUE(by_name(p["items"], "works")["match"].is_null());
  EXPECT_EQ(by_name(p["items"], "works")["value"], "");

  // Counted before the fill, so that three boxes written can be shown to add one undo step and not
  // three.
  size_t steps = undo_steps();
  Record done = call("fill_apply", Record::array({p["items"]}));
  // All four items are handed over, but the one for works has no value, so three are counted.
  EXPECT_EQ(done["status"], "Filled 3 boxes. Check them, then Save. Ctrl+Z undoes the whole fill.") << done.dump();
  EXPECT_EQ(undo_steps(), steps + 1);
  auto values = saved_values();
  EXPECT_EQ(values["surname"], "Lee");
  EXPECT_EQ(values["dob"], "31121980");
  EXPECT_EQ(values["title"], "MR") << "the export value of the shown choice";
  EXPECT_EQ(values["town"], "");
  EXPECT_NE(checker_output({"pdftotext", save_copy("seen.pdf").string(), "-"}).find("Lee"), std::string::npos)
      << "the box's look shows the value";

  // A single undo must empty each of the boxes the fill wrote.
  call("undo");
  values = saved_values();
  EXPECT_EQ(values["surname"], "");
  EXPECT_EQ(values["title"], "");
}

// A combo box people can't type in takes one of its choices, shown or stored, by hand and by the
// fill; any other value is refused with the reason and changes nothing.
TEST_F(FillTest, ACloseComboTakesOnlyItsChoices) {
  open_file(pdflatex_pdf({"\\begin{Form}\\ChoiceMenu[combo,edit=false,name=title,width=3cm]{Title:}{Mister=MR,Missus=MRS}"
                          "\\end{Form}"},
                         HYPERREF));
  Record item = by_name(plan()["items"], "title");
  // Set by hand, a box is named by its page and its xref, so the number is taken from the plan.
  int title = item["xref"].get<int>();
  Record refused = call("set_field", Record::array({0, title, "Warszawa"}));
  EXPECT_EQ(refused.value("error", ""), "This box takes one of its choices only.") << refused.dump();
  EXPECT_EQ(saved_values()["title"], "");
  // Set by hand, the text given is stored as it is, shown or stored form alike: Missus stays
  // Missus. The last pass leaves MRS in the box, which the end of the test relies on.
  for (const char* value : {"Missus", "MRS"}) {
    Record done = call("set_field", Record::array({0, title, value}));
    EXPECT_FALSE(done.contains("error")) << value << done.dump();
    EXPECT_EQ(saved_values()["title"], value);
  }
  item["value"] = "Warszawa";
  Record done = call("fill_apply", Record::array({Record::array({item})}));
  // Unlike the refusal by hand, the fill goes through: the bad value is left out and counted in
  // the status, and the box keeps what it had.
  EXPECT_EQ(done.value("status", ""), "Filled 0 boxes. Check them, then Save. Ctrl+Z undoes the whole fill. "
                                      "1 value was left out: it is none of its box's choices.")
      << item.dump();
  EXPECT_EQ(saved_values()["title"], "MRS");
}

TEST_F(FillTest, LettersBeyondHelveticaShowInTheBox) {
  forms::details_set({{"last_name", "Łódź Żółć"}}, Record());
  // Without NeedAppearances, so Poppler reads the box's own look instead of drawing its own.
  open_file(pdflatex_pdf({"\\begin{Form}[NeedAppearances=false]\n"
                          "\\noindent\\TextField[name=surname,width=5cm]{Surname:}\n\\end{Form}"},
                         HYPERREF));
  Record surname = by_name(plan()["items"], "surname");
  ASSERT_EQ(surname["value"], "Łódź Żółć");
  Record done = call("fill_apply", Record::array({Record::array({surname})}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  fs::path saved = save_copy();
  // The value and the drawn look are separate things in the file, so both are checked: the value
  // with qpdf here, the look with Poppler next.
  EXPECT_EQ(saved_values()["surname"], "Łódź Żółć");
  EXPECT_NE(checker_output({"pdftotext", saved.string(), "-"}).find("Łódź Żółć"), std::string::npos)
      << "the look draws every letter";
}

// A box's label is the phrase on one printed line: boxes set lower than their labels, boxes
// taller than the lines they stand on, two boxes on one line, a label above its box.
TEST_F(FillTest, EachBoxTakesThePhraseOfItsOwnLabelLine) {
  // A pattern for snprintf, %s being the field's name. The box is 12 points high and sunk 19
  // points, so it lies wholly below the baseline of its own label.
  const char* low = "\\raisebox{-19pt}{\\TextField[name=%s,width=4cm,height=12pt]{}}";
  // The two [0pt] tell TeX to count no height or depth, so boxes 20 points high don't push the
  // lines apart: at 11 points a line, each reaches over its neighbours' labels.
  const char* tall = "\\raisebox{-9pt}[0pt][0pt]{\\TextField[name=%s,width=4cm,height=20pt]{}}";
  auto box = [](const char* how, const char* name) {
    char out[160];
    std::snprintf(out, sizeof out, how, name);
    return std::string(out);
  };
  // In order: two sunk boxes, four tall ones on tight lines, two label and box pairs on one line,
  // and a box under its label. "First name:" stands there three times, so a label must be found by
  // its place on the page.
  fs::path pdf = pdflatex_pdf(
      {"\\begin{Form}\n"
       "\\noindent First name: " + box(low, "low1") + "\\par\\vspace{20pt}\n"
       "\\noindent Date of birth: " + box(low, "low2") + "\\par\\vspace{30pt}\n"
       "{\\baselineskip=11pt\n"
       "\\noindent First name: " + box(tall, "tall1") + "\\par\n"
       "\\noindent Surname: " + box(tall, "tall2") + "\\par\n"
       "\\noindent Town: " + box(tall, "tall3") + "\\par\n"
       "\\noindent E-mail: " + box(tall, "tall4") + "\\par}\n\\vspace{30pt}\n"
       "\\noindent First name: \\TextField[name=row1,width=3cm]{} \\hspace{1cm} Surname: \\TextField[name=row2,width=3cm]{}\\par\n"
       "\\vspace{30pt}\n\\noindent Name of employer\\par\n\\noindent\\hspace{2cm}\\TextField[name=under,width=4cm]{}\\par\n"
       "\\end{Form}"},
      HYPERREF);
  open_file(pdf);
  // For each field name, the words expected near it and the detail they lead to.
  std::map<std::string, std::pair<std::string, std::string>> want = {
      {"low1", {"First name:", "first_name"}},   {"low2", {"Date of birth:", "date_of_birth"}},
      {"tall1", {"First name:", "first_name"}},  {"tall2", {"Surname:", "last_name"}},
      {"tall3", {"Town:", "town"}},              {"tall4", {"E-mail:", "email"}},
      {"row1", {"First name:", "first_name"}},   {"row2", {"Surname:", "last_name"}},
      {"under", {"Name of employer", "employer"}},
  };
  Record items = plan()["items"];
  // The counts must agree, and the lookup with at() below throws for a name not in the list, so an
  // extra or unknown box can't slip by.
  ASSERT_EQ(items.size(), want.size()) << items.dump();
  for (const Record& item : items) {
    auto [near, match] = want.at(item["name"].get<std::string>());
    EXPECT_EQ(item["near"], near) << item["name"];
    EXPECT_EQ(item["match"], match) << item["name"];
  }
}

TEST_F(FillTest, BadItemsGetASentenceAndChangeNothing) {
  EXPECT_EQ(call("fill_plan")["error"], "No document is open.");
  open_file(hyperref_details_form());
  Record items = plan()["items"];
  Record surname = by_name(items, "surname");
  // Taken before the bad calls, so that a refused fill can be shown to leave no undo step.
  size_t steps = undo_steps();
  const std::string nothing = "Nothing to fill - tick at least one box with a value.";

  // Spaces alone count as no value, so this item is treated like an empty list.
  Record blank = surname;
  blank["value"] = "   ";
  EXPECT_EQ(call("fill_apply", Record::array({Record::array()}))["error"], nothing);
  EXPECT_EQ(call("fill_apply", Record::array({Record::array({blank})}))["error"], nothing);

  // The good item comes first and must not be written either: one item with a missing page refuses
  // the whole fill.
  Record elsewhere = surname;
  elsewhere["page"] = 5;
  EXPECT_EQ(call("fill_apply", Record::array({Record::array({surname, elsewhere})}))["error"], "That page doesn't exist.");
  EXPECT_EQ(undo_steps(), steps);

  // A box written before a failing item is taken back with it.
  Record broken{{"kind", "paper"}, {"page", 0}, {"value", "x"}, {"at", "left"}};
  // The place is given as a word where a pair of numbers is needed, so this item fails only after
  // the surname before it is accepted.
  EXPECT_TRUE(call("fill_apply", Record::array({Record::array({surname, broken})})).contains("error"));
  EXPECT_EQ(saved_values()["surname"], "");

  // An xref that is no text box of that page is skipped.
  Record stranger = surname;
  // The item has a value, so the answer is a fill of 0 boxes and not the "Nothing to fill"
  // refusal.
  stranger["xref"] = 1;
  EXPECT_EQ(call("fill_apply", Record::array({Record::array({stranger})}))["status"],
            "Filled 0 boxes. Check them, then Save. Ctrl+Z undoes the whole fill.");
}

TEST_F(FillTest, PrintedLabelsOfferRoomToWrite) {
  // Three labels have room: an underline, an empty rest of the line, and a spot under Employer,
  // which is set 12 cm in, too near the right margin. Country is followed by print already, and
  // the last line holds no label, so neither is offered.
  fs::path pdf = pdflatex_pdf({"\\noindent Surname: \\_\\_\\_\\_\\_\\_\\_\\_\\_\\_\\_\\_\\par\\bigskip\n"
                               "\\noindent Town\\par\\bigskip\n"
                               "\\noindent Country \\hspace{1cm} France\\par\\bigskip\n"
                               "\\noindent\\hspace*{12cm}\\mbox{Employer}\\par\\bigskip\n"
                               "\\noindent Some words that ask for nothing at all\\par"});
  open_file(pdf);
  Record p = plan();
  EXPECT_EQ(p["paper"], true);
  ASSERT_EQ(p["items"].size(), 3u) << p.dump();
  auto words = poppler_words(pdf)[0];
  // Finds the first word that contains the text, as a run of underscores may come with more in it.
  // A miss is recorded as a failure and gives an empty box, so the test goes on.
  auto word = [&](const std::string& text) {
    for (const PopplerWord& w : words)
      if (w.text.find(text) != std::string::npos) return w.box;
    ADD_FAILURE() << text;
    return Rect{};
  };
  Record surname = p["items"][0];
  // A printed label is given without its colon, while the words near a form box keep theirs.
  EXPECT_EQ(surname["label"], "Surname");
  EXPECT_EQ(surname["match"], "last_name");
  EXPECT_EQ(surname["value"], "Lee");
  Rect run = word("____");
  EXPECT_NEAR(surname["at"][0].get<double>(), run.x0 + 2, 1.5) << "2 points into the underline";
  EXPECT_GE(surname["size"].get<double>(), 8);
  EXPECT_LE(surname["size"].get<double>(), 12);

  Record town = p["items"][1];
  EXPECT_EQ(town["match"], "town");
  // With no underline to start on, the value begins 8 points after the label's right end.
  EXPECT_NEAR(town["at"][0].get<double>(), word("Town").x1 + 8, 1.5);

  Record employer = p["items"][2];
  EXPECT_EQ(employer["match"], "employer");
  EXPECT_NEAR(employer["at"][0].get<double>(), word("Employer").x0, 1.5) << "under the label, near the margin";
  // y grows down the page, so a larger one means lower.
  EXPECT_GT(employer["at"][1].get<double>(), word("Employer").y1);

  Record done = call("fill_apply", Record::array({p["items"]}));
  EXPECT_EQ(done["status"], "Filled 3 boxes. Check them, then Save. Ctrl+Z undoes the whole fill.") << done.dump();
  std::string text = checker_output({"pdftotext", save_copy().string(), "-"});
  for (const char* value : {"Lee", "Leeds", "Acme Ltd"}) EXPECT_NE(text.find(value), std::string::npos) << value;
}

TEST_F(FillTest, PrintedLabelsOnAWriterPage) {
  // No detail fits Reference, so its underline is not offered and two items are left of three
  // lines.
  fs::path pdf = writer_pdf("<html><body><p>Surname: ______________</p><p>Email</p><p>Reference: ________</p></body></html>");
  ASSERT_TRUE(fs::exists(pdf)) << "LibreOffice printed nothing";
  // SetUp saves no email, so this test stores its own details to have a value for that label.
  forms::details_set({{"last_name", "Lee"}, {"email", "ann@example.com"}}, Record());
  open_file(pdf);
  Record items = plan()["items"];
  ASSERT_EQ(items.size(), 2u) << items.dump();
  auto words = poppler_words(pdf)[0];
  Rect run{}, email{};
  for (const PopplerWord& w : words) {
    // An x1 of 0 means none was found so far. The test keeps the first underline, the surname's,
    // and not the later one after Reference.
    if (w.text.find("___") != std::string::npos && run.x1 == 0) run = w.box;
    if (w.text == "Email") email = w.box;
  }
  EXPECT_EQ(items[0]["match"], "last_name");
  EXPECT_NEAR(items[0]["at"][0].get<double>(), run.x0 + 2, 1.5);
  EXPECT_EQ(items[1]["match"], "email");
  EXPECT_NEAR(items[1]["at"][0].get<double>(), email.x1 + 8, 1.5);
  EXPECT_EQ(items[1]["value"], "ann@example.com");

  ASSERT_FALSE(call("fill_apply", Record::array({items})).contains("error"));
  Rect label{}, written{};
  auto filled = poppler_words(save_copy());
  for (const PopplerWord& w : filled[0]) {
    if (w.text == "Surname:") label = w.box;
    if (w.text == "Lee") written = w.box;
  }
  // The middle of the written name is compared, so letters a little taller or deeper than the
  // label's don't matter.
  double middle = (written.y0 + written.y1) / 2;
  EXPECT_GT(middle, label.y0) << "the name is written on its label's line, not under the rule";
  EXPECT_LT(middle, label.y1);
}

// Where a printed form's value is written, read back by Poppler: above a drawn rule or dot
// leaders (a leader across the page too), after a date's "__/__/____", in the empty cell
// beside a label's cell; from pdfTeX and LibreOffice.
TEST_F(FillTest, PrintedValuesSitInTheBlankBesideTheirLabels) {
  forms::details_set({{"last_name", "Lee"}, {"first_name", "Ann"}, {"date_of_birth", "1980-12-31"}, {"town", "Leeds"},
                      {"email", "ann@example.com"}, {"phone", "0113"}},
                     Record());
  // What the value is measured against: the rule or dots it stands over, the end of the printed
  // date mask, or the label's own cell.
  enum Where { above_line, after_mask, next_cell };
  struct Case {
    const char* label;  // the last word of the printed label
    const char* value;  // the first word written
    Where where;
    const char* printed = "";  // the mask, for after_mask
  };
  struct Form {
    fs::path pdf;
    std::vector<Case> cases;
  };
  // Each form lists the words to look for after the fill; its list is as long as the plan must be,
  // so an extra or a missed label fails before any place is measured.
  std::vector<Form> forms = {
      {pdflatex_pdf({"\\noindent Surname: \\rule{5cm}{0.4pt}\\par\\bigskip\n"
                     "\\noindent Date of birth: \\_\\_/\\_\\_/\\_\\_\\_\\_\\par\\bigskip\n"
                     "\\noindent Town \\dotfill\\par\\bigskip\n"
                     "\\noindent First name: \\makebox[5cm]{\\dotfill}\\par\\bigskip\n"
                     "\\noindent\\begin{tabular}{|p{4cm}|p{6cm}|}\\hline\nEmail & \\\\\\hline\nPhone & \\\\\\hline\n\\end{tabular}"}),
       {{"Surname:", "Lee", above_line},
        {"birth:", "31/12/1980", after_mask, "__/__/____"},
        {"Town", "Leeds", above_line},
        {"name:", "Ann", above_line},
        {"Email", "ann@example.com", next_cell},
        {"Phone", "0113", next_cell}}},
      {writer_pdf("<html><body><table border=\"1\" cellpadding=\"4\" width=\"100%\"><tr><td width=\"30%\">Email</td>"
                  "<td></td></tr><tr><td>Phone</td><td></td></tr></table><p>Date of birth: __/__/____</p>"
                  "<p>Town " + std::string(120, '.') + "</p></body></html>"),
       {{"Email", "ann@example.com", next_cell},
        {"Phone", "0113", next_cell},
        {"birth:", "31/12/1980", after_mask, "__/__/____"},
        {"Town", "Leeds", above_line}}},
  };
  for (const Form& form : forms) {
    open_file(form.pdf);
    Record items = plan()["items"];
    ASSERT_EQ(items.size(), form.cases.size()) << form.pdf << items.dump();
    ASSERT_FALSE(call("fill_apply", Record::array({items})).contains("error"));
    auto words = poppler_words(save_copy())[0];
    // The whole word must be equal, since "Lee" would otherwise be found in "Leeds", which is on
    // the same page.
    auto word = [&](const std::string& text) {
      for (const PopplerWord& w : words)
        if (w.text == text) return w.box;
      ADD_FAILURE() << form.pdf << ": no " << text;
      return Rect{};
    };
    for (const Case& c : form.cases) {
      Rect label = word(c.label), value = word(c.value);
      // It may stand higher than the label's letters, above the leaders, but on the same line.
      EXPECT_TRUE(value.y1 > label.y0 + 1 && value.y0 < label.y1) << c.value << ": on its label's line";
      if (c.where == above_line) {
        EXPECT_GT(value.x0, label.x1) << c.value;
        // y1 is the bottom of a word's box, so the value must end at least a point higher than its
        // label does.
        EXPECT_LT(value.y1, label.y1 - 1) << c.value << ": its letters stand above the line drawn at the baseline";
      }
      if (c.where == after_mask) {
        EXPECT_GT(value.x0, word(c.printed).x1) << c.value;
      }
      if (c.where == next_cell) {
        // 4 cm are about 113 points, so 110 points from the label's left edge is about where its
        // cell ends.
        EXPECT_GT(value.x0, label.x0 + 110) << c.value << ": past the label's 4 cm cell";
      }
    }
  }
}

// The top of the ink drawn between x0 and x1 from y0 down to y1 (in points), seen at 288 dpi.
double ink_top(const Grey& g, double x0, double x1, double y0, double y1) {
  // At 288 dpi a point is 4 pixels, so row 410 is 102.5 points down. Rows are read from the top,
  // which makes the first dark pixel the highest. With no ink the answer is y1, which callers take
  // to mean that nothing was printed there.
  for (int y = int(y0 * 4); y < int(y1 * 4) && y < g.h; ++y)
    for (int x = int(x0 * 4); x < int(x1 * 4) && x < g.w; ++x)
      if (g.dark(x, y)) return y / 4.0;
  return y1;
}

// Whatever drew the leaders (pdfTeX's dots, \leaders, \_ as rules or as letters, \rule;
// LibreOffice's dots and underscores), a value written over them keeps its descenders clear.
TEST_F(FillTest, ValuesOverLeadersKeepTheirDescendersClear) {
  // Each value has letters or brackets that reach below the baseline, such as g, p and y; a name
  // like Lee would clear the leaders without proving anything.
  forms::details_set({{"last_name", "Gupta"}, {"first_name", "Peggy"}, {"town", "Kingsbridge"},
                      {"email", "zofia@example.org"}, {"phone", "(0113) 496 0000"}},
                     Record());
  struct Form {
    const char* producer;
    fs::path pdf;
    std::vector<std::pair<const char*, const char*>> cases;  // the label's first word, the value's first
  };
  // One body for both pdfTeX forms, with five ways to draw a leader. Only the font encoding
  // differs between them, which changes whether \_ is a rule or a letter.
  std::string tex_body =
      "\\pagestyle{empty}\n\\begin{document}\n"
      "\\noindent Town \\dotfill\\par\\bigskip\n"
      "\\noindent E-mail: \\makebox[6cm]{\\dotfill}\\par\\bigskip\n"
      "\\noindent Surname: \\rule{5cm}{0.4pt}\\par\\bigskip\n"
      "\\noindent First name: \\leaders\\hrule\\hskip 5cm\\kern0pt\\par\\bigskip\n"
      "\\noindent Phone: \\_\\_\\_\\_\\_\\_\\_\\_\\_\\_\\_\\_\\_\\_\\_\\_\\par\n\\end{document}\n";
  // Kept apart from the body so that the font line can go between them, before the document
  // begins.
  std::string a4 = "\\documentclass[11pt]{article}\n\\usepackage[a4paper]{geometry}\n";
  // Poppler splits at spaces, so a value with spaces is looked up by its first word: "(0113)"
  // stands for the whole phone number.
  std::vector<std::pair<const char*, const char*>> tex_cases = {
      {"Town", "Kingsbridge"}, {"E-mail:", "zofia@example.org"}, {"Surname:", "Gupta"}, {"First", "Peggy"},
      {"Phone:", "(0113)"}};
  std::vector<Form> forms = {
      {"pdfTeX", tex_pdf(a4 + tex_body), tex_cases},
      {"pdfTeX T1", tex_pdf(a4 + "\\usepackage[T1]{fontenc}\n" + tex_body), tex_cases},
      {"LibreOffice",
       writer_pdf("<html><body><p>Town " + std::string(100, '.') + "</p><p>Surname: " + std::string(40, '_') +
                  "</p><p>E-mail: . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . .</p></body></html>"),
       {{"Town", "Kingsbridge"}, {"Surname:", "Gupta"}, {"E-mail:", "zofia@example.org"}}},
  };
  for (const Form& form : forms) {
    open_file(form.pdf);
    // This picture must be taken before the fill. Afterwards the value's own ink would lie in the
    // same band and be taken for the leaders.
    Grey leaders = grey_page(save_copy("leaders.pdf"), 288);
    auto labels = poppler_words(form.pdf)[0];
    Record items = plan()["items"];
    ASSERT_EQ(items.size(), form.cases.size()) << form.producer << items.dump();
    ASSERT_FALSE(call("fill_apply", Record::array({items})).contains("error"));
    auto words = poppler_words(save_copy())[0];
    // Takes the list to search, as labels come from the untouched form and values from the filled
    // copy.
    auto word = [&](const std::vector<PopplerWord>& in, const std::string& text) {
      for (const PopplerWord& w : in)
        if (w.text == text) return w.box;
      ADD_FAILURE() << form.producer << ": no " << text;
      return Rect{};
    };
    for (const auto& [label_word, value_word] : form.cases) {
      Rect label = word(labels, label_word), value = word(words, value_word);
      // Looks only under the value's own width, from the top of the label to 6 points below it, so
      // that leaders hanging a little low are still seen.
      double top = ink_top(leaders, value.x0, value.x1, label.y0, label.y1 + 6);
      // Equal to the lower limit would mean no ink was found, and the next check would then prove
      // nothing.
      EXPECT_LT(top, label.y1 + 6) << form.producer << " " << value_word << ": written over its leaders";
      // The 0.25 allowed is one pixel of the picture.
      EXPECT_LE(value.y1, top + 0.25) << form.producer << " " << value_word << ": its descenders clear the leaders";
      // Keeps the value from passing by being pushed up onto the line above.
      EXPECT_GT(value.y1, label.y0) << form.producer << " " << value_word << ": still on its label's line";
    }
  }
}

// The right end of the ink drawn from x0 on, between y0 and y1 (in points), seen at 288 dpi.
double ink_end(const Grey& g, double x0, double y0, double y1) {
  // Unlike the search for the top, this one can't stop early, as a later row may reach further
  // right. A pixel's right side is (x + 1) / 4, so pixel 399 ends at 100 points. With no ink the
  // answer is x0.
  double end = x0;
  for (int y = int(y0 * 4); y < int(y1 * 4) && y < g.h; ++y)
    for (int x = int(x0 * 4); x < g.w; ++x)
      if (g.dark(x, y)) end = std::max(end, (x + 1) / 4.0);
  return end;
}

// A date's pattern is offered whether its blanks are underscores or short drawn rules, and the
// date is written after it.
TEST_F(FillTest, DatePatternsOfEveryProducerTakeTheDateAfterThem) {
  std::string tex = "\\documentclass[11pt]{article}\n\\usepackage[a4paper]{geometry}\n";
  // Builds the same page each time, with only the preamble and the way the blanks are drawn
  // differing, so a failure points to the pattern.
  auto tex_page = [&](const std::string& preamble, const std::string& pattern) {
    return tex_pdf(tex + preamble + "\\pagestyle{empty}\n\\begin{document}\n\\noindent Date of birth: " + pattern +
                   "\\par\n\\end{document}\n");
  };
  const std::string underscores = "\\_\\_/\\_\\_/\\_\\_\\_\\_";
  struct Case {
    const char* producer;
    fs::path pdf;
  };
  std::vector<Case> cases = {
      {"pdfTeX, \\_ drawn as rules", tex_page("", underscores)},
      {"pdfTeX, \\_ as letters", tex_page("\\usepackage[T1]{fontenc}\n", underscores)},
      {"pdfTeX, \\rule", tex_page("", "\\rule{1cm}{0.4pt}/\\rule{1cm}{0.4pt}/\\rule{2cm}{0.4pt}")},
      {"pdfTeX, \\_ as rules with dashes", tex_page("", "\\_\\_-\\_\\_-\\_\\_\\_\\_")},
      {"LibreOffice", writer_pdf("<html><body><p>Date of birth: __/__/____</p></body></html>")},
  };
  for (const Case& c : cases) {
    open_file(c.pdf);
    // Drawn before the fill, or the date itself would count as the end of the pattern.
    Grey before = grey_page(save_copy("pattern.pdf"), 288);
    Record items = plan()["items"];
    ASSERT_EQ(items.size(), 1u) << c.producer << ": " << items.dump();
    EXPECT_EQ(items[0]["match"], "date_of_birth") << c.producer;
    ASSERT_FALSE(call("fill_apply", Record::array({items})).contains("error"));
    Rect label{}, value{};
    auto printed = poppler_words(c.pdf), filled = poppler_words(save_copy());
    for (const PopplerWord& w : printed[0])
      if (w.text == "birth:") label = w.box;
    for (const PopplerWord& w : filled[0])
      if (w.text == "31/12/1980") value = w.box;
    // A date that was not found leaves the box at zero, and the checks on its place would have
    // nothing to measure.
    ASSERT_GT(value.x1, 0) << c.producer << ": the date is written";
    // Starts a point past the label so that its colon isn't taken for the pattern, and goes 3
    // points below it, where rules and underscores may lie.
    double pattern_end = ink_end(before, label.x1 + 1, label.y0, label.y1 + 3);
    // With no ink the end would be just a point past the label, so 20 points show that a pattern
    // was really seen.
    EXPECT_GT(pattern_end, label.x1 + 20) << c.producer << ": the pattern is drawn";
    EXPECT_GT(value.x0, pattern_end) << c.producer << ": after the pattern";
    // A lower and an upper limit together: the date neither touches the pattern nor drifts more
    // than 12 points from it.
    EXPECT_LT(value.x0, pattern_end + 12) << c.producer << ": right after it";
    EXPECT_TRUE(value.y1 > label.y0 + 1 && value.y0 < label.y1) << c.producer << ": on its label's line";
  }
}

// Each letter MuPDF's tool reads from `pdf`, as its stext gives it: the character as written
// there ("S" or "&#x936;") and the baseline it stands on.
std::vector<std::pair<std::string, double>> letters_on_baselines(const fs::path& pdf) {
  std::istringstream lines(checker_output({"mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf.string()}));
  std::vector<std::pair<std::string, double>> out;
  for (std::string line; std::getline(lines, line);) {
    // The space before each name matters: it makes the search find the attribute itself and not
    // the end of a longer name.
    size_t y = line.find(" y=\""), c = line.find(" c=\"");
    if (line.find("<char ") == std::string::npos || y == std::string::npos || c == std::string::npos) continue;
    // Four is the length of the space, c, = and quote before the character. The next quote ends
    // it, since a quote inside a value is escaped in XML. The number is read up to its own closing
    // quote.
    out.emplace_back(line.substr(c + 4, line.find('"', c + 4) - c - 4), std::stod(line.substr(y + 4)));
  }
  return out;
}

// A shaped value (Indian scripts) on a printed form stands on its line as a Latin one does.
TEST_F(FillTest, ShapedValuesOnPrintedLinesStandWhereLatinOnesDo) {
  // One Hindi and one Bengali value, with a Latin one on the same page to measure them by.
  forms::details_set({{"last_name", "शर्मा"}, {"first_name", "বাংলা"}, {"town", "Leeds"}}, Record());
  open_file(pdflatex_pdf({"\\noindent Surname: \\rule{5cm}{0.4pt}\\par\\bigskip\n"
                          "\\noindent First name: \\rule{5cm}{0.4pt}\\par\\bigskip\n"
                          "\\noindent Town: \\rule{5cm}{0.4pt}\\par\\bigskip\n"}));
  Record items = plan()["items"];
  ASSERT_EQ(items.size(), 3u) << items.dump();
  ASSERT_FALSE(call("fill_apply", Record::array({items})).contains("error"));
  auto letters = letters_on_baselines(save_copy());
  // Gives the first such letter on the page. S, F and T begin the labels, L is found only in
  // Leeds, and the two codes are the first letters of the Hindi and Bengali values.
  auto baseline = [&](const std::string& c) {
    for (const auto& [letter, y] : letters)
      if (letter == c) return y;
    ADD_FAILURE() << "no " << c;
    return 0.0;
  };
  // How far above its label's baseline each value stands: the labels begin S, F and T.
  double latin = baseline("T") - baseline("L");
  EXPECT_GT(latin, 0.5) << "above the rule drawn along the baseline";
  // Measured against the Latin value and not a fixed number, so the height above the rule may
  // change as long as it changes for all scripts alike.
  EXPECT_NEAR(baseline("S") - baseline("&#x936;"), latin, 0.25) << "Hindi";
  EXPECT_NEAR(baseline("F") - baseline("&#x9ac;"), latin, 0.25) << "Bengali";
}

TEST_F(FillTest, TheAiPlacesWhatTheRulesCantAndNeverASignature) {
  fake_ai::Server relay("127.0.0.2");
  relay.set_relay("relay-code-1", fake_ai::Json::object());
  // A rule places surname, so works is the first box asked about and becomes b0. The answer for b1
  // is bait: were the signature box asked about too, it would be given the full name.
  relay.set_decisions({{"b0", {{"choice", "employer"}, {"probabilities", {{"employer", 0.9}}}}},
                       {"b1", {{"choice", "full_name"}, {"probabilities", {{"full_name", 0.9}}}}}});
  ai::ai_update([&](Record& cfg) {
    cfg = ai::apply_patch(cfg, {{"enabled", true}, {"decide", {{"provider", "relay"}}}, {"base_urls", {{"relay", relay.url()}}}});
  });
  ai::secrets().set("relay", "relay-code-1");
  open_file(pdflatex_pdf({"\\begin{Form}\n"
                          "\\noindent\\TextField[name=surname,width=5cm]{Surname:}\\par\\bigskip\n"
                          "\\noindent\\TextField[name=works,width=5cm]{Works for:}\\par\\bigskip\n"
                          "\\noindent\\TextField[name=sig,width=5cm]{Signature:}\\par\\bigskip\n"
                          "\\end{Form}"},
                         HYPERREF));
  Record p = plan(true);
  EXPECT_EQ(p["ai_used"], true);
  Record works = by_name(p["items"], "works");
  EXPECT_EQ(works["match"], "employer");
  EXPECT_EQ(works["source"], "ai");
  EXPECT_EQ(works["value"], "Acme Ltd");
  EXPECT_TRUE(by_name(p["items"], "sig")["match"].is_null()) << "a signature box is never asked about";
  auto sent = relay.requests(fake_ai::Route::decisions);
  ASSERT_EQ(sent.size(), 1u);
  // Surname was settled by a rule and the signature is held back, so works alone is sent.
  EXPECT_EQ(sent[0].json["state"]["boxes"].size(), 1u);
  // The whole body is searched, not just the boxes, so a saved value would be found wherever it
  // was put.
  for (const char* saved : {"Lee", "Acme", "1980", "Leeds"})
    EXPECT_EQ(sent[0].body.find(saved), std::string::npos) << "no saved value leaves: " << saved;

  // An answer that isn't JSON is a note; the rules' matches stand.
  fake_ai::Reply broken;
  broken.body = "<html>busy</html>";
  // This queued reply is used for the next request in place of the decisions set above.
  relay.push(fake_ai::Route::decisions, broken);
  p = plan(true);
  EXPECT_EQ(p["ai_used"], false);
  EXPECT_TRUE(p["ai_note"].is_string()) << p.dump();
  EXPECT_EQ(by_name(p["items"], "surname")["value"], "Lee");
  // Without the answer, works is unplaced again: the match from the earlier plan isn't carried
  // over.
  EXPECT_TRUE(by_name(p["items"], "works")["match"].is_null());
}

}  // namespace
}  // namespace oz::test
