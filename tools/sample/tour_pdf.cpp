#include "tools/sample/tour_pdf.h"

#include <algorithm>
#include <stdexcept>

#include "base/files.h"
#include "document/mupdf/mu_pdf.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr float PAGE_W = 595, PAGE_H = 842, MARGIN = 56;
constexpr float EM = 11;

using StoryPtr = MuPtr<fz_story, fz_drop_story>;

StoryPtr new_story(const std::string& html, const std::string& css) {
  std::string body = "<body>" + html + "</body>";
  BufferPtr source(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  }));
  return StoryPtr(mu_call([&](fz_context* ctx) noexcept { return fz_new_story(ctx, source.get(), css.c_str(), EM, nullptr); }));
}

// Places what fits of the story on one new page at the end; true when some is left over.
bool add_story_page(pdf_document* doc, fz_story* story) {
  bool more = false, placed = false;
  mu_try([&](fz_context* ctx) noexcept {
    fz_rect mediabox = fz_make_rect(0, 0, PAGE_W, PAGE_H);
    fz_rect where = fz_make_rect(MARGIN, MARGIN, PAGE_W - MARGIN, PAGE_H - MARGIN);
    fz_rect filled = fz_empty_rect;
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    fz_device* dev = nullptr;
    pdf_obj* page = nullptr;
    fz_var(resources);
    fz_var(contents);
    fz_var(dev);
    fz_var(page);
    fz_try(ctx) {
      more = fz_place_story(ctx, story, where, &filled) != 0;
      placed = !fz_is_empty_rect(filled);
      dev = pdf_page_write(ctx, doc, mediabox, &resources, &contents);
      fz_draw_story(ctx, story, dev, fz_identity);  // the page device turns the page upright itself
      fz_close_device(ctx, dev);
      page = pdf_add_page(ctx, doc, mediabox, 0, resources, contents);
      pdf_insert_page(ctx, doc, -1, page);
    }
    fz_always(ctx) {
      fz_drop_device(ctx, dev);
      pdf_drop_obj(ctx, page);
      pdf_drop_obj(ctx, resources);
      fz_drop_buffer(ctx, contents);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  if (more && !placed) throw std::runtime_error("a tour page has something too big for a page");
  return more;
}

void set_title(pdf_document* doc, const std::string& title) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* info = pdf_dict_put_dict(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), 2);
    pdf_dict_put_text_string(ctx, info, PDF_NAME(Title), title.c_str());
  });
}

}  // namespace

std::string tour_pdf_bytes(const std::vector<std::string>& pages, const std::string& css, const std::string& title) {
  DocPtr doc(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  for (const auto& html : pages) {
    StoryPtr story = new_story(html, css);
    while (add_story_page(doc.get(), story.get())) {}
  }
  set_title(doc.get(), title);
  return write_pdf_bytes(doc.get(), save_options("", ""));
}

std::string tour_pdf_from_folder(const fs::path& folder, const std::string& title) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".html") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) throw std::runtime_error("no tour pages in " + folder.string());
  std::vector<std::string> pages;
  for (const auto& file : files) pages.push_back(read_file(file));
  return tour_pdf_bytes(pages, read_file(folder / "tour.css"), title);
}

}  // namespace oz
