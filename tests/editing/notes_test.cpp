// Notes on markups, their colours, the notes box and the export another app reads.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "document/stores/docmemory.h"
#include "editing/notes/colour_names.h"
#include "shell/memory/memory_store.h"
#include "tests/editing/edit_fixture.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

// Checks colour names, notes on markups and the exported notes. The colour table expects the
// nearest named colour, with black for text that is no colour. The other tests share a fixture
// that opens a two-page document; they mark the box around some words and hand the xref from the
// answer to later calls. Exports are compared as whole text with golden files once the time of
// export is replaced by fixed words.
TEST(ColourName, NearestNamedColourWithTiesToTheEarlierRow) {
  struct Case {
    const char* colour;
    const char* name;
  } cases[] = {
      {"#ffd60a", "yellow"},  {"#fcc010", "yellow"},    {"#fca010", "orange"}, {"#33c0ff", "blue"},  // tie with dark blue
      {"#7d570f", "black"},   // tie with orange
      {"#88de30", "yellow"},  // tie with green
      {"nonsense", "black"},  {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(colour_name(c.colour), c.name) << c.colour;
}

// Reads in binary so that line ends are compared as written; a file that can't be opened gives an
// empty string, which then fails the comparison.
std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The export's time of day is the only thing that changes from run to run.
std::string undated(std::string text) {
  // One pattern serves the sentence in the Markdown export, the other the "exported" value in the
  // JSON one. The golden files are read without this step, so they must hold the words DAY and
  // TIME themselves.
  text = std::regex_replace(text, std::regex(R"(on \d{1,2} [A-Z][a-z]{2} \d{4}\.)"), "on DAY.");
  return std::regex_replace(text, std::regex(R"("exported": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")"), R"("exported": "TIME")");
}

std::filesystem::path golden(const char* name) { return source_dir() / "tests/editing/golden" / name; }

// The base class has already made the folder and the bridge when this constructor runs, so it can
// open the document at once.
struct Notes : EditCalls {
  std::filesystem::path file;
  Notes() {
    // The "_edited" in the name matters: the export test expects it to be dropped from the default
    // file name.
    open(plain_pdf(2), "report_edited.pdf");
    file = dir.path() / "report_edited.pdf";
  }
  // Takes the first match of `first` and the next match of `last` from there on; the same word
  // twice gives that word's own box. Only the right edge comes from the last word, so both must
  // stand on one line.
  Record words_between(const std::string& first, const std::string& last, int page = 0) {
    Record layout = call("page_layout", Record::array({page}));
    Record box;
    for (const Record& w : layout["words"]) {
      std::string t = w[4].get<std::string>();
      if (t == first && box.is_null()) box = Record::array({w[0], w[1], w[2], w[3]});
      if (t == last && !box.is_null()) {
        box[2] = w[2];
        return box;
      }
    }
    ADD_FAILURE() << first << " .. " << last;
    // The failure is already recorded; a small valid box lets the calling test run on.
    return Record::array({0, 0, 1, 1});
  }
  int mark(const char* kind, Record rect, int page = 0) {
    Record answer = call("annotate", Record::array({page, kind, Record{{"rects", Record::array({rect})}}, Record::object()}));
    return answer["xref"].get<int>();
  }
};

// The steps build on each other, each meeting the note the one before left. "  Check this  " is
// stored trimmed, so "Check this\n" is the same note and adds no undo step, while text of spaces
// alone trims to nothing and removes the note.
TEST_F(Notes, ANoteIsOneStepUnlessItIsTheSameAndOnlyMarkupsHaveThem) {
  int xref = mark("highlight", words_between("quick", "brown"));
  struct Step {
    const char* text;
    const char* status;
    bool step;
  } steps[] = {
      {"  Check this  ", "Note added. Point at the highlight to read it.", true},
      {"Check this\n", "Nothing changed.", false},
      {"Check that", "Note changed.", true},
      {"   ", "Note removed.", true},
  };
  for (const Step& s : steps) {
    size_t before = undo_steps();
    Record answer = call("annot_note", Record::array({0, xref, s.text}));
    EXPECT_EQ(answer["status"], s.status) << s.text;
    EXPECT_EQ(undo_steps(), before + (s.step ? 1 : 0)) << s.text;
    if (!s.step) {
      EXPECT_TRUE(answer["changed"].is_null());
    }
  }
  call("annotate", Record::array({0, "note", Record{{"pt", Record::array({300, 500})}, {"text", "Hi"}}, Record::object()}));
  // Index 1, because the highlight made first is still at index 0 even with its note removed.
  Record note = call("page_layout", Record::array({0}))["annots"][1];
  ASSERT_EQ(note["kind"], "note");
  size_t before = undo_steps();
  EXPECT_EQ(call("annot_note", Record::array({0, note["xref"], "x"}))["error"],
            "Only highlights, underlines and strike-throughs have notes - use Edit text for this.");
  EXPECT_EQ(call("annot_colour", Record::array({0, note["xref"], "#ff0000"}))["error"],
            "Only highlights, underlines and strike-throughs can change colour.");
  EXPECT_EQ(undo_steps(), before);
}

// The two highlights and the underline are counted together as "3 highlights" in the status. The
// marks, notes and bookmarks must all be in place before the first export, since both formats are
// compared with golden files of the same content.
TEST_F(Notes, ExportMatchesTheGoldenFilesAndNamesWhatWent) {
  int highlight = mark("highlight", words_between("quick", "brown"));
  call("annot_note", Record::array({0, highlight, "Check this\nfigure"}));
  call("annot_colour", Record::array({0, highlight, "#33c0ff"}));
  mark("underline", words_between("Line", "1"));
  mark("highlight", Record::array({400, 700, 450, 720}));  // over no words
  call("annotate", Record::array({1, "note", Record{{"pt", Record::array({300, 500})}, {"text", "Call Ann"}}, Record::object()}));
  call("annotate", Record::array({1, "textbox", Record{{"pt", Record::array({72, 600})}, {"text", "Box text"}}, Record::object()}));
  // Unlike a note on a markup, the notes box keeps its outer spaces and line break.
  EXPECT_EQ(call("doc_notes", Record::array({"  My own notes: Grüße\n"})), (Record{{"notes", "  My own notes: Grüße\n"}, {"remembers", true}}));
  // The bookmarks are put straight into the memory store, under the fingerprint of the file,
  // without a bridge call.
  memory_store().update(fingerprint(file), Record{{"bookmarks", Record::array({0, 1})}});

  Record md = call("export_notes", Record::array({"md", (dir.path() / "out.txt").string()}));
  EXPECT_EQ(md["saved"], (dir.path() / "out.md").string()) << "the format's extension";
  EXPECT_EQ(md["status"], "Exported 3 highlights and 2 notes as out.md.");
  EXPECT_EQ(undated(file_text(dir.path() / "out.md")), file_text(golden("notes.md")));
  call("export_notes", Record::array({"json", (dir.path() / "out.json").string()}));
  EXPECT_EQ(undated(file_text(dir.path() / "out.json")), file_text(golden("notes.json")));

  // Beside the document, without "_edited", made free.
  EXPECT_EQ(call("export_notes")["saved"], (dir.path() / "report - notes.md").string());
  // The first export now holds the plain name, so the next one gets a number and doesn't overwrite
  // it.
  EXPECT_EQ(call("export_notes")["saved"], (dir.path() / "report - notes (2).md").string());
  EXPECT_TRUE(call("export_notes", Record::array({"md", "relative.md"})).contains("error"));
}

// A folder that can't be written (here a file stands where the folder should be, which
// stops root too): the file goes to the Documents folder, and the status says so.
TEST_F(Notes, AnExportThatCantBeWrittenWhereAskedSaysWhereItWent) {
  std::filesystem::path not_a_folder = dir.path() / "plain.txt";
  std::ofstream(not_a_folder) << "a file";
  std::filesystem::path documents = std::filesystem::path(std::getenv("HOME")) / "Documents";
  std::filesystem::create_directories(documents);
  Record answer = call("export_notes", Record::array({"md", (not_a_folder / "mine.md").string()}));
  // With a default, an answer without "saved" fails the checks below and is printed, instead of
  // throwing here.
  std::filesystem::path saved = answer.value("saved", std::string());
  EXPECT_EQ(saved.parent_path(), documents) << answer.dump();
  EXPECT_TRUE(std::filesystem::exists(saved));
  std::string status = answer.value("status", std::string());
  // Built from the name really used, as a file already in Documents could force another one. The
  // count in the middle of the status is left unchecked.
  std::string tail = " as " + saved.filename().string() + " in " + documents.string() + " - the folder chosen can't be written to.";
  EXPECT_TRUE(status.starts_with("Exported ") && status.ends_with(tail)) << status;
  // This file lies outside the test's temporary folder, so it has to be removed by hand.
  std::filesystem::remove(saved);
}

TEST_F(Notes, NothingToExportSaysYourNotes) {
  open(plain_pdf(3), "blank.pdf");  // other bytes: the memory of the other tests' document stays out
  Record answer = call("export_notes");
  // With nothing to count, the status says "your notes" in place of numbers, and a file is written
  // all the same.
  EXPECT_EQ(answer["status"], "Exported your notes as blank - notes.md.");
  EXPECT_NE(file_text(answer["saved"].get<std::string>()).find("(No notes, highlights or bookmarks yet.)\n"), std::string::npos);
}

}  // namespace
}  // namespace oz::test
