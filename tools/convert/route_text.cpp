#include <string_view>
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
#include "tools/convert/table_html.h"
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
table { border-collapse: collapse; margin: 0; font-size: 9.5pt; }
table.first { margin-top: 4pt; }
table.last { margin-bottom: 8pt; }
td { border: 0.5pt solid #9ca3af; padding: 2pt 0; }
table.more td { border-top: none; }
table.on td { border-bottom: none; }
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
std::vector<std::string> text_pieces(std::string_view text) {
  constexpr size_t LINES_PER_PIECE = 400;
  std::vector<std::string> pieces;
  size_t start = 0, lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && ++lines == LINES_PER_PIECE) {
      pieces.push_back(paragraphs_html(text.substr(start, i - start), true));
      start = i + 1;
      lines = 0;
    }
  }
  pieces.push_back(paragraphs_html(text.substr(start), true));
  return pieces;
}

// The same for the markup made of a document: a run of paragraphs, headings and one-row
// tables, cut after whichever of them ends past a few pages' worth.
std::vector<std::string> html_pieces(const std::string& html) {
  constexpr size_t PIECE_BYTES = 32 << 10;
  std::vector<std::string> pieces;
  size_t start = 0;
  while (html.size() - start > PIECE_BYTES) {
    size_t cut = std::string::npos;
    for (size_t at = html.find("</", start + PIECE_BYTES); at != std::string::npos && cut == std::string::npos;
         at = html.find("</", at + 2)) {
      for (std::string_view end : {"</table>", "</p>", "</h2>"})
        if (html.compare(at, end.size(), end) == 0) cut = at + end.size();
    }
    if (cut == std::string::npos) break;
    pieces.push_back(html.substr(start, cut - start));
    start = cut;
  }
  pieces.push_back(html.substr(start));
  return pieces;
}

std::vector<std::string> body_of(const fs::path& src) {
  std::string ext = lower_extension(src);
  std::string name = src.filename().string();
  if (TEXT.count(ext)) return text_pieces(text_that_fits(read_text(src)));
  if (CSV.count(ext)) return html_pieces(csv_html(src));
  if (ext == ".docx" || ext == ".docm") return html_pieces(docx_html(src));
  if (ext == ".pptx" || ext == ".pptm") return html_pieces(pptx_html(src));
  if (ext == ".xlsx" || ext == ".xlsm") return html_pieces(xlsx_html(src));
  if (ext == ".odt") return html_pieces(odt_html(src));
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
std::string story_pdf(const std::vector<std::string>& pieces) {
  layout::LayoutPdf writer(layout::letters_of(pieces));
  // A table too wide for a portrait page turns every page of the copy.
  std::string wide = std::string("class=\"row ") + WIDE_TABLE_CLASS;
  bool landscape = false;
  for (const auto& piece : pieces) landscape = landscape || piece.find(wide) != std::string::npos;
  PageRun run(writer, landscape);
  for (const auto& piece : pieces)
    if (!run.place(new_story(piece).get())) break;
  return writer.finish();
}

void via_text(const fs::path& src, const fs::path& work) {
  std::vector<std::string> pieces = body_of(src);
  bool words = false;
  for (const auto& piece : pieces) words = words || has_words(piece);
  if (!words) throw UserError(src.filename().string() + " has no words that can be read without Office.");
  write_file_atomic(work, story_pdf(pieces));
}

}  // namespace oz::routes
