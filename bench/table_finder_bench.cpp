// Times the table finder per page on a generated 200-page bank statement, ruled and unruled,
// against mutool reading the same pages' text (the cost of the text alone). Not run by CI.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "bench/bench_util.h"
#include "document/mupdf/mu_pdf.h"
#include "document/table_finder.h"
#include "document/text/page_text.h"
#include "tests/support/temp_dir.h"

using namespace oz;
using namespace oz::bench;

namespace {

constexpr int kPages = 200;
constexpr int kRowsPerPage = 40;

// Measures text for right alignment. It borrows the context and the font, so both must outlive it.
struct Writer {
  fz_context* ctx;
  fz_font* font;
  double width(const std::string& text, double size) const {
    double w = 0;
    // Advances come as fractions of the font size, so the sum is scaled once at the end. In
    // Helvetica "950.00" is five digits of 0.556 and a point of 0.278, 3.058 in all, or about 24.5
    // points at size 8.
    for (char c : text) w += fz_advance_glyph(ctx, font, fz_encode_character(ctx, font, c), 0);
    return w * size;
  }
};

// One statement page: a heading, then 40 rows of date, description, reference and three
// right-aligned amounts; `ruled` draws the grid.
std::string page_content(const Writer& writer, int page, bool ruled) {
  std::ostringstream s;
  // The text goes into the PDF string as it is, so it must not contain backslashes or unpaired
  // parentheses.
  auto show = [&](double x, double y, const std::string& text) {
    s << "BT /F1 8 Tf " << x << " " << y << " Td (" << text << ") Tj ET\n";
  };
  // Subtracts the measured width from the right edge: text 24.5 points wide that should end at 572
  // starts at 547.5. The size 8 here must match the one in show.
  auto show_right = [&](double right, double y, const std::string& text) {
    show(right - writer.width(text, 8), y, text);
  };
  show(40, 800, "Statement of account - page " + std::to_string(page + 1));
  // Seven edges bound the six columns, so column c lies between cols[c] and cols[c + 1].
  const double cols[] = {40, 95, 300, 370, 440, 510, 575};
  const char* heads[] = {"Date", "Description", "Reference", "Paid out", "Paid in", "Balance"};
  double top = 770, row = 16;
  for (int c = 0; c < 6; ++c) {
    // The first three headings start 3 points inside their left edge, the other three end 3 points
    // before their right edge, in line with the amounts below them.
    if (c < 3) show(cols[c] + 3, top - 11, heads[c]);
    else show_right(cols[c + 1] - 3, top - 11, heads[c]);
  }
  // Row 0 is the heading, so data starts at 1. Baselines lie 11 points below the row's top: row 1
  // spans 754 to 738 and its text sits at 743.
  for (int r = 1; r <= kRowsPerPage; ++r) {
    double y = top - row * r - 11;
    // Counts on across pages, from 1 to 8000, so the contents vary from row to row yet are the
    // same on each run of the bench.
    int n = page * kRowsPerPage + r;
    char amount[32], balance[32];
    // For n = 1 the amount is 38.13 and the balance 11,007.01.
    std::snprintf(amount, sizeof amount, "%d.%02d", (n * 37) % 900 + 1, (n * 13) % 100);
    std::snprintf(balance, sizeof balance, "%d,%03d.%02d", 10 + n % 90, (n * 7) % 1000, n % 100);
    show(cols[0] + 3, y, std::to_string(1 + n % 28) + "/" + std::to_string(1 + n % 12));
    show(cols[1] + 3, y, n % 3 ? "Card payment to grocer" : "Transfer from savings");
    show(cols[2] + 3, y, "REF" + std::to_string(100000 + n));
    // Right edge 4 closes "Paid out" and edge 5 closes "Paid in", so two rows in three are
    // payments and the third is a transfer in. One of the two cells is therefore empty in each
    // row.
    show_right(cols[n % 3 ? 4 : 5] - 3, y, amount);
    show_right(cols[6] - 3, y, balance);
  }
  if (ruled) {
    s << "0.5 w\n";
    // 41 rows, heading included, need 42 lines, hence the inclusive bound. The last one lies at
    // 770 - 16 * 41 = 114.
    for (int r = 0; r <= kRowsPerPage + 1; ++r) {
      double y = top - row * r;
      s << cols[0] << " " << y << " m " << cols[6] << " " << y << " l S\n";
    }
    for (double x : cols) s << x << " " << top << " m " << x << " " << top - row * (kRowsPerPage + 1) << " l S\n";
  }
  return s.str();
}

std::string statement(bool ruled) {
  FontPtr font(mu_call([](fz_context* ctx) noexcept { return fz_new_base14_font(ctx, "Helvetica"); }));
  Writer writer{mu_ctx(), font.get()};
  std::vector<std::string> contents;
  for (int p = 0; p < kPages; ++p) contents.push_back(page_content(writer, p, ruled));
  DocPtr doc(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  // One font object is added to the document and shared by the resources of all pages, under the
  // name F1 that the page contents use.
  ObjPtr font_ref(mu_call([&](fz_context* ctx) noexcept {
    return pdf_add_simple_font(ctx, doc.get(), font.get(), PDF_SIMPLE_ENCODING_LATIN);
  }));
  for (const std::string& content : contents) {
    mu_try([&](fz_context* ctx) noexcept {
      pdf_obj* resources = pdf_new_dict(ctx, doc.get(), 1);
      pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
      pdf_dict_puts(ctx, fonts, "F1", font_ref.get());
      fz_buffer* buffer = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)content.data(), content.size());
      pdf_obj* page = pdf_add_page(ctx, doc.get(), fz_make_rect(0, 0, 612, 842), 0, resources, buffer);
      // -1 appends, so the pages keep the order of the contents.
      pdf_insert_page(ctx, doc.get(), -1, page);
      // The document holds its own references by now; these drops give back the ones made in this
      // block.
      pdf_drop_obj(ctx, page);
      fz_drop_buffer(ctx, buffer);
      pdf_drop_obj(ctx, resources);
    });
  }
  return write_pdf_bytes(doc.get(), snapshot_options());
}

// Takes a copy to sort, so the caller's order stays. Of 200 values a share of 0.5 picks index 100
// and 0.95 picks 190; 1.0 would give 200 and is held to 199. The list must not be empty.
double percentile(std::vector<double> v, double share) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(share * double(v.size())))];
}

void measure(const char* label, const std::filesystem::path& file) {
  DocPtr doc = open_pdf_bytes(read_file(file));
  std::vector<double> times;
  size_t tables = 0, rows = 0, six_columns = 0;
  for (int p = 0; p < kPages; ++p) {
    PagePtr page = load_page(doc.get(), p);
    // The page is loaded before the clock starts, so the time is that of find_tables alone.
    auto start = Clock::now();
    auto found = find_tables(page.get());
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    tables += found.size();
    // Adds one for a table with exactly six columns. The statement draws one such table on a page,
    // so 200 is the full count.
    for (const auto& t : found) rows += t.rows.size(), six_columns += t.columns == 6;
  }
  // Unlike the find_tables times, this includes loading the page. It is one pass over the whole
  // file, divided by the page count.
  double text_only = median_ms(1, [&] {
    for (int p = 0; p < kPages; ++p) {
      PagePtr page = load_page(doc.get(), p);
      (void)page_words(read_page_text(page.get()));
    }
  }) / kPages;
  double theirs =
      median_ms(3, [&] { run({"mutool", "draw", "-F", "stext", "-o", "/dev/null", file.string()}); }) / kPages;
  std::printf("%s: %zu tables (%zu of 6 columns), %zu rows on %d pages\n", label, tables, six_columns, rows, kPages);
  std::printf("  find_tables per page: median %.2f ms, p95 %.2f ms, slowest %.2f ms\n", percentile(times, 0.5),
              percentile(times, 0.95), percentile(times, 1.0));
  std::printf("  our text and words alone: %.2f ms a page\n", text_only);
  std::printf("  mutool draw -F stext: %.2f ms a page (whole file, start-up included); median ratio %.2f\n", theirs,
              percentile(times, 0.5) / theirs);
}

}  // namespace

int main() {
  oz::test::TempDir dir("bench");
  auto ruled = dir / "ruled.pdf", plain = dir / "plain.pdf";
  // Both files carry the same text at the same places and differ just in the drawn grid, so the
  // two results show what the rules change.
  oz::test::write_bytes(ruled, statement(true));
  oz::test::write_bytes(plain, statement(false));
  measure("ruled statement", ruled);
  measure("statement without rules", plain);
  return 0;
}
