#include <gtest/gtest.h>

#include "document/outline.h"
#include "document/model/pdf_model.h"
#include "tests/document/model_test_util.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

// Three pages (the second turned a quarter) and an outline: a point on page 1, a child
// fitting page 2, an untitled entry, a name that points nowhere and a web link.
std::string outlined_pdf() {
  return test::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Outlines /First 7 0 R /Last 11 0 R /Count 5 >>",
      "<< /Title (  Intro  ) /Parent 6 0 R /Next 9 0 R /First 8 0 R /Last 8 0 R /Count 1"
      " /Dest [3 0 R /XYZ 0 700 0] >>",
      "<< /Title (Turned) /Parent 7 0 R /Dest [4 0 R /XYZ 100 500 0] >>",
      "<< /Title () /Parent 6 0 R /Prev 7 0 R /Next 10 0 R /Dest [5 0 R /Fit] >>",
      "<< /Title (Web) /Parent 6 0 R /Prev 9 0 R /Next 11 0 R /A << /S /URI /URI (https://example.com/) >> >>",
      "<< /Title (Nowhere) /Parent 6 0 R /Prev 10 0 R /Dest (missing) >>",
  });
}

TEST(Outline, LevelsTitlesPagesAndPoints) {
  test::TempDir dir("outline");
  test::write_bytes(dir / "o.pdf", outlined_pdf());
  PdfModel model(dir / "o.pdf");
  auto entries = read_outline(model);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].title, "Intro");
  EXPECT_EQ(entries[0].level, 1);
  EXPECT_EQ(entries[0].page, 0);
  EXPECT_EQ(entries[0].y, 142.0);  // 842 - 700: from the top of the page
  EXPECT_EQ(entries[1].title, "Turned");
  EXPECT_EQ(entries[1].level, 2);
  EXPECT_EQ(entries[1].page, 1);
  ASSERT_TRUE(entries[1].y);  // shown 842 wide and 595 high
  EXPECT_EQ(*entries[1].y, 100.0);
  EXPECT_EQ(entries[2].title, "(untitled)");
  EXPECT_EQ(entries[2].page, 2);
  EXPECT_FALSE(entries[2].y);  // fitting the page names no point
  EXPECT_EQ(entries[3].title, "Web");
  EXPECT_FALSE(entries[3].page);
  EXPECT_FALSE(entries[3].y);
  EXPECT_EQ(entries[4].title, "Nowhere");
  EXPECT_FALSE(entries[4].page);
  EXPECT_FALSE(entries[4].y);
}

// Three pages; entries point at each by an explicit target, by a GoTo action, by a name and
// with a child under the second. Object 12 is a page its Parent doesn't list (a page
// deleted by a program that left the entry behind); 13 and 14 point at each other.
std::string targets_pdf(bool with_broken_entries) {
  std::string last = with_broken_entries ? "13" : "11";
  return test::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /Names << /Dests << /Names [(second) [4 0 R /Fit]] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Outlines /First 7 0 R /Last " + last + " 0 R /Count 5 >>",
      "<< /Title (One) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /XYZ 0 800 0] >>",
      "<< /Title (Two) /Parent 6 0 R /Prev 7 0 R /Next 10 0 R /First 9 0 R /Last 9 0 R /Count 1"
      " /A << /S /GoTo /D [4 0 R /XYZ 0 742 0] >> >>",
      "<< /Title (Two, inside) /Parent 8 0 R /Dest [5 0 R /Fit] >>",
      "<< /Title (Two by name) /Parent 6 0 R /Prev 8 0 R /Next 11 0 R /Dest (second) >>",
      "<< /Title (Three) /Parent 6 0 R /Prev 10 0 R" + std::string(with_broken_entries ? " /Next 13 0 R" : "") +
          " /Dest [5 0 R /XYZ 0 642 0] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Title (Gone) /Parent 6 0 R /Prev 11 0 R /Next 14 0 R /Dest [12 0 R /XYZ 0 800 0] >>",
      "<< /Title (Circle) /Parent 6 0 R /Prev 13 0 R /Next 13 0 R /Dest [3 0 R /Fit] >>",
  });
}

struct Seen {
  std::string title;
  int level;
  std::optional<int> page;
  std::optional<double> y;
};

void expect_entries(const std::vector<OutlineEntry>& entries, const std::vector<Seen>& wanted) {
  ASSERT_EQ(entries.size(), wanted.size());
  for (size_t k = 0; k < wanted.size(); ++k) {
    SCOPED_TRACE(wanted[k].title);
    EXPECT_EQ(entries[k].title, wanted[k].title);
    EXPECT_EQ(entries[k].level, wanted[k].level);
    EXPECT_EQ(entries[k].page, wanted[k].page);
    EXPECT_EQ(entries[k].y, wanted[k].y);
  }
}

TEST(Outline, AnEntryThatCantBeReadPointsNowhereAndTheRestStays) {
  test::TempDir dir("outline");
  test::write_bytes(dir / "o.pdf", targets_pdf(true));
  PdfModel model(dir / "o.pdf");
  expect_entries(read_outline(model), {{"One", 1, 0, 42.0},
                                       {"Two", 1, 1, 100.0},
                                       {"Two, inside", 2, 2, {}},
                                       {"Two by name", 1, 1, {}},
                                       {"Three", 1, 2, 200.0},
                                       {"Gone", 1, {}, {}},
                                       {"Circle", 1, 0, {}}});
}

// Deleting the page each kind of target names: the entries stay, without a target, and
// the saved copy's contents list reads elsewhere.
TEST(Outline, DeletingAPageLeavesAContentsListOthersRead) {
  struct Case {
    int deleted;
    std::vector<Seen> after;
  } cases[] = {
      {0, {{"One", 1, {}, {}}, {"Two", 1, 0, 100.0}, {"Two, inside", 2, 1, {}}, {"Two by name", 1, 0, {}},
           {"Three", 1, 1, 200.0}}},
      {1, {{"One", 1, 0, 42.0}, {"Two", 1, {}, {}}, {"Two, inside", 2, 1, {}}, {"Two by name", 1, {}, {}},
           {"Three", 1, 1, 200.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted);
    test::TempDir dir("outline");
    test::write_bytes(dir / "o.pdf", targets_pdf(false));
    PdfModel model(dir / "o.pdf");
    model.delete_page(c.deleted);
    expect_entries(read_outline(model), c.after);
    auto saved = dir / "saved.pdf";
    model.save(saved);
    expect_entries(read_outline(PdfModel(saved)), c.after);
    auto check = test::run_tool({"qpdf", "--check", saved.string()});
    EXPECT_EQ(check.code, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    auto shown = test::run_tool({"mutool", "show", saved.string(), "outline"});
    EXPECT_EQ(shown.code, 0) << shown.output;
    EXPECT_NE(shown.output.find("Three"), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find("error"), std::string::npos) << shown.output;
  }
}

}  // namespace
}  // namespace oz
