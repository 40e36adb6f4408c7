// Input made to hurt: requests nested past any real one, file names holding a NUL or a
// control character, and damaged PDFs saved again.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "base/path_args.h"
#include "base/files.h"
#include "base/safe.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_context.h"
#include "app/compose.h"
#include "app/window_bridge.h"
#include "shell/bridge/bridge.h"
#include "shell/files/places.h"
#include "tests/support/damaged_copies.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

class HostileInput : public ::testing::Test {
 protected:
  // The bridge is made first, in the initialiser list; then only the "kept" folder is cleared, and
  // the rest of the config directory stays.
  HostileInput() : bridge(make_bridge()) { fs::remove_all(config_dir() / "kept"); }

  Record call(const std::string& name, Record args = Record::array()) { return bridge->tab_call(nullptr, name, args); }
  Record open(const fs::path& file) { return call("open_file", Record::array({file.string()})); }
  fs::path fixture(const std::string& name, const std::string& bytes) {
    test::write_bytes(dir / name, bytes);
    return dir / name;
  }

  test::TempDir dir{"hostile"};
  std::unique_ptr<Bridge> bridge;
};

// Builds a well-formed request, so its nesting is what gets it refused, not its syntax. A depth of
// 2 gives "args": [[[]]], the argument list itself plus two levels.
std::string nested_message(size_t depth) {
  return R"({"name": "tabs", "args": [)" + std::string(depth, '[') + std::string(depth, ']') + "]}";
}

// The same bridge answers all the requests in turn, so the last call shows that the refusals left
// it working.
TEST_F(HostileInput, RequestsNestedFarTooDeepGetTheCatchAllAndTheAppGoesOn) {
  // The answer must be the same text at each depth. Code that recursed once for each level could
  // run out of stack on the deeper ones.
  for (size_t depth : {size_t(300), size_t(80'000), size_t(1'000'000)})
    EXPECT_EQ(answer_page_message(*bridge, nested_message(depth)), dump_record(Record{{"error", SOMETHING_WRONG}}))
        << depth;
  // A real call still nests a little, and works after the refusals.
  Record answer = Record::parse(answer_page_message(*bridge, R"({"name": "tabs", "args": [[[["[[[["]]]]})"));
  EXPECT_EQ(answer.value("error", Record()), SOMETHING_WRONG);  // too many arguments, not a crash
  answer = Record::parse(answer_page_message(*bridge, R"({"name": "tabs", "args": []})"));
  EXPECT_TRUE(answer.contains("tabs"));
}

// Every call that takes a file or folder name from the page, with where the name goes.
struct PathCall {
  const char* name;
  // Builds the full argument list with the path in its place. The entries below capture nothing,
  // so they convert to this plain function pointer.
  Record (*args)(const std::string& path);
};

// The test below runs over this table, so a new call that takes a path is covered only once it has
// a row here. A call that takes paths in two places needs two rows, as task_run has for its file
// list and its folder option.
const PathCall kPathCalls[] = {
    {"open_file", [](const std::string& p) { return Record::array({p}); }},
    {"save_as", [](const std::string& p) { return Record::array({p}); }},
    {"export_notes", [](const std::string& p) { return Record::array({"md", p}); }},
    {"forget_recent", [](const std::string& p) { return Record::array({p}); }},
    {"show_in_folder", [](const std::string& p) { return Record::array({p}); }},
    {"open_external", [](const std::string& p) { return Record::array({p}); }},
    {"file_info", [](const std::string& p) { return Record::array({Record::array({p})}); }},
    {"insert_from_files", [](const std::string& p) { return Record::array({0, Record::array({p})}); }},
    {"task_prepare", [](const std::string& p) { return Record::array({"combine", Record::array({p})}); }},
    {"task_run", [](const std::string& p) { return Record::array({"combine", Record::array({p})}); }},
    {"task_run", [](const std::string& p) { return Record::array({"tidy", Record::array(), Record{{"folder", p}}}); }},
    {"rename_preview", [](const std::string& p) { return Record::array({Record::array({p}), Record::object()}); }},
    {"picture_replace", [](const std::string& p) { return Record::array({0, 0, p}); }},
    {"picture_save", [](const std::string& p) { return Record::array({0, 0, nullptr, p}); }},
    {"image_info", [](const std::string& p) { return Record::array({p}); }},
    {"signature_preview", [](const std::string& p) { return Record::array({Record{{"type", "image"}, {"path", p}}}); }},
    {"translate_save", [](const std::string& p) { return Record::array({"Bonjour", "French", p}); }},
    {"translate_save_pdf", [](const std::string& p) { return Record::array({Record::array(), "French", p}); }},
    {"extract_save", [](const std::string& p) { return Record::array({"csv", Record::array(), p}); }},
    {"identity_export", [](const std::string& p) { return Record::array({p}); }},
    {"share_check", [](const std::string& p) { return Record::array({p}); }},
    {"share_redacted_copy", [](const std::string& p) { return Record::array({p, Record::array({Record{{"page", 0}}})}); }},
    {"email_file", [](const std::string& p) { return Record::array({p}); }},
};

// Tries each bad name on each row of the table, then checks that the folder is as it was before.
TEST_F(HostileInput, AFileNameWithANulOrAControlCharacterIsRefusedByEveryCallTakingOne) {
  std::string notes_before = "my notes\n";
  fs::path victim = fixture("victim.txt", notes_before);
  // Gives the calls that work on an open document one to work on, so that its absence can't be the
  // error they answer with.
  ASSERT_TRUE(open(fixture("base.pdf", test::plain_pdf(2))).contains("tab"));
  // The lengths are given because a plain literal would end at the NUL. To C functions the first
  // name is just "victim.txt", though the whole string ends in ".pdf": a save that let it through
  // could overwrite the victim.
  std::vector<std::string> bad = {victim.string() + std::string("\0.pdf", 5), victim.string() + std::string("\0.md", 4),
                                  (dir / "line\nbreak.pdf").string(), (dir / "bell\x07.pdf").string(),
                                  (dir / "tab\t.pdf").string(), (dir / "del\x7f.pdf").string()};
  for (const PathCall& c : kPathCalls)
    for (const std::string& path : bad) {
      // The name has to be refused before the other arguments are judged; a complaint about one of
      // those would be a different error and fail here.
      Record answer = call(c.name, c.args(path));
      EXPECT_EQ(answer.value("error", Record()), UNUSABLE_FILE_NAME) << c.name << " " << answer.dump();
    }
  EXPECT_EQ(read_file(victim), notes_before);
  std::vector<std::string> left;
  // Directory entries come in no fixed order, so the names are sorted before they are compared. A
  // file besides the two made above would mean a call wrote something before it refused.
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"base.pdf", "victim.txt"}));
}

// plain_pdf(4) whose third page object lost its "obj": MuPDF repairs the file and finds
// no such object, so the page tree points at nothing.
std::string lost_page_pdf() {
  std::string bytes = test::plain_pdf(4);
  size_t page = 0;
  // Steps to the third page object. "/Type/Pages" begins with the same text as "/Type/Page", so
  // the inner loop passes over the page tree's own nodes.
  for (int seen = 0; seen < 3; ++seen) {
    page = bytes.find("/Type/Page", page + 1);
    while (page != std::string::npos && bytes.compare(page, 11, "/Type/Pages") == 0) page = bytes.find("/Type/Page", page + 1);
  }
  // The nearest " obj" before the page is its own object header. The space matters: "endobj"
  // doesn't match.
  size_t obj = bytes.rfind(" obj", page);
  // Four bytes replace four, so the offsets of everything after it stay as they were.
  bytes.replace(obj, 4, " obx");
  return bytes;
}

// What independent tools make of a saved copy: qpdf's errors other than the file's own
// damaged page contents (copied as they were), and the page counts of qpdf and mutool.
struct Verdict {
  // One line for each error that counts against the copy; empty when there is none.
  std::string qpdf_errors;
  std::string qpdf_pages;
  std::string mutool_pages;
};

// Gives the text between the mark and the end of its line, or an empty string when the mark is
// missing: "Pages: 4\n" with the mark "Pages: " gives "4". On a last line without a newline,
// substr simply stops at the end of the text.
std::string first_line_after(const std::string& text, const std::string& mark) {
  size_t at = text.find(mark);
  if (at == std::string::npos) return "";
  at += mark.size();
  return text.substr(at, text.find('\n', at) - at);
}

Verdict verdict_of(const fs::path& file) {
  Verdict v;
  std::string check = run_program({"/usr/bin/qpdf", "--check", file.string()}, 60).out;
  // Takes each error from its "ERROR: " to the end of the line and drops those about decoding a
  // content stream.
  for (size_t at = check.find("ERROR: "); at != std::string::npos; at = check.find("ERROR: ", at + 1)) {
    std::string line = check.substr(at, check.find('\n', at) - at);
    if (line.find("errors while decoding content stream") == std::string::npos) v.qpdf_errors += line + "\n";
  }
  // The newline put in front serves as the mark, so the first line of the output is what comes
  // back.
  v.qpdf_pages = first_line_after("\n" + run_program({"/usr/bin/qpdf", "--show-npages", file.string()}, 60).out, "\n");
  v.mutool_pages = first_line_after(run_program({"/usr/bin/mutool", "info", file.string()}, 60).out, "Pages: ");
  return v;
}

TEST_F(HostileInput, APageMuPdfCantLoadIsSavedAsABlankPageAndTheCopyOpensEverywhere) {
  Record opened = open(fixture("lost page.pdf", lost_page_pdf()));
  // The page that can't be loaded still counts, so the page numbers don't shift.
  ASSERT_EQ(opened["pages"].size(), 4u) << opened.dump();
  Record saved = call("save_as", {(dir / "copy.pdf").string()});
  EXPECT_EQ(saved.value("status", Record()), "Saved as copy.pdf.") << saved.dump();
  Verdict v = verdict_of(dir / "copy.pdf");
  EXPECT_EQ(v.qpdf_errors, "");
  EXPECT_EQ(v.qpdf_pages, "4");
  EXPECT_EQ(v.mutool_pages, "4");
  PdfModel again(dir / "copy.pdf");
  EXPECT_EQ(again.page_count(), 4);
  EXPECT_EQ(again.shown_size(2).w, again.shown_size(1).w);
  // A PNG file starts with the byte 0x89 and then the letters "PNG", hence the offset of 1.
  EXPECT_EQ(again.render_png(2, 0.2).substr(1, 3), "PNG");  // the blank page draws
}

// Damaged copies of a real pdfTeX manual: whatever opens, saves as a copy that opens in the
// app, in qpdf and in MuPDF's own tool with the page count shown, or is refused unsaved.
TEST_F(HostileInput, EveryCopySavedFromADamagedManualOpensWithThePagesShown) {
  const fs::path manual = "/usr/share/doc/texlive-doc/bibtex/base/btxdoc.pdf";
  if (!fs::exists(manual)) GTEST_SKIP() << "TeX Live's manual is not installed";
  std::string original = read_file(manual);
  int saved_copies = 0;
  // Three kinds of damage with four seeds each make twelve files. The label names both, so a
  // failure can be traced to its file.
  for (test::Damage damage : {test::Damage::flipped_bytes, test::Damage::wiped_xref, test::Damage::repeated_chunks})
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      std::string label = std::string(test::damage_name(damage)) + " " + std::to_string(seed);
      Record opened = open(fixture("damaged.pdf", test::damaged_copy(original, damage, seed)));
      // A file too damaged to open is no failure; only what opens has to save properly.
      if (!opened.contains("pages")) continue;
      fs::path copy = dir / "copy.pdf";
      // The copy from the round before has to go first, or the check that a refused save leaves no
      // file would find the old one.
      fs::remove(copy);
      Record saved = call("save_as", {copy.string()});
      call("close_document");
      std::string status = saved.value("status", "");
      // Only the start of the status is compared, so a save that adds a remark after it still
      // counts as saved.
      if (status.rfind("Saved as copy.pdf.", 0) != 0) {
        EXPECT_FALSE(fs::exists(copy)) << label << " " << saved.dump();
        continue;
      }
      ++saved_copies;
      // The count shown when the damaged file was opened is the measure: both tools and the
      // reopened copy have to agree with it.
      std::string pages = std::to_string(opened["pages"].size());
      Verdict v = verdict_of(copy);
      EXPECT_EQ(v.qpdf_errors, "") << label;
      EXPECT_EQ(v.qpdf_pages, pages) << label;
      EXPECT_EQ(v.mutool_pages, pages) << label;
      Record reopened = open(copy);
      EXPECT_EQ(reopened["pages"].size(), opened["pages"].size()) << label << " " << reopened.dump();
      call("close_document");
    }
  // At least five of the twelve must have been saved, so the test can't pass by skipping nearly
  // all of them.
  EXPECT_GT(saved_copies, 4);
}

TEST_F(HostileInput, ADamagedFileIsWorkedOnAsItsRepairedCopy) {
  PdfModel model(fixture("wiped.pdf", test::damaged_xref_pdf()));
  EXPECT_EQ(model.page_count(), 3);
  // MuPDF sets this flag on a document it had to repair while loading. Zero, with all three pages
  // there, means the model holds a document that loaded without repair, although the file it was
  // given is damaged.
  EXPECT_EQ(mu_call([&](fz_context* ctx) noexcept { return pdf_was_repaired(ctx, model.doc()); }), 0);
}

}  // namespace
}  // namespace oz
