// Times the translated PDF: make_pdf for 100 pages (a heading, a list, a table and two
// pictures each) against `mutool convert` laying out the same body with the same style
// sheet and pictures, in the same run, with both files' sizes; the size of one Japanese page;
// and how long page_pictures holds the lock for one page of a LibreOffice letter. Not run by CI.
#include <mupdf/fitz.h>

#include <cstdio>
#include <string>

#include "base/files.h"
#include "base/text.h"
#include "bench/bench_util.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/support/temp_dir.h"
#include "translate/translate_pdf.h"

namespace {

namespace fs = std::filesystem;
using namespace oz;

std::string striped_png(int w, int h) {
  PixmapPtr pix(mu_call([&](fz_context* ctx) noexcept { return fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0); }));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = pix->samples + size_t(y) * pix->stride + size_t(x) * 3;
      p[0] = (x / 8) % 2 ? 200 : 30, p[1] = (y / 8) % 2 ? 40 : 120, p[2] = 90;
    }
  return png_bytes(pix.get());
}

void hundred_pages() {
  test::TempDir dir("tpdf-bench");
  translate::Translations pages;
  translate::PicturesByPage pictures;
  std::string logo = striped_png(240, 80), chart = striped_png(400, 240);
  for (int k = 0; k < 100; ++k) {
    pages[k] = "# Statement " + std::to_string(k + 1) +
               "\n\nDear customer, this page sums up what changed on your account this month.\n\n"
               "- Payments received on time\n- One new standing order\n- Interest paid at the end of the month\n\n"
               "Date | Item | Amount\n01/03 | Rent | 950.00\n05/03 | Groceries | 84.20\n12/03 | Energy bill | 120.75";
    translate::PicturePlace top{{40, 30, 160, 70}, "top", "left", 120, 40, logo, "p" + std::to_string(k) + "-1.png"};
    translate::PicturePlace end{{100, 500, 300, 620}, "end", "center", 200, 120, chart, "p" + std::to_string(k) + "-2.png"};
    pictures[k] = {top, end};
  }
  fs::path ours = dir / "ours.pdf";
  double ours_ms = bench::median_ms(3, [&] { translate::make_pdf(ours, "Statement.pdf", "English", pages, pictures, "en"); });
  // The same body, style sheet and pictures, laid out and written by MuPDF's own tool.
  std::string html = "<html><body>" + translate::html(pages, pictures) + "</body></html>";
  write_file(dir / "body.html", html);
  std::string css = translate::BODY_STYLE;
  css += "p.pg { page-break-before: always } p.pg.first { page-break-before: auto }";
  write_file(dir / "style.css", css);
  for (const auto& [index, places] : pictures)
    for (const auto& place : places) write_file(dir / place.src, place.png);
  fs::path theirs = dir / "theirs.pdf";
  std::vector<std::string> command = {"mutool", "convert", "-U", (dir / "style.css").string(), "-O", "compress",
                                      "-o", theirs.string(), (dir / "body.html").string()};
  double theirs_ms = bench::median_ms(3, [&] { bench::run(command); });
  bench::row("make_pdf, 100 pages", ours_ms, theirs_ms, "mutool convert -U style.css body.html");
  std::printf("%-34s %9zu KB   mutool %9zu KB\n", "  file size", size_t(fs::file_size(ours) / 1024),
              size_t(fs::file_size(theirs) / 1024));
}

void japanese_page() {
  test::TempDir dir("tpdf-bench");
  std::string text = "# \u3054\u6ce8\u6587\u306e\u304a\u77e5\u3089\u305b\n\n";
  for (int k = 0; k < 12; ++k)
    text += "\u304a\u554f\u3044\u5408\u308f\u305b\u3044\u305f\u3060\u304d\u3001\u8aa0\u306b\u3042\u308a\u304c\u3068\u3046\u3054\u3056\u3044\u307e\u3059\u3002"
            "\u3054\u6ce8\u6587\u306e\u5546\u54c1\u306f\u660e\u65e5\u767a\u9001\u3044\u305f\u3057\u307e\u3059\u3002\n\n";
  fs::path pdf = dir / "ja.pdf";
  translate::make_pdf(pdf, "\u6ce8\u6587.pdf", "Japanese", {{0, text}}, {}, "ja");
  std::printf("%-34s %9zu KB   (goal: under 50 KB)\n", "one Japanese page", size_t(fs::file_size(pdf) / 1024));
}

void letter_pictures() {
  std::string logo = base64(striped_png(320, 96));
  fs::path letter = test::writer_pdf("<html><body><p><img src=\"data:image/png;base64," + logo +
                                     "\" width=\"320\" height=\"96\"></p><p>Dear customer, thank you for your order.</p></body></html>");
  PdfModel model(letter);
  double ms = bench::median_ms(5, [&] { translate::page_pictures(model, 0); });
  std::printf("%-34s %9.1f ms   (goal: under 100 ms)\n", "page_pictures, one letter page", ms);
}

}  // namespace

int main() {
  hundred_pages();
  japanese_page();
  letter_pictures();
  return 0;
}
