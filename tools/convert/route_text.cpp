#include "document/mupdf/mu_pdf.h"
#include "base/errors.h"
#include "base/files.h"
#include "tools/convert/convert.h"
#include "tools/convert/convert_routes.h"
#include "tools/extensions.h"
#include "tools/convert/office_words.h"
#include "tools/convert/text_read.h"

namespace oz::routes {

namespace fs = std::filesystem;

namespace {

constexpr int MAX_TEXT_PAGES = 400;
constexpr float PAGE_W = 595, PAGE_H = 842, MARGIN = 54;

constexpr const char* STYLE = R"(
body { font-family: sans-serif; font-size: 10.5pt; line-height: 1.4; color: #1f2328; }
h1 { font-family: sans-serif; font-size: 16pt; margin: 10pt 0 4pt 0; }
h2 { font-family: sans-serif; font-size: 13pt; margin: 10pt 0 4pt 0; }
h3 { font-family: sans-serif; font-size: 11.5pt; margin: 8pt 0 3pt 0; }
p { margin: 0 0 5pt 0; }
p.pre { font-family: monospace; font-size: 9.5pt; margin: 0; white-space: pre-wrap; }
table { border-collapse: collapse; margin: 0; font-size: 9.5pt; }
table.first { margin-top: 4pt; }
table.last { margin-bottom: 8pt; }
td { border: 0.5pt solid #9ca3af; padding: 2pt 4pt 2pt 4pt; }
table.more td { border-top: none; }
p.slide { color: #6b7280; font-size: 9pt; margin-top: 12pt; }
)";

using StoryPtr = MuPtr<fz_story, fz_drop_story>;
using WriterPtr = MuPtr<fz_document_writer, fz_drop_document_writer>;

std::string body_of(const fs::path& src) {
  std::string ext = lower_extension(src);
  std::string name = src.filename().string();
  if (TEXT.count(ext)) return paragraphs_html(read_text(src), true);
  if (CSV.count(ext)) return csv_html(src);
  if (ext == ".docx" || ext == ".docm") return docx_html(src);
  if (ext == ".pptx" || ext == ".pptm") return pptx_html(src);
  if (ext == ".xlsx" || ext == ".xlsm") return xlsx_html(src);
  if (ext == ".odt") return odt_html(src);
  throw UserError(name + " can't be read without Office.");
}

bool has_words(const std::string& html) {
  bool in_tag = false;
  for (size_t i = 0; i < html.size(); ++i) {
    unsigned char c = html[i];
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (in_tag || std::isspace(c)) continue;
    else if (c == 0xC2 && i + 1 < html.size() && (unsigned char)html[i + 1] == 0xA0) ++i;  // no-break space
    else return true;
  }
  return false;
}

}  // namespace

// Laid out in memory and written in one go, so no PDF writer keeps the work file open.
std::string story_pdf(const std::string& body) {
  std::string html = "<body>" + body + "</body>";
  BufferPtr source(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(html.data()), html.size());
  }));
  StoryPtr story(mu_call([&](fz_context* ctx) noexcept { return fz_new_story(ctx, source.get(), STYLE, 12, nullptr); }));
  BufferPtr bytes(mu_call([](fz_context* ctx) noexcept { return fz_new_buffer(ctx, 1 << 16); }));
  OutputPtr output(mu_call([&](fz_context* ctx) noexcept { return fz_new_output_with_buffer(ctx, bytes.get()); }));
  WriterPtr writer(mu_call([&](fz_context* ctx) noexcept { return fz_new_pdf_writer_with_output(ctx, output.get(), "compress"); }));
  output.release();  // the writer owns it now and closes it with itself
  fz_rect page = fz_make_rect(0, 0, PAGE_W, PAGE_H);
  fz_rect where = fz_make_rect(MARGIN, MARGIN, PAGE_W - MARGIN, PAGE_H - MARGIN);
  int pages = 0;
  bool more = true;
  while (more && pages < MAX_TEXT_PAGES) {
    fz_rect filled = fz_empty_rect;
    more = mu_call([&](fz_context* ctx) noexcept { return fz_place_story(ctx, story.get(), where, &filled); }) != 0;
    if (more && fz_is_empty_rect(filled)) break;  // nothing fits on a page: stop
    mu_try([&](fz_context* ctx) noexcept {
      fz_device* dev = fz_begin_page(ctx, writer.get(), page);
      fz_draw_story(ctx, story.get(), dev, fz_identity);
      fz_end_page(ctx, writer.get());
    });
    ++pages;
  }
  mu_try([&](fz_context* ctx) noexcept { fz_close_document_writer(ctx, writer.get()); });
  unsigned char* data = nullptr;
  size_t size = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, bytes.get(), &data); });
  return std::string(reinterpret_cast<char*>(data), size);
}

void via_text(const fs::path& src, const fs::path& work) {
  std::string body = body_of(src);
  if (!has_words(body)) throw UserError(src.filename().string() + " has no words that can be read without Office.");
  write_file_atomic(work, story_pdf(body));
}

}  // namespace oz::routes
