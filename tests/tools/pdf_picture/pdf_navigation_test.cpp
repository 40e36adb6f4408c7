// Bookmarks, internal links and form fields of joined PDFs and of pages taken out, read back
// with MuPDF's outline and links, Poppler's named destinations and qpdf.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/pdf_picture/tool_fixtures.h"
#include "tools/pdf/pdf_merge.h"
#include "tools/pdf/pdf_split.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

using test::expect_qpdf_clean;

struct Doc {
  DocPtr pdf;
  fz_document* get() const { return &pdf->super; }
};

Doc open_any(const fs::path& pdf) {
  return {DocPtr(mu_call([&](fz_context* ctx) noexcept { return pdf_open_document(ctx, pdf.c_str()); }))};
}

// Runs inside mu_try: one line per entry, "depth title -> page" (pages from 1).
void flatten(fz_context* ctx, fz_document* doc, fz_outline* item, int depth, std::vector<std::string>& out) {
  for (; item; item = item->next) {
    int page = item->uri ? fz_page_number_from_location(ctx, doc, item->page) + 1 : 0;
    out.push_back(std::to_string(depth) + " " + (item->title ? item->title : "") + " -> " + std::to_string(page));
    flatten(ctx, doc, item->down, depth + 1, out);
  }
}

std::vector<std::string> outline_of(const fs::path& pdf) {
  Doc doc = open_any(pdf);
  std::vector<std::string> out;
  mu_try([&](fz_context* ctx) noexcept {
    fz_outline* outline = fz_load_outline(ctx, doc.get());
    flatten(ctx, doc.get(), outline, 0, out);
    fz_drop_outline(ctx, outline);
  });
  return out;
}

// "page -> target page" (from 1) for every link within the document.
std::vector<std::string> links_of(const fs::path& pdf) {
  Doc doc = open_any(pdf);
  std::vector<std::string> out;
  int pages = mu_call([&](fz_context* ctx) noexcept { return fz_count_pages(ctx, doc.get()); });
  for (int p = 0; p < pages; ++p) {
    mu_try([&](fz_context* ctx) noexcept {
      fz_page* page = fz_load_page(ctx, doc.get(), p);
      fz_link* links = fz_load_links(ctx, page);
      for (fz_link* link = links; link; link = link->next) {
        if (fz_is_external_link(ctx, link->uri)) continue;
        float x, y;
        int target = fz_page_number_from_location(ctx, doc.get(), fz_resolve_link(ctx, doc.get(), link->uri, &x, &y));
        out.push_back(std::to_string(p + 1) + " -> " + std::to_string(target + 1));
      }
      fz_drop_link(ctx, links);
      fz_drop_page(ctx, page);
    });
  }
  return out;
}

// The lines shifted as pages `offset` further on and `depth` deeper.
std::vector<std::string> moved(const std::vector<std::string>& lines, int offset, int depth) {
  std::vector<std::string> out;
  std::regex form(R"((\d+) (.*) -> (\d+))");
  for (const auto& line : lines) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, form)) << line;
    out.push_back(std::to_string(std::stoi(m[1]) + depth) + " " + m[2].str() + " -> " +
                  std::to_string(std::stoi(m[3]) + offset));
  }
  return out;
}

std::vector<std::string> link_lines(const std::vector<std::string>& links, int offset) {
  std::vector<std::string> out;
  for (const auto& line : links) {
    size_t arrow = line.find(" -> ");
    out.push_back(std::to_string(std::stoi(line.substr(0, arrow)) + offset) + " -> " +
                  std::to_string(std::stoi(line.substr(arrow + 4)) + offset));
  }
  return out;
}

int pages_of(const fs::path& pdf) {
  Doc doc = open_any(pdf);
  return mu_call([&](fz_context* ctx) noexcept { return fz_count_pages(ctx, doc.get()); });
}

// Both manuals use the same destination names (chapter.1, ...): each file's links must still
// lead into its own pages.
TEST(PdfMerge, EachFilesBookmarksGoUnderItsNameAndItsLinksStillLeadThere) {
  test::TempDir dir;
  fs::path a = test::latex_manual(dir / "guide.pdf", 2);
  fs::path b = test::latex_manual(dir / "manual.pdf", 3);
  std::vector<std::string> a_outline = outline_of(a), b_outline = outline_of(b);
  std::vector<std::string> a_links = links_of(a), b_links = links_of(b);
  ASSERT_GE(a_outline.size(), 6u);
  ASSERT_GE(b_links.size(), 9u);  // contents lines and the cross-references
  int a_pages = pages_of(a);

  Paths made = pdf_merge({a, b}, {{"outdir", (dir / "out").string()}, {"name", "both"}}, [](const std::string&) {});
  ASSERT_EQ(made.size(), 1u);
  expect_qpdf_clean(made[0]);

  std::vector<std::string> outline = {"0 guide -> 1"};
  for (const auto& line : moved(a_outline, 0, 1)) outline.push_back(line);
  outline.push_back("0 manual -> " + std::to_string(a_pages + 1));
  for (const auto& line : moved(b_outline, a_pages, 1)) outline.push_back(line);
  EXPECT_EQ(outline_of(made[0]), outline);

  std::vector<std::string> links = link_lines(a_links, 0);
  for (const auto& line : link_lines(b_links, a_pages)) links.push_back(line);
  EXPECT_EQ(links_of(made[0]), links);

  // Poppler finds every named destination, those of the second file under its own names.
  std::string dests = test::program_output({"/usr/bin/pdfinfo", "-dests", made[0].string()});
  EXPECT_NE(dests.find("\"1:chapter.1\""), std::string::npos) << dests;
  EXPECT_NE(dests.find("\"2:chapter.1\""), std::string::npos) << dests;
}

TEST(PdfMerge, CopiesOfOneFormKeepTheirOwnFields) {
  test::TempDir dir;
  test::write_bytes(dir / "form.pdf", test::form_pdf());
  test::write_bytes(dir / "again.pdf", test::form_pdf());
  test::write_bytes(dir / "third.pdf", test::form_pdf());
  Paths made = pdf_merge({dir / "form.pdf", dir / "again.pdf", dir / "third.pdf"},
                         {{"outdir", (dir / "out").string()}}, [](const std::string&) {});
  ASSERT_EQ(made.size(), 1u);
  std::string json = test::program_output({"/usr/bin/qpdf", "--json", "--json-key=acroform", made[0].string()});
  EXPECT_NE(json.find("\"fullname\": \"name\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"fullname\": \"name (2)\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"fullname\": \"name (3)\""), std::string::npos) << json;
  EXPECT_EQ(outline_of(made[0]), std::vector<std::string>{}) << "files without bookmarks get none";
}

TEST(PdfSplit, PagesTakenOutKeepTheBookmarksAndLinksThatLeadToThem) {
  test::TempDir dir;
  fs::path manual = test::latex_manual(dir / "guide.pdf", 3);
  std::vector<std::string> outline = outline_of(manual);
  // The contents page and the pages of chapter 2 (its two section pages).
  std::vector<std::string> chapter_two;
  int first = 0;
  for (const auto& line : outline)
    if (line.find("Chapter 2 -> ") != std::string::npos) first = std::stoi(line.substr(line.rfind(' ') + 1));
  ASSERT_GT(first, 1);
  std::string ranges = "1, " + std::to_string(first) + "-" + std::to_string(first + 1);
  Paths made = pdf_split({manual}, {{"ranges", ranges}, {"outdir", (dir / "out").string()}}, [](const std::string&) {});
  ASSERT_EQ(made.size(), 1u);
  expect_qpdf_clean(made[0]);
  EXPECT_EQ(outline_of(made[0]),
            (std::vector<std::string>{"0 Chapter 2 -> 2", "1 Part 2a -> 2", "1 Part 2b -> 3"}));
  // The contents page links only to what came along; chapter 2's reference to chapter 3 is gone.
  EXPECT_EQ(links_of(made[0]), (std::vector<std::string>{"1 -> 2", "1 -> 2", "1 -> 3"}));
}

// The outline is walked once for all the pages; each page must still keep what taking it out
// alone keeps: the bookmarks leading to it, under those above them, and its links within it.
TEST(PdfSplit, EveryPageKeepsWhatTakingItOutAloneKeeps) {
  test::TempDir dir;
  fs::path manual = test::latex_manual(dir / "guide.pdf", 3);
  auto quiet = [](const std::string&) {};
  Paths every = pdf_split({manual}, {{"mode", "Every page to its own file"}, {"outdir", (dir / "pages").string()}}, quiet);
  ASSERT_EQ(int(every.size()), pages_of(manual));
  int with_bookmarks = 0;
  for (size_t i = 0; i < every.size(); ++i) {
    Paths alone = pdf_split({manual}, {{"ranges", std::to_string(i + 1)}, {"outdir", (dir / "alone").string()}}, quiet);
    ASSERT_EQ(alone.size(), 1u);
    std::vector<std::string> outline = outline_of(every[i]);
    EXPECT_EQ(outline, outline_of(alone[0])) << "page " << i + 1;
    EXPECT_EQ(links_of(every[i]), links_of(alone[0])) << "page " << i + 1;
    with_bookmarks += !outline.empty();
    expect_qpdf_clean(every[i]);
  }
  EXPECT_GE(with_bookmarks, 6) << "the pages of the chapters and sections";
  for (const auto& entry : fs::directory_iterator(dir / "pages")) EXPECT_EQ(entry.path().extension(), ".pdf");
}

}  // namespace
}  // namespace oz
