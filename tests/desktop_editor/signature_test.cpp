// The Sign tool's hand signature: the saved-signature question, the signature dialog driven
// through its own widgets, what lands on the page as Poppler reads it, and clearing it.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "base/files.h"
#include "base/text.h"
#include "document/signatures/saved_signature.h"
#include "shell/files/places.h"
#include "signing/identity.h"
#include "tests/desktop_editor/editor_window.h"
#include "tests/editing/grey_page.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// The dialog's side: scripts run once it shows, and its own message boxes answered with
// OK and kept with the window's.
constexpr const char* kDialogScript = R"TCL(
namespace eval pe_test {
    variable dialog_seen 0
    variable script_error ""
}
# Once the drawing area shows. A script that fails or leaves the dialog open closes it, so
# that the test ends and reports it.
proc pe_test::when_dialog {script} {
    if {[winfo exists .signature.tabs.draw.c] && [winfo viewable .signature.tabs.draw.c]} {
        set pe_test::dialog_seen 1
        if {[catch {uplevel #0 $script} error]} {
            set pe_test::script_error $error
        } elseif {[winfo exists .signature]} {
            set pe_test::script_error "the dialog stayed open"
        }
        if {[winfo exists .signature]} {
            pe_ui::sig::finish {}
        }
    } else {
        after 10 [list pe_test::when_dialog $script]
    }
}
proc pe_test::watch_dialog {} {
    set w .signature.__tk__messagebox
    if {[winfo exists $w] && [winfo ismapped $w]} {
        lappend pe_test::boxes [list [wm title $w] [$w.msg cget -text]]
        $w.ok invoke
    }
    after 10 pe_test::watch_dialog
}
pe_test::watch_dialog
# A stroke through the points given, as the mouse would draw it.
proc pe_test::stroke {args} {
    set c .signature.tabs.draw.c
    lassign $args x y
    event generate $c <ButtonPress-1> -x $x -y $y
    foreach {x y} [lrange $args 2 end] {
        event generate $c <Motion> -x $x -y $y -state 256
    }
    event generate $c <ButtonRelease-1> -x $x -y $y -state 256
}
proc pe_test::type_name {name} {
    .signature.tabs select 1
    .signature.tabs.type.name delete 0 end
    .signature.tabs.type.name insert end $name
}
)TCL";

// Rows of `pdfimages -list` of this type ("image", "smask").
int image_rows(const fs::path& pdf, const std::string& type) {
  std::istringstream rows(output_of({"/usr/bin/pdfimages", "-list", pdf.string()}));
  int n = 0;
  for (std::string line; std::getline(rows, line);) {
    std::istringstream row(line);
    std::string page, num, kind;
    n += (row >> page >> num >> kind) && kind == type;
  }
  return n;
}

const std::string kQuestionTail = " signature?\n\nYes = use it\nNo = make a new one";

class HandSignature : public EditorWindow {
 protected:
  void SetUp() override {
    EditorWindow::SetUp();
    if (HasFatalFailure()) return;
    tcl(kDialogScript);
  }
  void TearDown() override {
    if (program) {
      EXPECT_EQ(var("pe_test::script_error"), "");
    }
    EditorWindow::TearDown();
  }

  void open_blank(int rotation = 0) {
    start({write_in("in.pdf", blank_pdf(rotation)).string()});
    ASSERT_TRUE(editor().model());
  }
  // Runs the script in the dialog once it shows.
  void when_dialog(const std::string& script) { call({"pe_test::when_dialog", script}); }
  // Places into this rectangle of the page as shown at zoom 1.
  void place(double x0, double y0, double x1, double y1) {
    editor().place_signature(model().rect_to_page(0, x0, y0, x1, y1));
  }
  fs::path saved() {
    ui->files = {dir / "out.pdf"};
    EXPECT_TRUE(editor().save_as());
    output_of({"/usr/bin/qpdf", "--check", (dir / "out.pdf").string()});
    return dir / "out.pdf";
  }
  fs::path slot() { return config_dir() / "signature.json"; }
  void store(const Record& record) {
    fs::create_directories(config_dir());
    write_bytes(slot(), record.dump());
  }
  Record stored() { return Record::parse(read_file(slot())); }
  int steps() { return int(model().undo_stack().size()); }
  std::string var(const std::string& name) { return tcl("set " + name); }
};

// A drawing 200 x 100 in the drawing area (a top and a bottom line and a left upright),
// dragged 300 x 100 at (100, 100) as shown: it lands 200 x 100, centred, upright as drawn.
class DrawnSignature : public HandSignature, public ::testing::WithParamInterface<int> {};

TEST_P(DrawnSignature, KeepsItsProportionsCentredAndUprightAsShown) {
  open_blank(GetParam());
  when_dialog(R"(
      pe_test::stroke 100 50 200 50 300 50
      pe_test::stroke 100 150 200 150 300 150
      pe_test::stroke 100 50 100 100 100 150
      set pe_test::drawn [llength [.signature.tabs.draw.c find withtag stroke]]
      .signature.bottom.use invoke)");
  place(100, 100, 400, 200);

  EXPECT_EQ(var("pe_test::drawn"), "6") << "each segment drawn as the mouse moves";
  EXPECT_EQ(steps(), 1);
  EXPECT_TRUE(boxes().empty());
  Record kept = stored();
  EXPECT_EQ(kept["type"], "ink");
  EXPECT_EQ(kept["colour"], DEFAULT_INK);
  ASSERT_EQ(kept["strokes"].size(), 3u);
  EXPECT_DOUBLE_EQ(kept["strokes"][0][2][0].get<double>(), 300 / 520.0);
  EXPECT_DOUBLE_EQ(kept["strokes"][0][2][1].get<double>(), 50 / 200.0);

  expect_wide_drawing_placed(grey_page(saved()));
}

INSTANTIATE_TEST_SUITE_P(Turns, DrawnSignature, ::testing::Values(0, 90));

// The signer's name, typed in the handwriting face: the preview follows the name, and the
// page gets the face embedded with the name inside the rectangle.
TEST_F(HandSignature, ATypedNameIsWrittenInTheChosenHandwritingFace) {
  save_profile({{"name", "Ada Lovelace"}});
  open_blank();
  when_dialog(R"(
      set t .signature.tabs.type
      .signature.tabs select 1
      set pe_test::prefilled [$t.name get]
      set pe_test::styles [$t.style cget -values]
      set pe_test::first [$t.preview find withtag drawn]
      $t.name delete 0 end
      set pe_test::hint [$t.preview itemcget hint -text]
      set pe_test::hint_fill [$t.preview itemcget hint -fill]
      $t.name insert end "  Ada Lovelace "
      $t.style set DancingScript-Regular
      event generate $t.style <<ComboboxSelected>>
      set pe_test::drawn [llength [$t.preview find withtag drawn]]
      set pe_test::preview_size [list [image width pe_sig_preview] [image height pe_sig_preview]]
      .signature.bottom.use invoke)");
  place(100, 100, 400, 160);

  EXPECT_EQ(var("pe_test::prefilled"), "Ada Lovelace");
  EXPECT_NE(var("pe_test::styles").find("DancingScript-Regular"), std::string::npos);
  EXPECT_NE(var("pe_test::first"), "") << "the profile's name is drawn from the start";
  EXPECT_EQ(var("pe_test::hint"), "Type your name above");
  EXPECT_EQ(var("pe_test::hint_fill"), "#999");
  EXPECT_EQ(var("pe_test::drawn"), "1");
  EXPECT_EQ(var("pe_test::preview_size"), "520 120");
  EXPECT_EQ(steps(), 1);
  Record kept = stored();
  EXPECT_EQ(kept["name"], "Ada Lovelace");
  EXPECT_NE(kept["font"].get<std::string>().find("DancingScript-Regular"), std::string::npos);

  fs::path out = saved();
  std::string fonts = output_of({"/usr/bin/pdffonts", out.string()});
  EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(Dancing ?Script.*\byes\b)"))) << fonts;
  std::string words = output_of({"/usr/bin/pdftotext", "-bbox", out.string(), "-"});
  std::regex word(R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)<)re");
  std::string text;
  for (std::sregex_iterator it(words.begin(), words.end(), word), end; it != end; ++it) {
    text += (*it)[5].str() + " ";
    EXPECT_GE(std::stod((*it)[1]), 100 - 1);
    EXPECT_GE(std::stod((*it)[2]), 100 - 1);
    EXPECT_LE(std::stod((*it)[3]), 400 + 1);
    EXPECT_LE(std::stod((*it)[4]), 160 + 1);
  }
  EXPECT_EQ(text, "Ada Lovelace ");
}

// Without handwriting faces the one style is the italic serif, which a typed record names as
// no font; the name crosses as it was typed.
TEST_F(HandSignature, WithoutHandwritingFacesTheStyleIsTheFallback) {
  when_dialog(R"(
      .signature.tabs select 1
      set pe_test::styles [.signature.tabs.type.style cget -values]
      set pe_test::shown [.signature.tabs.type.style get]
      set pe_test::drawn [llength [.signature.tabs.type.preview find withtag drawn]]
      .signature.bottom.use invoke)");
  std::optional<Record> made = ui->ask_signature("Zoë Ça", {});
  EXPECT_EQ(var("pe_test::styles"), "{(no handwriting fonts found - italic serif)}");
  EXPECT_EQ(var("pe_test::shown"), "(no handwriting fonts found - italic serif)");
  EXPECT_EQ(var("pe_test::drawn"), "1");
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, (Record{{"type", "typed"}, {"name", "Zoë Ça"}, {"font", nullptr}, {"colour", DEFAULT_INK}}));
}

// A name no installed face can draw says why in the preview.
TEST_F(HandSignature, APreviewThatCantBeDrawnSaysWhy) {
  open_blank();
  // U+0378 is no letter: no face has it.
  when_dialog(R"(
      pe_test::type_name "Ann \u0378"
      set pe_test::failed [.signature.tabs.type.preview itemcget failed -text]
      set pe_test::drawn [.signature.tabs.type.preview find withtag drawn]
      .signature.bottom.cancel invoke)");
  place(100, 100, 400, 200);
  EXPECT_TRUE(var("pe_test::failed").starts_with("(preview unavailable: ")) << var("pe_test::failed");
  EXPECT_TRUE(var("pe_test::failed").ends_with(")"));
  EXPECT_EQ(var("pe_test::drawn"), "");
  EXPECT_EQ(steps(), 0);
}

// The saved signature's question: yes places it, no makes a new one, cancel stops.
struct QuestionCase {
  const char* label;
  const char* button;
  bool dialog;     // the signature dialog opened
  int steps;       // undo steps added
  const char* kept_type;  // signature.json's type afterwards
};

void PrintTo(const QuestionCase& c, std::ostream* out) { *out << c.label; }

class SavedQuestion : public HandSignature, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(SavedQuestion, DecidesWhatIsPlaced) {
  const QuestionCase& c = GetParam();
  store({{"type", "ink"}, {"strokes", {{{0.1, 0.2}, {0.9, 0.8}}}}, {"colour", "#000000"}});
  open_blank();
  answer({c.button});
  when_dialog(R"(
      pe_test::type_name "Bo Diddley"
      .signature.bottom.use invoke)");
  place(100, 100, 400, 200);

  ASSERT_FALSE(boxes().empty());
  EXPECT_EQ(boxes().front(), (Box{"Signature", "Use your saved hand-drawn" + kQuestionTail}));
  EXPECT_EQ(var("pe_test::dialog_seen"), c.dialog ? "1" : "0");
  EXPECT_EQ(steps(), c.steps);
  EXPECT_EQ(stored()["type"], c.kept_type);
  if (c.steps == 0) return;
  std::string json = output_of({"/usr/bin/qpdf", "--json", saved().string()});
  EXPECT_EQ(json.find("/Ink") != std::string::npos, std::string(c.kept_type) == "ink");
  if (c.dialog) {
    EXPECT_NE(output_of({"/usr/bin/pdftotext", (dir / "out.pdf").string(), "-"}).find("Bo Diddley"), std::string::npos);
  }
}

const QuestionCase kQuestionCases[] = {
    {"yes_uses_it", "yes", false, 1, "ink"},
    {"no_makes_a_new_one", "no", true, 1, "typed"},
    {"cancel_stops", "cancel", false, 0, "ink"},
};

INSTANTIATE_TEST_SUITE_P(Answers, SavedQuestion, ::testing::ValuesIn(kQuestionCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A typed signature is named by its name in the question.
TEST_F(HandSignature, TheQuestionNamesATypedSignature) {
  store({{"type", "typed"}, {"name", "Ann Lee"}, {"font", nullptr}, {"colour", "#1a237e"}});
  open_blank();
  answer({"cancel"});
  place(100, 100, 400, 200);
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Signature", "Use your saved typed 'Ann Lee'" + kQuestionTail}}));
  EXPECT_EQ(steps(), 0);
}

// The app's photographed signature is offered, placed as its picture, and never rewritten.
TEST_F(HandSignature, APhotographedSignatureIsPlacedAsOnePicture) {
  std::string png = render_signature_png({{"type", "ink"}, {"strokes", {{{0.1, 0.5}, {0.9, 0.5}}}}, {"colour", "#000000"}},
                                         300, 100);
  store({{"type", "image"}, {"png", base64(png)}});
  const std::string before = read_file(slot());
  open_blank();
  answer({"yes"});
  place(100, 100, 400, 200);

  EXPECT_EQ(boxes(), (std::vector<Box>{{"Signature", "Use your saved hand-drawn" + kQuestionTail}}));
  EXPECT_EQ(steps(), 1);
  EXPECT_EQ(image_rows(saved(), "image"), 1);
  EXPECT_EQ(read_file(slot()), before);
}

// "Use signature" without a signature keeps the dialog with its sentence; Cancel then adds
// nothing and saves nothing.
struct RefusalCase {
  const char* label;
  const char* script;  // run in the dialog before "Use signature"
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.label; }

class SignatureRefusals : public HandSignature, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SignatureRefusals, KeepTheDialog) {
  const RefusalCase& c = GetParam();
  open_blank();
  when_dialog(std::string(c.script) + R"(
      .signature.bottom.use invoke
      set pe_test::stayed [winfo exists .signature]
      .signature.bottom.cancel invoke)");
  place(100, 100, 400, 200);

  EXPECT_EQ(boxes(), (std::vector<Box>{{"Signature", c.message}}));
  EXPECT_EQ(var("pe_test::stayed"), "1");
  EXPECT_EQ(steps(), 0);
  EXPECT_FALSE(fs::exists(slot()));
}

const char* const kDrawFirst = "Draw your signature first, or switch to the Type tab.";
const RefusalCase kRefusals[] = {
    {"blank_name", "pe_test::type_name {   }", "Type your name first."},
    {"nothing_drawn", "", kDrawFirst},
    {"one_point", "pe_test::stroke 50 50", kDrawFirst},
    {"cleared", "pe_test::stroke 50 50 90 90; .signature.tabs.draw.clear invoke", kDrawFirst},
    {"name_typed_but_draw_tab", "pe_test::type_name Ann; .signature.tabs select 0", kDrawFirst},
};

INSTANTIATE_TEST_SUITE_P(Table, SignatureRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.label); });

// A signature that can't be kept is an error box, and nothing is placed.
TEST_F(HandSignature, ASaveFailureIsShownAndPlacesNothing) {
  open_blank();
  fs::create_directories(slot() / "in the way");
  when_dialog(R"(
      pe_test::stroke 100 50 200 80 300 50
      .signature.bottom.use invoke)");
  place(100, 100, 400, 200);
  std::vector<Box> shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "PDF Editor");
  EXPECT_EQ(steps(), 0);
}

// A new ink colour recolours what is drawn and the preview, and goes with the signature.
TEST_F(HandSignature, TheInkColourRecoloursTheStrokes) {
  open_blank();
  tcl("proc pe_ui::sig::pick_colour {parent initial} {set ::pe_test::initial $initial; return #00aa00}");
  when_dialog(R"(
      pe_test::stroke 100 50 200 80 300 50
      pe_test::type_name Ann
      set before [pe_sig_preview data]
      .signature.bottom.ink invoke
      set pe_test::repainted [expr {[pe_sig_preview data] ne $before}]
      .signature.tabs select 0
      set pe_test::fills [lsort -unique [lmap i [.signature.tabs.draw.c find withtag stroke] {
          .signature.tabs.draw.c itemcget $i -fill}]]
      set pe_test::button [.signature.bottom.ink cget -bg]
      .signature.bottom.use invoke)");
  place(100, 100, 400, 200);

  EXPECT_EQ(var("pe_test::initial"), DEFAULT_INK);
  EXPECT_EQ(var("pe_test::fills"), "{#00aa00}");
  EXPECT_EQ(var("pe_test::button"), "#00aa00");
  EXPECT_EQ(var("pe_test::repainted"), "1") << "the preview takes the new colour";
  EXPECT_EQ(stored()["colour"], "#00aa00");
  EXPECT_EQ(steps(), 1);
}

// The Page menu's entry, right after extracting the page, removes the saved signature.
TEST_F(HandSignature, ThePageMenuClearsTheSavedSignature) {
  store({{"type", "typed"}, {"name", "Ann Lee"}});
  int extract = std::stoi(call({".mb.page", "index", "Extract this page to a new PDF…"}));
  EXPECT_EQ(call({".mb.page", "entrycget", std::to_string(extract + 1), "-label"}),
            "Clear signature stored for 'Sign' tool");

  menu(".mb.page", "Clear signature stored for 'Sign' tool");
  EXPECT_FALSE(fs::exists(slot()));
  menu(".mb.page", "Clear signature stored for 'Sign' tool");
  EXPECT_EQ(boxes(), (std::vector<Box>(2, Box{"PDF Editor", "Saved signature removed."})));
}

}  // namespace
}  // namespace oz::test
