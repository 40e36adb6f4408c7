// Reading aids through the bridge: focus mode, search records, the details table.
#include <gtest/gtest.h>

#include <filesystem>

#include "document/mupdf/mu_context.h"
#include "document/model/pdf_model.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_details.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

TEST(ReadingWords, PaperSizesDatesAndFileSizes) {
  // Sizes are in points, 72 to the inch: 612 / 72 gives 8.5 in, and 500 / 72 × 25.4 gives 176 mm.
  // A near match takes the paper's name but shows its own measured size, as with 597.5 points,
  // which is 211 mm. When the width is the larger side the name gets "landscape".
  const std::pair<std::pair<double, double>, std::string> papers[] = {
      {{595, 842}, "A4 (210 × 297 mm)"},
      {{842, 595}, "A4 landscape (297 × 210 mm)"},
      {{612, 792}, "Letter (8.5 × 11 in)"},
      {{1008, 612}, "Legal landscape (14 × 8.5 in)"},
      {{597.5, 839.2}, "A4 (211 × 296 mm)"},  // within 3 points
      {{500, 500}, "176 × 176 mm"},
  };
  for (const auto& [size, text] : papers) EXPECT_EQ(paper_name(size.first, size.second), text);

  // A missing month or day counts as 1, and the time shows only when it is there. The zone is not
  // applied: 14:30 stays 14:30 with +01'00'. A lone digit after the day is dropped, but an
  // impossible part, such as month 13, 30 February or hour 25, makes the whole text empty.
  const std::pair<std::string, std::string> dates[] = {
      {"D:2023", "1 Jan 2023"},
      {"D:20231105143000+01'00'", "5 Nov 2023, 14:30"},
      {"20231105", "5 Nov 2023"},
      {"D:202311051", "5 Nov 2023"},
      {"D:20231305", ""},
      {"D:20230230", ""},
      {"D:20240229", "29 Feb 2024"},
      {"D:2023110525", ""},
      {"yesterday", ""},
      {"", ""},
  };
  for (const auto& [in, out] : dates) EXPECT_EQ(pdf_date(in), out) << in;

  // Units step by 1024, so 1536 bytes are 1.5 KB, and a whole number is shown without decimals. GB
  // is the largest unit: 5 × 1024 GB is written as 5120 GB.
  const std::pair<uint64_t, std::string> sizes[] = {
      {1023, "1023 bytes"}, {1536, "1.5 KB"}, {2097152, "2 MB"}, {1024, "1 KB"}, {5ull << 40, "5120 GB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(file_size(bytes), text);
}

// Notes each fullscreen request it gets; its dialogs answer as if cancelled and its questions as
// "no".
struct FullscreenWindow : PageWindow {
  std::vector<bool> asked;
  void callback(const std::string&, const Record&) override {}
  std::vector<fs::path> open_dialog(const std::vector<FileFilter>&, bool) override { return {}; }
  std::optional<fs::path> save_dialog(const fs::path&, const std::string&, const std::vector<FileFilter>&) override {
    return std::nullopt;
  }
  std::optional<fs::path> folder_dialog() override { return std::nullopt; }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  void set_fullscreen(bool on) override { asked.push_back(on); }
};

class ReadingAids : public ::testing::Test {
 protected:
  Record call(const std::string& name, Record args = Record::array()) { return bridge->tab_call(nullptr, name, args); }
  Record open(const std::string& name, const std::string& bytes) {
    test::write_bytes(dir / name, bytes);
    return call("open_file", Record::array({(dir / name).string()}));
  }

  test::TempDir dir{"reading"};
  std::unique_ptr<Bridge> bridge = make_bridge();
};

// The first argument is the state wanted, the second the state the window is in. The window is
// asked only when they differ, so three calls leave two requests: on, then off.
TEST_F(ReadingAids, FocusModeTogglesOnlyWhenTheWindowIsNotAsWanted) {
  EXPECT_EQ(call("fullscreen", Record::array({true})), (Record{{"fullscreen", true}}));  // no window: nothing
  auto window = std::make_shared<FullscreenWindow>();
  bridge->set_window(window);
  call("fullscreen", Record::array({true, false}));
  call("fullscreen", Record::array({true, true}));
  EXPECT_EQ(call("fullscreen", Record::array({false, true})), (Record{{"fullscreen", false}}));
  EXPECT_EQ(window->asked, (std::vector<bool>{true, false}));
  bridge->set_window(nullptr);
}

// Only the search takes an argument here. With no document each call answers with the same error
// record instead of throwing.
TEST_F(ReadingAids, NeedADocument) {
  for (const char* name : {"outline", "search", "details"})
    EXPECT_EQ(call(name, name == std::string("search") ? Record::array({"x"}) : Record::array()),
              (Record{{"error", "No document is open."}}))
        << name;
}

TEST_F(ReadingAids, SearchAnswersHitsWithRectanglesAndSnippets) {
  open("Plain.pdf", test::plain_pdf(3));
  Record all = call("search", Record::array({"page"}));
  ASSERT_FALSE(all["hits"].empty());
  Record first = all["hits"][0];
  EXPECT_EQ(first["page"], 0);
  // A hit can cover several rectangles; the single rect repeats the first of them, as four
  // numbers.
  EXPECT_EQ(first["rect"], first["rects"][0]);
  EXPECT_EQ(first["rect"].size(), 4u);
  EXPECT_TRUE(first["snippet"].contains("match"));
  // The marked part of the snippet is just the text found, so it has the 4 letters of "page".
  EXPECT_EQ(first["snippet"]["match"].get<std::string>().size(), 4u);
  // Case is ignored unless asked for. The fixture also has the word in other capitals, so the
  // exact search must find fewer hits.
  Record exact = call("search", Record::array({"page", Record{{"match_case", true}}}));
  EXPECT_LT(exact["hits"].size(), all["hits"].size());
  // A query of nothing but spaces answers an empty list, not an error and not a hit on every gap.
  EXPECT_EQ(call("search", Record::array({"   "})), (Record{{"hits", Record::array()}}));
  EXPECT_EQ(call("outline"), (Record{{"outline", Record::array()}}));
}

std::vector<std::string> labels(const Record& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["label"]);
  return out;
}

// A missing row gives a text no real row has, so the comparison fails with something readable to
// show.
std::string value(const Record& rows, const std::string& label) {
  for (const auto& r : rows)
    if (r["label"] == label) return r["value"];
  return "(none)";
}

TEST_F(ReadingAids, DetailsRowsInOrder) {
  // A Letter page followed by an A4 page, with metadata.
  test::write_bytes(dir / "a4.pdf", test::plain_pdf(1));
  test::write_bytes(dir / "letter.pdf", test::rotated_pdf(0, 612, 792));
  {
    PdfModel model(dir / "letter.pdf");
    // The A4 page goes behind the Letter page. The size row names the first page and only adds
    // that some pages differ.
    model.insert_pdf(0, dir / "a4.pdf");
    // MuPDF reports errors by longjmp, which runs no destructors, so the body holds nothing but
    // plain pointers and literals.
    mu_try([&](fz_context* ctx) noexcept {
      pdf_document* doc = model.doc();
      pdf_obj* info = pdf_add_new_dict(ctx, doc, 4);
      // The trailer takes over the reference to the dictionary and keeps it alive, so it can still
      // be filled in afterwards and must not be dropped here.
      pdf_dict_put_drop(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), info);
      // The spaces around the title must be trimmed away in its row. The author is nothing but a
      // space and must give no row at all.
      pdf_dict_put_text_string(ctx, info, PDF_NAME(Title), "  Lease  ");
      pdf_dict_put_text_string(ctx, info, PDF_NAME(Author), " ");
      pdf_dict_put_text_string(ctx, info, PDF_NAME(CreationDate), "D:20231105143000Z");
      pdf_dict_put_text_string(ctx, info, PDF_NAME(Producer), "Press");
    });
    model.save(dir / "Lease.pdf");
  }
  call("open_file", Record::array({(dir / "Lease.pdf").string()}));
  Record rows = call("details")["rows"];
  // The order is part of what is checked. Title and creation date stand where they have a value,
  // and there is no author row between them.
  EXPECT_EQ(labels(rows), (std::vector<std::string>{"File name", "Title", "Pages", "Page size", "File size", "Created",
                                                    "PDF made by", "PDF version", "Password", "Digitally signed",
                                                    "Folder"}));
  EXPECT_EQ(value(rows, "File name"), "Lease.pdf");
  EXPECT_EQ(value(rows, "Title"), "Lease");
  EXPECT_EQ(value(rows, "Pages"), "2");
  EXPECT_EQ(value(rows, "Page size"), "Letter (8.5 × 11 in) (some pages differ)");
  EXPECT_EQ(value(rows, "File size"), file_size(fs::file_size(dir / "Lease.pdf")));
  EXPECT_EQ(value(rows, "Created"), "5 Nov 2023, 14:30");
  EXPECT_EQ(value(rows, "Password"), "No");
  EXPECT_EQ(value(rows, "Digitally signed"), "No");
  EXPECT_EQ(value(rows, "Folder"), dir.path().string());
  EXPECT_EQ(value(rows, "PDF version").find("1."), 0u);
}

// Each file opened becomes the one the next call is about, so the three documents can follow each
// other on one bridge without closing any.
TEST_F(ReadingAids, DetailsOfProtectedSignedAndFormDocuments) {
  open("Locked.pdf", test::protected_pdf("pw"));
  // Details are asked for after unlocking; the row still says that the file needs a password to
  // open.
  call("unlock", Record::array({"pw"}));
  EXPECT_EQ(value(call("details")["rows"], "Password"), "Yes - needs a password to open");
  open("Signed.pdf", test::signed_pdf());
  EXPECT_EQ(value(call("details")["rows"], "Digitally signed"), "Yes (1 signature)");
  open("Form.pdf", test::form_pdf());
  EXPECT_EQ(value(call("details")["rows"], "Form"), "Has boxes to fill in");
}

}  // namespace
}  // namespace oz
