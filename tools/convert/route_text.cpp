#include <cctype>
#include <vector>

#include "document/layout/layout_pdf.h"
#include "document/layout/letters.h"
#include "document/mupdf/mu_pdf.h"
#include "base/errors.h"
#include "base/files.h"
#include "tools/convert/convert.h"
#include "tools/convert/convert_routes.h"
#include "tools/extensions.h"
#include "tools/convert/office_words.h"
#include "tools/convert/table_pages.h"
#include "tools/convert/text_read.h"

namespace oz::routes {

namespace fs = std::filesystem;

namespace {

constexpr int MAX_TEXT_PAGES = 400;
constexpr float PAGE_W = 595, PAGE_H = 842, MARGIN = 54, MIN_ROOM = 24;

constexpr const char* STYLE = R"(
body { font-family: sans-serif; font-size: 10.5pt; line-height: 1.4; color: #1f2328; margin: 0; }
h1 { font-family: sans-serif; font-size: 16pt; margin: 10pt 0 4pt 0; }
h2 { font-family: sans-serif; font-size: 13pt; margin: 10pt 0 4pt 0; }
h3 { font-family: sans-serif; font-size: 11.5pt; margin: 8pt 0 3pt 0; }
p { margin: 0 0 5pt 0; }
p.pre { font-family: monospace; font-size: 9.5pt; margin: 0; white-space: pre-wrap; }
p.note { font-size: 9.5pt; }
p.slide { color: #6b7280; font-size: 9pt; margin-top: 12pt; }
)";

using StoryPtr = MuPtr<fz_story, fz_drop_story>;

// The story lays out all it is given before it places a page, so text that can't reach
// the copy's last page is left out first: a page holds at most 56 lines of 9.5-point type,
// and a line of the text area at most 86 of its characters (fewer when they are wide).
constexpr size_t MAX_TEXT_LINES = MAX_TEXT_PAGES * 56, MAX_TEXT_CHARS = MAX_TEXT_LINES * 86;

std::string_view text_that_fits(std::string_view text) {
  size_t lines = 0, chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    if ((c & 0xC0) != 0x80) ++chars;
    if (c == '\n' && ++lines == MAX_TEXT_LINES) return text.substr(0, i);
    if (chars > MAX_TEXT_CHARS) return text.substr(0, i);  // i starts a character
  }
  return text;
}

// Plain text as pieces of a few hundred lines.
TextBody text_pieces(std::string_view text) {
  constexpr size_t LINES_PER_PIECE = 400;
  TextBody pieces;
  size_t start = 0, lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && ++lines == LINES_PER_PIECE) {
      pieces.push_back({paragraphs_html(text.substr(start, i - start), true), {}});
      start = i + 1;
      lines = 0;
    }
  }
  pieces.push_back({paragraphs_html(text.substr(start), true), {}});
  return pieces;
}

TextBody html_body(const std::string& html) {
  TextBody body;
  add_html(body, html);
  return body;
}

TextBody body_of(const fs::path& src) {
  std::string ext = lower_extension(src);
  std::string name = src.filename().string();
  if (TEXT.count(ext)) return text_pieces(text_that_fits(read_text(src)));
  if (CSV.count(ext)) return csv_body(src);
  if (ext == ".docx" || ext == ".docm") return docx_body(src);
  if (ext == ".pptx" || ext == ".pptm") return html_body(pptx_html(src));
  if (ext == ".xlsx" || ext == ".xlsm") return xlsx_body(src);
  if (ext == ".odt") return html_body(odt_html(src));
  throw UserError(name + " can't be read without Office.");
}

bool has_words(const BodyPart& part) {
  if (part.is_table()) return true;  // blank rows are never kept
  const std::string& html = part.html;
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

StoryPtr new_story(const std::string& piece) {
  std::string html = "<body>" + piece + "</body>";
  BufferPtr source(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(html.data()), html.size());
  }));
  return StoryPtr(mu_call([&](fz_context* ctx) noexcept { return fz_new_story(ctx, source.get(), STYLE, 12, nullptr); }));
}

// The story walks everything it holds for every page it places, so long bodies are laid
// out as a run of shorter stories, each going on where the one before it stopped.
class PageRun {
 public:
  PageRun(layout::LayoutPdf& writer, bool landscape)
      : writer_(writer), page_w_(landscape ? PAGE_H : PAGE_W), page_h_(landscape ? PAGE_W : PAGE_H) {}

  // Places the whole story on pages; false when the page limit stopped it.
  bool place(fz_story* story) {
    for (;;) {
      // The story lays everything out of an area with no height, so a page with less
      // than a line left is left as it is.
      if (dev_ && page_h_ - MARGIN - top_ < MIN_ROOM) end_page();
      if (!dev_) {
        if (pages_ == MAX_TEXT_PAGES) return false;
        dev_ = writer_.begin_page(page_w_, page_h_);
        ++pages_;
        top_ = MARGIN;
        fresh_ = true;
      }
      fz_rect where = fz_make_rect(MARGIN, top_, page_w_ - MARGIN, page_h_ - MARGIN);
      fz_rect filled = fz_empty_rect;
      bool more = mu_call([&](fz_context* ctx) noexcept { return fz_place_story(ctx, story, where, &filled); }) != 0;
      bool placed = !fz_is_empty_rect(filled);
      if (placed) {
        mu_try([&](fz_context* ctx) noexcept { fz_draw_story(ctx, story, dev_, fz_identity); });
        top_ = filled.y1;
        fresh_ = false;
      }
      if (!more) return true;
      if (!placed && fresh_) return false;  // nothing fits even on an empty page
      end_page();
    }
  }

  // Rows after rows, each whole on a page; false when the page limit stopped them.
  bool table(const layout::LaidTable& laid, const layout::TableLook& look) {
    size_t r = 0;
    bool first = true;
    float bottom = page_h_ - MARGIN;
    while (r < laid.rows.size()) {
      if (!dev_) {
        if (pages_ == MAX_TEXT_PAGES) return false;
        dev_ = writer_.begin_page(page_w_, page_h_);
        ++pages_;
        top_ = MARGIN;
        fresh_ = true;
      }
      if (first && !fresh_) top_ += look.space_above;
      first = false;
      size_t to = r;
      float y = top_;
      while (to < laid.rows.size() && (y + laid.rows[to].height <= bottom || (to == r && fresh_))) y += laid.rows[to++].height;
      if (to == r) {  // not even one row fits under what is on this page
        end_page();
        continue;
      }
      layout::draw_rows(dev_, laid, look, r, to, MARGIN, top_);
      top_ = y;
      fresh_ = false;
      r = to;
      if (r < laid.rows.size()) end_page();
    }
    top_ += look.space_below;
    return true;
  }

  void end_page() {
    if (!dev_) return;
    dev_ = nullptr;
    writer_.end_page();
  }

 private:
  layout::LayoutPdf& writer_;
  float page_w_, page_h_;
  fz_device* dev_ = nullptr;  // owned by the writer
  int pages_ = 0;
  float top_ = MARGIN;
  bool fresh_ = true;
};

}  // namespace

// Laid out in memory and written in one go, so no PDF writer keeps the work file open.
std::string story_pdf(const TextBody& pieces) {
  std::vector<std::string> texts;
  std::vector<const TableRows*> tables;
  for (const auto& piece : pieces) {
    texts.push_back(piece.html);
    if (!piece.is_table()) continue;
    tables.push_back(&piece.table);
    for (const auto& row : piece.table) texts.insert(texts.end(), row.begin(), row.end());
  }
  layout::LayoutPdf writer(layout::letters_of(texts));
  // A table too wide for a portrait page turns every page of the copy.
  TablePages laid = lay_out_tables(tables, {PAGE_W - 2 * MARGIN, PAGE_H - 2 * MARGIN});
  PageRun run(writer, laid.landscape);
  size_t next_table = 0;
  for (const auto& piece : pieces) {
    bool more = true;
    if (piece.is_table()) {
      const PagedTable& table = laid.tables.at(next_table++);
      for (const auto& band : table.bands) more = more && run.table(band, table.look);
    } else {
      more = run.place(new_story(piece.html).get());
    }
    if (!more) break;
  }
  run.end_page();
  return writer.finish();
}

void via_text(const fs::path& src, const fs::path& work) {
  TextBody pieces = body_of(src);
  bool words = false;
  for (const auto& piece : pieces) words = words || has_words(piece);
  if (!words) throw UserError(src.filename().string() + " has no words that can be read without Office.");
  write_file_atomic(work, story_pdf(pieces));
}

}  // namespace oz::routes
