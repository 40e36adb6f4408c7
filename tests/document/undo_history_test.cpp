// Undo and redo through a long run of mixed edits land on exactly the document the same edits
// make from scratch, on files with plain cross-reference tables and with object streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "document/annots/edits/annot_add.h"
#include "document/annots/removal/redaction.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/document/model_test_util.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/fixture_cache.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;
using test::put_file;
using test::TempDir;

// A pdfTeX document of six pages of words, its objects in object streams; empty without pdfTeX.
fs::path pdftex_words() {
  if (!fs::exists("/usr/bin/pdflatex")) return {};
  std::string source = "\\pdfobjcompresslevel=2\n\\documentclass{article}\n\\begin{document}\n";
  for (const char* word : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"})
    source += std::string(word) + " opens this page and a few more words follow it.\n\\newpage\n";
  source += "\\end{document}\n";
  return test::cached_fixture("pdflatex", source, ".pdf", [&](const fs::path& work) {
    write_file(work / "doc.tex", source);
    test::ToolRun made = test::run_tool({"/usr/bin/pdflatex", "-interaction=batchmode", "-no-shell-escape",
                                         "-output-directory=" + work.string(), (work / "doc.tex").string()});
    EXPECT_EQ(made.code, 0) << made.output;
    return work / "doc.pdf";
  });
}

// What a person sees of the document: every page's shown size, rotation, annotations and a
// small picture of it (as a hash). The pages are read anew, as after a page call (MuPDF
// would hand out a held page again under its old number).
std::string seen(PdfModel& model) {
  model.release_held_page();
  std::string out;
  for (int i = 0; i < model.page_count(); ++i) {
    PdfModel::ShownSize size = model.shown_size(i);
    out += std::to_string(int(size.w)) + "x" + std::to_string(int(size.h)) + "@" + std::to_string(size.rot) + " " +
           std::to_string(test::annot_count(model, i)) + ":";
    PixmapPtr picture = model.render(i, 0.15);
    std::string_view pixels(reinterpret_cast<const char*>(picture->samples), size_t(picture->stride) * size_t(picture->h));
    out += std::to_string(std::hash<std::string_view>{}(pixels)) + "\n";
  }
  return out;
}

// Edit k of the run, chosen by k so that every kind comes many times over changing pages.
void edit(PdfModel& model, int k) {
  int pages = model.page_count();
  int i = (k * 7) % pages;
  switch (k % 9) {
    case 0: model.rotate(i, 90); break;
    case 1: model.duplicate_page(i); break;
    case 2: add_rect(model, i, {40.0 + k, 60, 200, 120.0 + k}, {1, 0, 0}, 2); break;
    case 3: model.move_page(i, (i + 2) % pages == i ? (i + 1) % pages : (i + 2) % pages); break;
    case 4: pages > 2 ? model.delete_page(i) : model.insert_blank(i); break;
    case 5: add_markup_rects(model, i, MarkupKind::highlight, {{50, 50, 300, 70}}, {1, 1, 0}); break;
    case 6: model.insert_blank(i); break;
    case 7: model.crop(i, {10, 10, 400, 500}); break;
    case 8: redact(model, i, {0, 0, 300, 200}); break;
  }
}

constexpr int kEdits = 45;  // past the 40 steps kept

struct Fixture {
  const char* name;
  std::function<fs::path(const fs::path& dir)> file;
};

class UndoHistory : public ::testing::TestWithParam<Fixture> {};

TEST_P(UndoHistory, EveryStepUndoneAndRedoneIsTheDocumentTheSameEditsMakeFromScratch) {
  TempDir dir;
  fs::path file = GetParam().file(dir.path());
  if (file.empty()) GTEST_SKIP() << "no pdfTeX";
  // From scratch: the document after each number of edits, each made anew from the file.
  std::vector<std::string> expected;
  {
    PdfModel fresh(file);
    expected.push_back(seen(fresh));
    for (int k = 0; k < kEdits; ++k) {
      edit(fresh, k);
      expected.push_back(seen(fresh));
    }
  }
  PdfModel model(file);
  model.keep_undo_steps_in(dir / "undo", 4096);  // most steps in files
  // Each edit is seen, as the page draws it again after every edit.
  for (int k = 0; k < kEdits; ++k) {
    edit(model, k);
    ASSERT_EQ(seen(model), expected[size_t(k + 1)]) << "after edit " << k;
  }
  int at = kEdits;
  while (model.undo()) {
    --at;
    ASSERT_EQ(seen(model), expected[size_t(at)]) << "after undo back to " << at << " edits";
  }
  EXPECT_EQ(at, kEdits - int(PdfModel::kUndoSteps));
  for (int k = 0; k < 10; ++k) {
    ASSERT_TRUE(model.redo());
    ++at;
    ASSERT_EQ(seen(model), expected[size_t(at)]) << "after redo to " << at << " edits";
  }
  // A new edit after undos branches off: undone steps end, earlier ones still come back.
  PdfModel branch(file);
  for (int k = 0; k < at; ++k) edit(branch, k);
  edit(branch, 100);
  edit(model, 100);
  EXPECT_FALSE(model.can_redo());
  ASSERT_EQ(seen(model), seen(branch));
  ASSERT_TRUE(model.undo());
  ASSERT_EQ(seen(model), expected[size_t(at)]);
  // Every state also saves as a sound file of the same pages.
  model.save(dir / "saved.pdf");
  EXPECT_EQ(test::run_tool({"qpdf", "--check", (dir / "saved.pdf").string()}).code, 0);
  PdfModel saved(dir / "saved.pdf");
  EXPECT_EQ(seen(saved), expected[size_t(at)]);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UndoHistory,
    ::testing::Values(Fixture{"plain", [](const fs::path& dir) { return put_file(dir, "plain.pdf", test::plain_pdf(6)); }},
                      Fixture{"objectStreams", [](const fs::path&) { return pdftex_words(); }},
                      Fixture{"annotated", [](const fs::path& dir) { return put_file(dir, "a.pdf", test::annotated_pdf()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Pages of a few lines of text each, in plain content streams.
std::string text_pages_pdf(int pages) {
  std::vector<std::string> contents;
  for (int p = 0; p < pages; ++p) {
    std::string text = "BT /F1 9 Tf 11 TL 40 800 Td\n";
    for (int line = 0; line < 30; ++line)
      text += "(Page " + std::to_string(p + 1) + " line " + std::to_string(line) + " of words to read) '\n";
    text += "ET";
    contents.push_back(text);
  }
  return test::helvetica_pages_pdf(contents);
}

// A step keeps what the edit changed, not the document: on a long file the undo steps of many
// edits hold a small part of the file, and undo still goes back all the way.
TEST(UndoHistorySize, StepsOfALongFileHoldWhatChanged) {
  TempDir dir;
  std::string bytes = text_pages_pdf(400);
  PdfModel model(put_file(dir.path(), "long.pdf", bytes));
  std::string opened = seen(model);
  for (int k = 0; k < 40; ++k) model.rotate(k * 9 % 400, 90);
  EXPECT_LT(model.undo_stack().memory_bytes() + model.undo_stack().file_bytes(), bytes.size());
  while (model.undo()) {
  }
  EXPECT_EQ(seen(model), opened);
}

// A password-protected file's first step is the whole document without its password; steps
// after an undo keep on from that copy.
TEST(UndoHistorySize, ProtectedFileUndoesAndRedoesWithoutItsPassword) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "locked.pdf", test::protected_pdf("pw", 4)));
  ASSERT_TRUE(model.authenticate("pw"));
  std::vector<std::string> states{seen(model)};
  for (int k = 0; k < 6; ++k) {
    edit(model, k);
    states.push_back(seen(model));
  }
  for (int k = 5; k >= 0; --k) {
    ASSERT_TRUE(model.undo());
    ASSERT_EQ(seen(model), states[size_t(k)]);
  }
  for (int k = 1; k <= 6; ++k) {
    ASSERT_TRUE(model.redo());
    ASSERT_EQ(seen(model), states[size_t(k)]);
  }
}

}  // namespace
}  // namespace oz
