// Saving a translation as text or as the translated PDF: refusals before any dialog, the
// proposed name, the chosen name's extension, the text file's bytes, and the PDF's pages.
#include "translate/translate_save.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "shell/startup/page_window.h"
#include "tests/document/model_test_util.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"
#include "translate/bridge_translate.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// The window plays both the dialogs and the person using them. A test sets `answer` before a call,
// and an empty `answer` stands for a cancelled save dialog. What the dialog was offered stays
// readable afterwards.
class FakeWindow : public PageWindow {
 public:
  void callback(const std::string&, const Record&) override {}
  std::vector<fs::path> open_dialog(const std::vector<FileFilter>&, bool) override { return {}; }
  std::optional<fs::path> save_dialog(const fs::path& folder, const std::string& name,
                                      const std::vector<FileFilter>& filters) override {
    ++opened;
    offered = folder / name;
    // `at` throws on an empty list, so a dialog opened without a filter can't pass unnoticed.
    filter = filters.at(0).label;
    return answer;
  }
  std::optional<fs::path> folder_dialog() override { return {}; }
  // "No" to replacing, then the dialog is closed.
  bool ask_yes_no(const std::string&, const std::string& text) override {
    asked.push_back(text);
    // After a "No" the save dialog opens again. With `answer` still set it would return the same
    // name and lead to the same question again, so it is cleared and the second dialog counts as
    // closed.
    answer.reset();
    return false;
  }
  std::optional<fs::path> answer;
  std::vector<std::string> asked;
  fs::path offered;
  std::string filter;
  int opened = 0;
};

class TranslateSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // The proposed names below start with plain "Letter", so the "_edited" ending has to be
    // dropped from this name. The two pages matter to the picture checks in the last test.
    write_bytes(dir / "Letter_edited.pdf", plain_pdf(2));
    Record opened = call("open_file", Record::array({(dir / "Letter_edited.pdf").string()}));
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }
  Record call(const std::string& name, const Record& args) { return bridge->tab_call(nullptr, name, args); }

  // Declared before the bridge, so the bridge is destroyed first, while the folder with its open
  // document still exists.
  TempDir dir{"tsave"};
  std::unique_ptr<Bridge> bridge = make_bridge();
};

TEST_F(TranslateSave, BadInputIsRefusedBeforeAnyDialog) {
  // This has to run before `set_window`, because it expects the refusal given when there is no
  // window at all.
  EXPECT_EQ(call("translate_save", Record::array({"Bonjour", "French"}))["error"], "Saving needs the app window.");
  auto window = std::make_shared<FakeWindow>();
  bridge->set_window(window);
  // Each entry is unusable in its own way: only blanks, a negative page, a fraction, a key that is
  // no number, and a value that isn't text. Together they must count as no translation.
  const Record blanks{{"0", " \n"}, {"-1", "moins"}, {"1.5", "demi"}, {"a", "lettre"}, {"1", 7}};
  struct Case {
    const char* call;
    Record args;
    std::string error;
  };
  // Each row spoils one argument. The relative path, for example, comes with good text and a known
  // language, so only the path can be what is refused.
  const Case cases[] = {
      {"translate_save", Record::array({" \n\t", "French"}), "Nothing translated yet."},
      {"translate_save", Record::array({nullptr, "French"}), "Nothing translated yet."},
      {"translate_save_pdf", Record::array({Record::object(), "French"}), "Nothing translated yet."},
      {"translate_save_pdf", Record::array({blanks, "French"}), "Nothing translated yet."},
      {"translate_save", Record::array({"Bonjour", "Qwghlmian"}), "LANGUAGE"},
      {"translate_save_pdf", Record::array({Record{{"0", "Bonjour"}}, "Qwghlmian"}), "LANGUAGE"},
      {"translate_save", Record::array({"Bonjour", "French", "relative.txt"}), "Choose a full path to save the translation to."},
  };
  // The expected sentence is taken from the translator itself, and "LANGUAGE" in the table marks
  // where it belongs. The check that it is a string keeps a missing message from being compared as
  // null.
  const Record not_a_language = translate::language_answer("Qwghlmian")["message"];
  ASSERT_TRUE(not_a_language.is_string());
  for (const Case& c : cases) {
    Record answer = call(c.call, c.args);
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["error"], c.error == "LANGUAGE" ? not_a_language : Record(c.error)) << c.args.dump();
  }
  EXPECT_EQ(window->opened, 0);
}

TEST_F(TranslateSave, TheDialogProposesAFreeNameAndTheChosenNameGetsTheExtension) {
  auto window = std::make_shared<FakeWindow>();
  bridge->set_window(window);
  // This file occupies the first choice for text, which pushes the proposal to "Letter - French
  // (2).txt". Nothing occupies the PDF name, so that one stays without a number.
  write_file(dir / "Letter - French.txt", "old");
  // The code "fr" and the name "French" must lead to the same file name, so the two spellings are
  // mixed on purpose here and below.
  EXPECT_EQ(call("translate_save", Record::array({"Bonjour", "fr"})), Record({{"cancelled", true}}));
  EXPECT_EQ(window->offered, dir / "Letter - French (2).txt");
  EXPECT_EQ(window->filter, "Text files (*.txt)");
  EXPECT_EQ(call("translate_save_pdf", Record::array({Record{{"0", "Bonjour"}}, "French"})), Record({{"cancelled", true}}));
  EXPECT_EQ(window->offered, dir / "Letter - French.pdf");
  EXPECT_EQ(window->filter, "PDF files (*.pdf)");
  // The same names for a page that asks for the path itself.
  EXPECT_EQ(call("translate_save_name", Record::array({"fr", "txt"}))["path"], (dir / "Letter - French (2).txt").string());
  EXPECT_EQ(call("translate_save_name", Record::array({"French", "pdf"}))["path"], (dir / "Letter - French.pdf").string());

  struct Case {
    const char* chosen;
    const char* written;
  };
  // A missing extension is added, one that differs only in case is kept as typed, and a foreign
  // one is replaced: "letter.docx" becomes "letter.txt".
  const Case cases[] = {{"plain", "plain.txt"}, {"upper.TXT", "upper.TXT"}, {"letter.docx", "letter.txt"}};
  for (const Case& c : cases) {
    window->answer = dir / c.chosen;
    // The text ends in a mix of blanks and line breaks that must shrink to a single line break,
    // while the empty line between the paragraphs stays.
    Record answer = call("translate_save", Record::array({"Bonjour\n\nLigne deux \n\n\n \t", "French"}));
    EXPECT_EQ(answer["saved"], (dir / c.written).string()) << answer.dump();
    EXPECT_EQ(answer["status"], std::string("Saved ") + c.written + ".");
    // The file starts with the UTF-8 byte order mark. The literal is split because a hex escape
    // takes in every hex digit after it, and the "B" of "Bonjour" is one.
    EXPECT_EQ(read_file(dir / c.written), "\xEF\xBB\xBF" "Bonjour\n\nLigne deux\n");
  }
  EXPECT_EQ(read_file(dir / "Letter - French.txt"), "old");
  EXPECT_FALSE(fs::exists(dir / "letter.docx"));
  // None of the three final names existed before its save, so there was nothing to ask about.
  EXPECT_TRUE(window->asked.empty());

  // "x.pdf" typed for text becomes x.txt, which the dialog never asked about.
  write_file(dir / "x.txt", "old");
  write_file(dir / "x.pdf", "old pdf");
  const Case renamed[] = {{"x.pdf", "x.txt"}, {"x", "x.txt"}};
  for (const Case& c : renamed) {
    // Set anew in each round, because the "No" of the previous round cleared it.
    window->answer = dir / c.chosen;
    window->opened = 0;
    EXPECT_EQ(call("translate_save", Record::array({"Bonjour", "French"})), Record({{"cancelled", true}}));
    EXPECT_EQ(window->asked.back(), "A file named \u201cx.txt\u201d already exists. Do you want to replace it?");
    // The first dialog returns the chosen name, "No" is answered, and the second dialog is the one
    // that gets closed. That second dialog must already offer the corrected name.
    EXPECT_EQ(window->opened, 2);
    EXPECT_EQ(window->offered, dir / "x.txt");
  }
  // The same rule the other way round: "x.txt" typed for a PDF becomes x.pdf, which exists. This
  // is the third question, after the two from the loop.
  window->answer = dir / "x.txt";
  EXPECT_EQ(call("translate_save_pdf", Record::array({Record{{"0", "Bonjour"}}, "French"})), Record({{"cancelled", true}}));
  EXPECT_EQ(window->asked.size(), 3u);
  EXPECT_EQ(read_file(dir / "x.txt"), "old");
  EXPECT_EQ(read_file(dir / "x.pdf"), "old pdf");
}

TEST_F(TranslateSave, ThePdfHoldsEveryTranslatedPageWithThePagesPicturesAndRefusedWritesSaySo) {
  // Keys count pages from 0, so "0" is headed "Page 1" and "7" is headed "Page 8", even though the
  // document has two pages. A negative key is left out.
  Record translations{{"0", "Bonjour"}, {"1", "  "}, {"7", "Au-del\u00e0 du document"}, {"-2", "jamais"}};
  translations["1"] = "Deuxi\u00e8me page";
  // With a full path given no dialog is needed, so this test never sets a window.
  Record answer = call("translate_save_pdf", Record::array({translations, "French", (dir / "out.PDF").string()}));
  ASSERT_EQ(answer["saved"], (dir / "out.PDF").string()) << answer.dump();
  EXPECT_EQ(answer["status"], "Saved out.PDF.");
  fs::path pdf = dir / "out.PDF";
  EXPECT_EQ(run_tool({"qpdf", "--check", pdf.string()}).code, 0);
  std::string text = checked_tool({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
  for (const char* words : {"Page 1", "Bonjour", "Page 2", "Deuxi\u00e8me page", "Page 8", "Au-del\u00e0 du document", "Letter - French"})
    EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
  EXPECT_EQ(text.find("jamais"), std::string::npos);
  // Pages 1 and 2 bring their pictures; page 8 is beyond the document.
  std::string listed = checked_tool({"pdfimages", "-list", pdf.string()});
  // `pdfimages -list` prints a row per picture, starting with the page and the picture's number.
  // The leading line break ties the match to the start of a row, so picture 0 is on page 1 and
  // picture 1 on page 2.
  EXPECT_NE(listed.find("\n   1     0 image"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\n   2     1 image"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("\n   3 "), std::string::npos) << listed;

  // After an edit the pages bring the pictures they have now: a blank page comes second.
  ASSERT_FALSE(call("page_op", Record::array({"blank", 0})).contains("error"));
  // The blank page now has index 1, so "Encore" belongs to a page without a picture, and no row
  // for page 2 may be listed.
  answer = call("translate_save_pdf", Record::array({Record{{"0", "Bonjour"}, {"1", "Encore"}}, "French", (dir / "again.pdf").string()}));
  ASSERT_TRUE(answer.contains("saved")) << answer.dump();
  listed = checked_tool({"pdfimages", "-list", (dir / "again.pdf").string()});
  EXPECT_NE(listed.find("\n   1     0 image"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("\n   2 "), std::string::npos) << listed;

  // Creating a file under /sys fails even for root, so the write error doesn't depend on who runs
  // the test.
  Record refused = call("translate_save_pdf", Record::array({translations, "French", "/sys/x.pdf"}));
  std::string error = refused.value("error", "");
  EXPECT_EQ(error.rfind("Couldn't save x.pdf - ", 0), 0u) << refused.dump();
  EXPECT_EQ(error.back(), '.');
  // Longer than the bare frame means that a reason stands between the dash and the full stop.
  EXPECT_GT(error.size(), std::string("Couldn't save x.pdf - .").size());
}

}  // namespace
}  // namespace oz::test
