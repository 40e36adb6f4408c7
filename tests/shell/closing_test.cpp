/*
 * Checks the question put to the user before closing with unsaved changes, and what each answer
 * sets off. The wording test hands lists straight to closing_question. The fixture tests put tabs
 * on a real bridge, with hooks and a window that only write down their calls, so confirm_close is
 * judged by what was asked, which tabs were kept and whether the update hook ran. Nothing here
 * reads or writes a document on disk.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/model/pdf_model.h"
#include "app/compose.h"
#include "shell/startup/closing.h"

namespace oz {
namespace {

// The ending depends on how many of the named documents are kept: one of one, all of several, or
// only some. When none is kept the question ends at "anyway?".
const std::string KEPT_ONE = "\n\nThey're kept: open this document again to put them back.";
const std::string KEPT_ALL = "\n\nThey're kept: open them again to put them back.";
const std::string KEPT_SOME = "\n\nChanges to documents without a password are kept: open them again to put them back.";

// Names count from 1, so docs(3, true) gives D1.pdf, D2.pdf and D3.pdf, all marked as kept.
std::vector<UnsavedDoc> docs(int n, bool kept) {
  std::vector<UnsavedDoc> list;
  for (int i = 1; i <= n; ++i) list.push_back({"D" + std::to_string(i) + ".pdf", kept});
  return list;
}

TEST(ClosingQuestion, Wording) {
  struct Case {
    std::vector<UnsavedDoc> docs;
    std::string question;
  };
  // Six names are written out in full; with eight, the first six are followed by "2 more", while
  // the count in front still says 8.
  const std::vector<Case> cases = {
      {{{"Lease.pdf", true}},
       "You have changes to Lease.pdf that aren't saved. Close Orlenzo anyway?" + KEPT_ONE},
      {{{"Lease.pdf", false}}, "You have changes to Lease.pdf that aren't saved. Close Orlenzo anyway?"},
      {{{"A.pdf", false}, {"B.pdf", true}},
       "You have changes that aren't saved in 2 documents: A.pdf and B.pdf. Close Orlenzo anyway?" + KEPT_SOME},
      {docs(3, true),
       "You have changes that aren't saved in 3 documents: D1.pdf, D2.pdf and D3.pdf. Close Orlenzo anyway?" +
           KEPT_ALL},
      {docs(6, false),
       "You have changes that aren't saved in 6 documents: D1.pdf, D2.pdf, D3.pdf, D4.pdf, D5.pdf and D6.pdf. "
       "Close Orlenzo anyway?"},
      {docs(8, true),
       "You have changes that aren't saved in 8 documents: D1.pdf, D2.pdf, D3.pdf, D4.pdf, D5.pdf, D6.pdf and "
       "2 more. Close Orlenzo anyway?" +
           KEPT_ALL},
  };
  // The result is an optional: compared with a string, an empty one is simply unequal, so a
  // missing question fails the check instead of being dereferenced.
  for (const auto& c : cases) EXPECT_EQ(closing_question(c.docs, "Close Orlenzo"), c.question);
  // With nothing unsaved there is no question at all, which a caller can tell apart from a text.
  EXPECT_FALSE(closing_question({}, "Close Orlenzo"));
  // The second argument is the action as the user reads it, put in front of "anyway?".
  EXPECT_EQ(*closing_question({{"A.pdf", false}}, "Close Orlenzo and update"),
            "You have changes to A.pdf that aren't saved. Close Orlenzo and update anyway?");
}

// A window that answers the yes-or-no question as told and remembers what it was asked.
struct AnsweringWindow : PageWindow {
  // A test that doesn't set this answers no.
  bool yes = false;
  std::vector<std::string> asked;
  void callback(const std::string&, const Record&) override {}
  std::vector<std::filesystem::path> open_dialog(const std::vector<FileFilter>&, bool) override { return {}; }
  std::optional<std::filesystem::path> save_dialog(const std::filesystem::path&, const std::string&,
                                                   const std::vector<FileFilter>&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> folder_dialog() override { return std::nullopt; }
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    // Title and text are joined with a bar so that one comparison covers both.
    asked.push_back(title + "|" + text);
    return yes;
  }
};

class ClosingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook gets no argument, so it reads the bridge's current tab: the recorded id shows which
    // tab was pinned while the hook ran.
    bridge_->hooks.keep_now = [this] { kept_.push_back(bridge_->tab().id); };
    bridge_->hooks.update_on_exit = [this](bool relaunch) {
      updates_.push_back(relaunch);
      return false;
    };
  }
  // Builds a tab without any file behind it. The snapshot is what makes the model count as
  // changed, and the key set here makes a dirty tab count as kept unless a test takes that away.
  TabPtr open_doc(const std::string& name, bool dirty) {
    TabPtr t = bridge_->add_tab();
    t->model = std::make_shared<PdfModel>();
    if (dirty) t->model->snapshot();
    t->source = "/docs/" + name;
    t->kept_key = "key-" + name;
    return t;
  }
  std::unique_ptr<Bridge> bridge_ = make_bridge();
  std::vector<std::string> kept_;
  std::vector<bool> updates_;
};

// Of five tabs the clean one is left out. Each of the last three lacks one condition for being
// kept: it has a password, an unanswered offer or no key.
TEST_F(ClosingTest, OnlyDirtyTabsAreNamedAndOnlyReallyKeptOnesCount) {
  open_doc("Clean.pdf", false);
  open_doc("Lease.pdf", true);
  TabPtr locked = open_doc("Bank.pdf", true);
  locked->password = "pw";
  TabPtr offered = open_doc("Offer.pdf", true);
  offered->kept_offered = true;  // earlier changes wait for an answer: nothing is kept now
  TabPtr keyless = open_doc("New.pdf", true);
  keyless->kept_key.reset();
  std::vector<UnsavedDoc> unsaved = unsaved_docs(*bridge_);
  ASSERT_EQ(unsaved.size(), 4u);
  // Copied into pairs so that one comparison checks names, flags and tab order together.
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& d : unsaved) seen.emplace_back(d.name, d.kept);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"Lease.pdf", true}, {"Bank.pdf", false}, {"Offer.pdf", false}, {"New.pdf", false}}));
}

TEST_F(ClosingTest, NoKeepsEverythingAsItWas) {
  auto window = std::make_shared<AnsweringWindow>();
  bridge_->set_window(window);
  open_doc("Lease.pdf", true);
  EXPECT_FALSE(confirm_close(*bridge_));
  ASSERT_EQ(window->asked.size(), 1u);
  EXPECT_EQ(window->asked[0], "Unsaved changes|You have changes to Lease.pdf that aren't saved. Close Orlenzo "
                              "anyway?" + KEPT_ONE);
  // A no must leave everything alone: neither hook may have run.
  EXPECT_TRUE(kept_.empty());
  EXPECT_TRUE(updates_.empty());
}

TEST_F(ClosingTest, YesKeepsEveryTabPinnedAndStartsTheUpdate) {
  auto window = std::make_shared<AnsweringWindow>();
  window->yes = true;
  bridge_->set_window(window);
  TabPtr a = open_doc("A.pdf", true);
  TabPtr b = open_doc("B.pdf", false);
  EXPECT_TRUE(confirm_close(*bridge_));
  // B.pdf has no changes and isn't named in the question, yet the keep hook runs for it too, in
  // tab order.
  EXPECT_EQ(kept_, (std::vector<std::string>{a->id, b->id}));
  EXPECT_EQ(updates_, std::vector<bool>{false});
}

TEST_F(ClosingTest, NothingUnsavedClosesWithoutAsking) {
  auto window = std::make_shared<AnsweringWindow>();
  bridge_->set_window(window);
  open_doc("Clean.pdf", false);
  EXPECT_TRUE(confirm_close(*bridge_));
  EXPECT_TRUE(window->asked.empty());
  // No question was needed, but the update hook still runs, once.
  EXPECT_EQ(updates_.size(), 1u);
}

}  // namespace
}  // namespace oz
