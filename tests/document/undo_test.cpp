/*
 * Checks undo and redo of PdfModel: how many steps are kept, what a call answers and which
 * document it brings back. A table of short scripts drives the two stacks, once with steps in
 * memory and once with them in files, and a further test compares the two kinds byte for byte.
 * Others cover restore with good and bad bytes, an insertion that fails part-way, a file with a
 * password, and the memory left after edits from several threads. change_serial serves as the sign
 * that a call touched the document.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "base/errors.h"
#include "document/mupdf/mu_pdf.h"
#include "document/model/pdf_model.h"
#include "tests/document/model_test_util.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

using test::put_file;
using test::TempDir;

// A script of steps: c = a change (rotate page 0 by 90), u = undo, r = redo, s = save;
// each letter followed by how many times.
struct StackCase {
  const char* name;
  const char* script;
  size_t undo_entries;
  size_t redo_entries;
  bool dirty;
  bool last_answer;
  int rotation;
};

// Rotation is 90 for each change still in effect, modulo 360. 41 changes make 3690, which is 90;
// undoing 40 leaves the first change in place, since its step was dropped when the 41st came, and
// shows 90 again. In "c3u2c1" one change survives the undos and the new one makes it 180, with two
// steps to undo.
const StackCase kStackCases[] = {
    {"fresh model cannot undo", "u1", 0, 0, false, false, 0},
    {"41 changes keep 40 steps", "c41u40", 0, 40, true, true, 90},
    {"the 41st undo answers false", "c41u41", 0, 40, true, false, 90},
    {"40 redos restore the latest", "c41u40r40", 40, 0, true, true, 90},
    {"a change after undo empties redo", "c3u2c1", 2, 0, true, true, 180},
    {"redo with nothing undone", "c1r1", 1, 0, true, false, 90},
    {"save clears dirty", "c2s1", 2, 0, false, true, 180},
    {"undo after save is dirty again", "c2s1u1", 1, 1, true, true, 90},
    {"undoing back to the opened state stays dirty", "c2s1u2", 0, 2, true, true, 0},
};

class StackTest : public ::testing::TestWithParam<StackCase> {};

// In memory, and with every entry but the newest of each list moved to files.
TEST_P(StackTest, FollowsTheScript) {
  for (bool in_files : {false, true}) {
    SCOPED_TRACE(in_files ? "in files" : "in memory");
    const StackCase& c = GetParam();
    TempDir dir;
    PdfModel model;
    if (in_files) model.keep_undo_steps_in(dir / "undo", 0);
    bool answer = true;
    // The loop has no step of its own: reading the letter moves s by one and strtol moves it past
    // the digits, so a letter without a number would run zero times.
    for (const char* s = c.script; *s;) {
      char step = *s++;
      int times = std::strtol(s, const_cast<char**>(&s), 10);
      for (int k = 0; k < times; ++k) {
        // A call that did something must raise the serial, and a refused undo or redo must leave
        // it alone. Saves skip this check.
        uint64_t before = model.change_serial();
        if (step == 'c') model.rotate(0, 90), answer = true;
        if (step == 'u') answer = model.undo();
        if (step == 'r') answer = model.redo();
        if (step == 's') model.save(dir / "saved.pdf"), answer = true;
        if (step == 's') continue;
        if (answer) {
          EXPECT_GT(model.change_serial(), before);
        } else {
          EXPECT_EQ(model.change_serial(), before);
        }
      }
      EXPECT_LE(model.undo_stack().size() + model.redo_stack().size(), PdfModel::kUndoSteps);
    }
    EXPECT_EQ(model.undo_stack().size(), c.undo_entries);
    EXPECT_EQ(model.redo_stack().size(), c.redo_entries);
    EXPECT_EQ(model.can_undo(), c.undo_entries > 0);
    EXPECT_EQ(model.can_redo(), c.redo_entries > 0);
    EXPECT_EQ(model.dirty(), c.dirty);
    EXPECT_EQ(answer, c.last_answer);
    EXPECT_EQ(model.shown_size(0).rot, c.rotation);
  }
}

TEST(Undo, StepsInFilesRestoreWhatStepsInMemoryRestore) {
  TempDir dir;
  auto file = put_file(dir.path(), "plain.pdf", test::plain_pdf(4));
  PdfModel memory(file);
  auto folder = dir / "undo" / "t1";
  {
    PdfModel files(file);
    files.keep_undo_steps_in(folder, 0);
    for (int k = 0; k < 41; ++k)
      for (PdfModel* m : {&memory, &files}) k % 3 ? m->rotate(k % 4, 90) : m->move_page(0, 3);
    EXPECT_EQ(files.undo_stack().memory_bytes(), files.undo_stack().back().size());
    EXPECT_GT(files.undo_stack().file_bytes(), 0u);
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(entry.status().permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto same = [&] {
      EXPECT_EQ(write_pdf_bytes(files.doc(), snapshot_options()), write_pdf_bytes(memory.doc(), snapshot_options()));
    };
    // Of 40 steps, 20 are undone and 5 redone; the new rotation then discards the 15 left to redo,
    // and the last loop undoes 26 steps.
    for (int k = 0; k < 20; ++k) {
      ASSERT_TRUE(memory.undo() && files.undo());
      same();
    }
    for (int k = 0; k < 5; ++k) {
      ASSERT_TRUE(memory.redo() && files.redo());
      same();
    }
    memory.rotate(1, 90);
    files.rotate(1, 90);
    while (memory.undo()) ASSERT_TRUE(files.undo());
    EXPECT_FALSE(files.can_undo());
    same();
  }
  EXPECT_FALSE(std::filesystem::exists(folder));  // goes with its model
}

INSTANTIATE_TEST_SUITE_P(Undo, StackTest, ::testing::ValuesIn(kStackCases), [](const auto& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores in these names. The cast is there
  // because isalnum is undefined for a negative char.
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum((unsigned char)*p) ? *p : '_';
  return name;
});

TEST(Undo, NewModelIsOneBlankA4Page) {
  PdfModel model;
  EXPECT_EQ(model.page_count(), 1);
  auto size = model.shown_size(0);
  EXPECT_EQ(size.w, 595);
  EXPECT_EQ(size.h, 842);
  EXPECT_FALSE(model.path());
  EXPECT_FALSE(model.dirty());
  EXPECT_FALSE(model.can_undo());
}

TEST(Undo, RestoreOfUnreadableBytesKeepsTheDocument) {
  PdfModel model;
  model.insert_blank(0);
  pdf_document* before = model.doc();
  uint64_t serial = model.change_serial();
  EXPECT_THROW(model.restore("not a pdf at all"), FileDataError);
  // The same pointer is expected, so the new bytes have to open before the current document is
  // given up.
  EXPECT_EQ(model.doc(), before);
  EXPECT_EQ(model.page_count(), 2);
  EXPECT_EQ(model.change_serial(), serial);
}

TEST(Undo, RestoreReplacesTheDocumentAndSetsDirty) {
  PdfModel model;
  model.restore(test::plain_pdf(3));
  EXPECT_EQ(model.page_count(), 3);
  EXPECT_TRUE(model.dirty());
}

// The page tree claims a third page that isn't there: the insertion fails part-way.
TEST(Undo, FailureAfterTheSnapshotLeavesAStepThatChangesNothing) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "two.pdf", test::plain_pdf(2)));
  auto pages_before = test::page_numbers(model);
  EXPECT_THROW(model.insert_pdf(0, put_file(dir.path(), "short.pdf", test::short_page_tree_pdf())), MuError);
  // The page numbers must match the ones from before, so a page inserted ahead of the failure may
  // not stay. The step taken beforehand does stay, and undoing it brings back the same pages.
  EXPECT_EQ(test::page_numbers(model), pages_before);
  EXPECT_TRUE(model.can_undo());
  EXPECT_FALSE(model.can_redo());
  EXPECT_TRUE(model.dirty());
  ASSERT_TRUE(model.undo());
  EXPECT_EQ(test::page_numbers(model), pages_before);
}

TEST(Undo, PasswordDocumentStaysOpenAfterUndo) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "locked.pdf", test::protected_pdf("user-pw", 3)));
  ASSERT_TRUE(model.needs_password());
  EXPECT_FALSE(model.authenticate("wrong"));
  ASSERT_TRUE(model.authenticate("user-pw"));
  model.delete_page(0);
  ASSERT_TRUE(model.undo());
  EXPECT_FALSE(model.needs_password());
  EXPECT_EQ(model.page_count(), 3);
  // Drawing the last page shows that the restored copy can be read without the password, which its
  // page count alone would not; the same goes for the redo below.
  EXPECT_FALSE(model.render_png(2, 0.5).empty());
  ASSERT_TRUE(model.redo());
  EXPECT_EQ(model.page_count(), 2);
  EXPECT_FALSE(model.render_png(1, 0.5).empty());
}

// Pages of seeded words in plain content streams: a document of about ten megabytes.
std::string long_text_pdf(int pages) {
  std::mt19937 random(400);
  std::vector<std::string> contents;
  for (int p = 0; p < pages; ++p) {
    std::string text = "BT /F1 9 Tf 11 TL 40 800 Td\n";
    for (int line = 0; line < 100; ++line) {
      text += "(";
      // A word is one letter repeated 3 to 8 times. With 12 words to a line and 100 lines, a page
      // comes to about 8300 bytes, so 1000 pages with their objects pass the 8 MiB that the test
      // below asserts.
      for (int w = 0; w < 12; ++w) text += std::string(3 + random() % 6, char('a' + random() % 26)) + " ";
      text += ") '\n";
    }
    text += "ET";
    contents.push_back(text);
  }
  return test::helvetica_pages_pdf(contents);
}

// The page calls reach a model from several worker threads in turn. A whole document that an
// edit frees must go back to the system, not stay with the arena of the thread that asked.
TEST(Undo, EditsFromSeveralThreadsLeaveNoWholeDocumentsWithTheAllocator) {
#ifndef __GLIBC__
  GTEST_SKIP() << "reads glibc's allocator";
#else
  TempDir dir;
  std::string bytes = long_text_pdf(1000);
  PdfModel model(put_file(dir.path(), "long.pdf", bytes));
  model.keep_undo_steps_in(dir / "undo");
  model.rotate(0, 90);
  size_t step = bytes.size();  // a whole document
  ASSERT_GT(step, size_t(8) << 20);
  const int kThreads = 4, kEdits = 12;
  std::mutex mutex;
  std::condition_variable next;
  int turn = 1;
  size_t free_before = mallinfo2().fordblks;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Thread t takes edits 1 + t, 5 + t and 9 + t, so edits 1 to 12 run in order, each on a
      // different thread from the one before.
      for (int k = 1 + t; k <= kEdits; k += kThreads) {
        std::unique_lock<std::mutex> lock(mutex);
        next.wait(lock, [&] { return turn == k; });
        model.rotate(k, 90);
        ++turn;
        // Each waiting thread is after a different turn, so waking a single one could pick the
        // wrong thread, and then none would go on.
        next.notify_all();
      }
    });
  for (auto& t : threads) t.join();
  size_t free_after = mallinfo2().fordblks;
  EXPECT_EQ(model.undo_stack().size(), size_t(kEdits + 1));
  // fordblks counts free bytes that malloc still holds, so growth by a whole document would mean
  // that a freed copy stayed with the allocator.
  EXPECT_LT(free_after, free_before + step) << "free bytes kept by the allocator: " << free_before << " then "
                                            << free_after << ", the document is " << step;
#endif
}

}  // namespace
}  // namespace oz
