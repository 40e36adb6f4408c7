// The file a save writes after the window's dialog: a name the save changes to an existing
// file is asked about as the dialog asks, and "no" opens the dialog again on that name.
#include "shell/files/save_target.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/compose.h"
#include "base/files.h"
#include "shell/bridge/bridge.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Answers the dialogs and questions in the order given; writes down what it was shown.
class ScriptedWindow : public PageWindow {
 public:
  void callback(const std::string&, const Record&) override {}
  std::vector<fs::path> open_dialog(const std::vector<FileFilter>&, bool) override { return {}; }
  std::optional<fs::path> save_dialog(const fs::path& folder, const std::string& name,
                                      const std::vector<FileFilter>&) override {
    // Noted before a pick is looked for, so a dialog that ends up cancelled is counted too. With
    // no picks left the dialog answers as cancelled, which also ends the asking again after a
    // "no".
    offered.push_back(folder / name);
    if (picks.empty()) return std::nullopt;
    fs::path pick = picks.front();
    picks.pop_front();
    return pick;
  }
  std::optional<fs::path> folder_dialog() override { return {}; }
  bool ask_yes_no(const std::string&, const std::string& text) override {
    questions.push_back(text);
    // A question without a scripted answer counts as "no", so a question the test did not expect
    // can't lead to a file being replaced.
    bool yes = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    return yes;
  }
  std::deque<fs::path> picks;
  std::deque<bool> answers;
  std::vector<fs::path> offered;
  std::vector<std::string> questions;
};

TEST(SaveTarget, OnlyANameTheSaveChangedToAnExistingFileIsAskedAbout) {
  test::TempDir dir{"target"};
  write_file(dir / "notes.pdf", "ten pages");
  // The capital extension shows that the rule ignores case: the name is kept as picked, and since
  // nothing was changed no question follows.
  write_file(dir / "kept.PDF", "kept");
  // An empty written means that the save was cancelled. The last two numbers count the questions
  // asked and the times the dialog opened.
  struct Case {
    std::vector<const char*> picks;
    std::vector<bool> answers;
    std::optional<const char*> written;
    size_t questions;
    size_t dialogs;
  };
  // "notes" gains the extension and "notes.txt" has its own exchanged, so both end at the existing
  // notes.pdf and are asked about. After a "no", a second pick such as "other" is written as
  // other.pdf; without one the save is cancelled on the second dialog.
  const Case cases[] = {
      {{"fresh"}, {}, "fresh.pdf", 0, 1},
      {{"notes.pdf"}, {}, "notes.pdf", 0, 1},  // the dialog asked about this one itself
      {{"kept.PDF"}, {}, "kept.PDF", 0, 1},
      {{"notes"}, {true}, "notes.pdf", 1, 1},
      {{"notes.txt"}, {true}, "notes.pdf", 1, 1},
      {{"notes"}, {false}, std::nullopt, 1, 2},
      {{"notes", "other"}, {false}, "other.pdf", 1, 2},
  };
  for (const Case& c : cases) {
    ScriptedWindow window;
    for (const char* pick : c.picks) window.picks.push_back(dir / pick);
    window.answers.assign(c.answers.begin(), c.answers.end());
    auto target = choose_save_target(window, dir.path(), "Report.pdf", {{"PDF files", {"*.pdf"}}}, extension_rule(".pdf"));
    std::string label = c.picks.front();
    // Stops the test on a mismatch, so that the expected name can be read below whenever there is
    // a target.
    ASSERT_EQ(target.has_value(), c.written.has_value()) << label;
    if (target) {
      EXPECT_EQ(*target, dir / *c.written) << label;
    }
    EXPECT_EQ(window.questions.size(), c.questions) << label;
    EXPECT_EQ(window.offered.size(), c.dialogs) << label;
    if (c.questions) {
      // Each case with a question ends at notes.pdf, so one expected text serves them all.
      EXPECT_EQ(window.questions[0], replace_question(dir / "notes.pdf"));
    }
    // The dialog opens again on the name that would have been written.
    if (c.dialogs > 1) {
      EXPECT_EQ(window.offered[1], dir / "notes.pdf") << label;
    }
  }
  // The question shows the file name without its folder, in curly quotes.
  EXPECT_EQ(replace_question(dir / "notes.pdf"), "A file named \u201cnotes.pdf\u201d already exists. Do you want to replace it?");
}

TEST(SaveTarget, SaveAsLeavesAnExistingFileAloneUnlessThePersonSaysYes) {
  test::TempDir dir{"saveas"};
  std::unique_ptr<Bridge> bridge = make_bridge();
  // Held here as well as by the bridge, so the test can script new answers between the saves.
  auto window = std::make_shared<ScriptedWindow>();
  bridge->set_window(window);
  test::write_bytes(dir / "doc.pdf", test::plain_pdf(1));
  write_file(dir / "notes.pdf", "ten pages");
  ASSERT_FALSE(bridge->tab_call(nullptr, "open_file", Record::array({(dir / "doc.pdf").string()})).contains("error"));
  // One pick and a "no": the dialog opens a second time, finds no pick and cancels, so the save
  // answers cancelled and the old text stays.
  window->picks = {dir / "notes"};
  window->answers = {false};
  EXPECT_EQ(bridge->tab_call(nullptr, "save_as", Record::array()), Record({{"cancelled", true}}));
  EXPECT_EQ(read_file(dir / "notes.pdf"), "ten pages");
  window->picks = {dir / "notes.txt"};
  window->answers = {true};
  Record saved = bridge->tab_call(nullptr, "save_as", Record::array());
  EXPECT_EQ(saved["saved"], (dir / "notes.pdf").string()) << saved.dump();
  // Looks only at the very start of the file. The PDF header there shows that the text was
  // replaced by the document.
  EXPECT_EQ(read_file(dir / "notes.pdf").rfind("%PDF", 0), 0u);
}

}  // namespace
}  // namespace oz
