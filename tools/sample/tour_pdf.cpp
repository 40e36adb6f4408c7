/*
 * Lays out HTML pages as one PDF held in memory. tour_pdf_from_folder gathers the texts and the
 * style sheet and passes them to tour_pdf_bytes, which makes a MuPDF story of each text and calls
 * add_story_page until nothing is left over. All stories draw into the same writer, and its finish
 * call gives the bytes once the last page has ended.
 */
#include "tools/sample/tour_pdf.h"

#include <algorithm>
#include <stdexcept>

#include "base/files.h"
#include "document/layout/layout_pdf.h"
#include "document/layout/letters.h"
#include "document/mupdf/mu_pdf.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr float TOUR_PAGE_W = 595, TOUR_PAGE_H = 842, TOUR_MARGIN = 56;
constexpr float EM = 11;

using StoryPtr = MuPtr<fz_story, fz_drop_story>;

StoryPtr new_tour_story(const std::string& html, const std::string& css) {
  std::string body = "<body>" + html + "</body>";
  BufferPtr source(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  }));
  return StoryPtr(mu_call([&](fz_context* ctx) noexcept { return fz_new_story(ctx, source.get(), css.c_str(), EM, nullptr); }));
}

// Places what fits of the story on one new page at the end; true when some is left over.
bool add_story_page(layout::LayoutPdf& writer, fz_story* story) {
  fz_device* dev = writer.begin_page(TOUR_PAGE_W, TOUR_PAGE_H);
  // Set inside the MuPDF call and read after it, because the noexcept lambda must not throw and
  // the page has to be ended first.
  bool more = false, placed = false;
  mu_try([&](fz_context* ctx) noexcept {
    fz_rect where = fz_make_rect(TOUR_MARGIN, TOUR_MARGIN, TOUR_PAGE_W - TOUR_MARGIN, TOUR_PAGE_H - TOUR_MARGIN);
    fz_rect filled = fz_empty_rect;
    more = fz_place_story(ctx, story, where, &filled) != 0;
    placed = !fz_is_empty_rect(filled);
    fz_draw_story(ctx, story, dev, fz_identity);
  });
  writer.end_page();
  // A piece that fits on no page would leave more true forever, and the loop in tour_pdf_bytes
  // would add blank pages without end.
  if (more && !placed) throw std::runtime_error("a tour page has something too big for a page");
  return more;
}

}  // namespace

std::string tour_pdf_bytes(const std::vector<std::string>& pages, const std::string& css, const std::string& title) {
  layout::LayoutPdf writer(layout::letters_of(pages));
  for (const auto& html : pages) {
    StoryPtr story = new_tour_story(html, css);
    while (add_story_page(writer, story.get())) {}
  }
  return writer.finish(title);
}

std::string tour_pdf_from_folder(const fs::path& folder, const std::string& title) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".html") files.push_back(entry.path());
  // Directory order is unspecified, so the names decide the page order; "10.html" sorts before
  // "2.html".
  std::sort(files.begin(), files.end());
  if (files.empty()) throw std::runtime_error("no tour pages in " + folder.string());
  std::vector<std::string> pages;
  for (const auto& file : files) pages.push_back(read_file(file));
  return tour_pdf_bytes(pages, read_file(folder / "tour.css"), title);
}

}  // namespace oz
