// Times a PDF copy of a 24 MB .txt file through to_pdf (reading, decoding, the HTML, the
// layout of at most 400 pages and our layout writer) against MuPDF's story laying the same
// text out on the same 400 A4 pages by itself and writing them with MuPDF's own PDF writer
// (the writer the copies had before), in the same run: given the whole text, and given
// only the lines that reach the copy (the first 22,400). Once for a Latin log, once for
// lines in nine scripts. Not run by CI.
#include <mupdf/fitz.h>

#include <cstdio>
#include <string>

#include "base/child_work.h"
#include "bench/bench_util.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/support/temp_dir.h"
#include "tools/convert/convert.h"
#include "tools/convert/text_read.h"

namespace {

namespace fs = std::filesystem;

// The story alone: every line a paragraph, pages placed until 400 are made.
void story_alone(const std::string& text) {
  fz_context* ctx = oz::mu_ctx();
  std::string html = "<body>";
  html.reserve(text.size() + text.size() / 8);
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    html += "<p>" + oz::html_escape(std::string_view(text).substr(start, end - start)) + "</p>";
  html += "</body>";
  fz_buffer* source = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(html.data()), html.size());
  fz_story* story = fz_new_story(ctx, source, "p { font-family: monospace; font-size: 9.5pt; margin: 0; }", 12, nullptr);
  fz_buffer* out = fz_new_buffer(ctx, 1 << 20);
  fz_output* output = fz_new_output_with_buffer(ctx, out);
  fz_document_writer* writer = fz_new_pdf_writer_with_output(ctx, output, "compress");
  fz_rect page = fz_make_rect(0, 0, 595, 842), where = fz_make_rect(54, 54, 541, 788);
  for (int pages = 0; pages < 400; ++pages) {
    fz_rect filled;
    int more = fz_place_story(ctx, story, where, &filled);
    fz_device* dev = fz_begin_page(ctx, writer, page);
    fz_draw_story(ctx, story, dev, fz_identity);
    fz_end_page(ctx, writer);
    if (!more) break;
  }
  fz_close_document_writer(ctx, writer);
  fz_drop_document_writer(ctx, writer);
  fz_drop_buffer(ctx, out);
  fz_drop_story(ctx, story);
  fz_drop_buffer(ctx, source);
}

void compare(const char* label, const std::string& line_text) {
  oz::test::TempDir home("bench");
  std::string text;
  for (int line = 0; text.size() < 24'000'000; ++line) text += "Line " + std::to_string(line) + "\t" + line_text + "\n";
  fs::path txt = home / "long.txt";
  oz::test::write_bytes(txt, text);
  int run = 0;
  double ours = oz::bench::median_ms(3, [&] {
    fs::path cache = home / ("opened" + std::to_string(run++));
    oz::to_pdf(txt, cache);
  });
  size_t cut = 0;
  for (int lines = 0; lines < 22400 && cut != std::string::npos; ++lines) cut = text.find('\n', cut + 1);
  std::string fits = text.substr(0, cut + 1);
  double whole = oz::bench::median_ms(3, [&] { story_alone(text); });
  double part = oz::bench::median_ms(3, [&] { story_alone(fits); });
  std::printf("%-34s %9.1f ms   story %9.1f ms   ratio %5.2f   (%s)\n", label, ours, whole, ours / whole,
              "fz_story given the whole text");
  std::printf("%-34s %9.1f ms   story %9.1f ms   ratio %5.2f   (%s)\n", "", ours, part, ours / part,
              "fz_story given the lines that reach the copy");
}

}  // namespace

int main(int argc, char** argv) {
  oz::answer_child_job_if_asked(argc, argv);
  compare("24 MB .txt to a 400-page copy", "of the long log, with a few more words to fill it out.");
  compare("the same in nine scripts", "客户服务部门 お問い合わせ 고객 서비스 प्रिय ग्राहक السلام عليكم שלום Καλημέρα Спасибо Zażółć");
  return 0;
}
