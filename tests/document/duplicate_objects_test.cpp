#include "document/mupdf/duplicate_objects.h"

#include <gtest/gtest.h>

#include <string>

#include "document/mupdf/mu_pdf.h"
#include "tests/document/model_test_util.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

// Fonts 7 and 8 are equal, and so is 3, which nothing reaches; streams 10 and 11 are equal;
// the annotations 13 and 14 differ only in naming 8 and 7, and the kids of 15 refer to each
// other, so they become equal only after a first merge, which level 3 does not look for.
std::string duplicates_pdf() {
  auto page = [](int font, int contents, const std::string& extra) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 " + std::to_string(font) +
           " 0 R >> >> /Contents " + std::to_string(contents) + " 0 R" + extra + " >>";
  };
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string text = "BT /F1 12 Tf 10 10 Td (Hi) Tj ET";
  return test::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Extra 15 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
      helvetica,
      page(7, 10, ""),
      page(8, 11, ""),
      page(9, 12, " /Annots [13 0 R 14 0 R]"),
      helvetica,
      helvetica,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
      test::stream("", text),
      test::stream("", text),
      test::stream("", "BT /F1 12 Tf 10 10 Td (Other) Tj ET"),
      "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /Font 8 0 R >>",
      "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /Font 7 0 R >>",
      "[16 0 R 17 0 R -0.0 0 1.5 (a) <61>]",
      "<< /Peer 17 0 R /N 1 >>",
      "<< /Peer 16 0 R /N 1 >>",
  });
}

DocPtr open_fixture() { return open_pdf_bytes(duplicates_pdf()); }

pdf_write_options at_level(int garbage) {
  pdf_write_options options = save_options("", "");
  options.do_garbage = garbage;
  return options;
}

std::string mupdf_own_write(int garbage) {
  DocPtr doc = open_fixture();
  pdf_write_options options = at_level(garbage);
  BufferPtr buffer(mu_call([](fz_context* ctx) noexcept { return fz_new_buffer(ctx, 4096); }));
  OutputPtr out(mu_call([&](fz_context* ctx) noexcept { return fz_new_output_with_buffer(ctx, buffer.get()); }));
  mu_try([&](fz_context* ctx) noexcept {
    pdf_write_document(ctx, doc.get(), out.get(), &options);
    fz_close_output(ctx, out.get());
  });
  unsigned char* data = nullptr;
  size_t size = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, buffer.get(), &data); });
  return std::string(reinterpret_cast<const char*>(data), size);
}

int object_count(const std::string& pdf) {
  DocPtr doc = open_pdf_bytes(pdf);
  return mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, doc.get()); }) - 1;
}

TEST(DuplicateObjects, OneHashedPassWritesWhatMuPdfsPairwiseLevelsWrite) {
  struct Case {
    int level;
    int merged;  // objects merged away
  } cases[] = {{3, 1}, {4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    DocPtr doc = open_fixture();
    EXPECT_EQ(merge_duplicate_objects(doc.get(), c.level >= 4), c.merged);
    EXPECT_EQ(write_pdf_bytes(open_fixture().get(), at_level(c.level)), mupdf_own_write(c.level));
  }
  // Level 2 keeps every reachable object: 16 of 17 (3 is unreachable).
  EXPECT_EQ(object_count(write_pdf_bytes(open_fixture().get(), at_level(2))), 16);
  EXPECT_EQ(object_count(write_pdf_bytes(open_fixture().get(), at_level(3))), 15);
}

// Two blank pages alike, each with a link alike: merged, the page tree would name one page
// twice and one link would sit on both pages.
std::string twin_pages_pdf() {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [";
  const std::string link = "<< /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] >>";
  return test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                        page + "5 0 R] >>", page + "6 0 R] >>", link, link});
}

TEST(DuplicateObjects, MergedCopyReadsCleanElsewhere) {
  struct Case {
    const char* name;
    std::string pdf;
    const char* text;
    int objects;
  } cases[] = {{"duplicates", duplicates_pdf(), "Other", 15}, {"twin pages", twin_pages_pdf(), "", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir("dedup");
    DocPtr doc = open_pdf_bytes(c.pdf);
    auto file = dir / "merged.pdf";
    std::string merged = write_pdf_bytes(doc.get(), save_options("", ""));
    test::write_bytes(file, merged);
    EXPECT_EQ(object_count(merged), c.objects);
    auto check = test::run_tool({"qpdf", "--check", file.string()});
    EXPECT_EQ(check.code, 0) << check.output;
    auto text = test::run_tool({"pdftotext", file.string(), "-"});
    EXPECT_EQ(text.code, 0) << text.output;
    EXPECT_NE(text.output.find(c.text), std::string::npos) << text.output;
  }
}

// Two pages, each with its own empty /Annots and an equal /Contents array: one edit of a
// page changes its array in place, so a saved copy must not give both pages one array.
TEST(DuplicateObjects, APagesOwnArraysStayItsOwn) {
  const std::string empty = test::stream("", "");
  DocPtr doc = open_pdf_bytes(test::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 5 0 R /Contents 7 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 6 0 R /Contents 8 0 R >>",
      "[]", "[]", "[9 0 R]", "[9 0 R]", empty,
  }));
  DocPtr saved = open_pdf_bytes(write_pdf_bytes(doc.get(), save_options("", "")));
  auto own = [&](int page, const char* key) {
    return mu_call([&](fz_context* ctx) noexcept {
      pdf_obj* obj = pdf_lookup_page_obj(ctx, saved.get(), page);
      return pdf_to_num(ctx, pdf_dict_gets(ctx, obj, key));
    });
  };
  EXPECT_NE(own(0, "Annots"), own(1, "Annots"));
  EXPECT_NE(own(0, "Contents"), own(1, "Contents"));
}

}  // namespace
}  // namespace oz
