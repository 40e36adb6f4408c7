#include "tools/ocr/scanned_pdf.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

#include "base/errors.h"
#include "base/files.h"
#include "document/mupdf/jpeg_writer.h"
#include "document/mupdf/mu_pdf.h"
#include "document/text/plain_text.h"
#include "document/text/unicode_text.h"
#include "tools/ocr/jpeg_density.h"
#include "tools/ocr/tesseract_run.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr size_t HAS_TEXT_ABOVE = 40;  // characters; a page number or stamp alone isn't text
constexpr double DPI = 300;
constexpr double MAX_PIXELS = 60e6;    // a poster page is read at a lower resolution
constexpr int JPEG_QUALITY = 85;

std::string trimmed_utf8(std::string_view text) {
  std::u32string points = utf8_to_u32(text);
  std::erase(points, U'\uFFFD');  // undecodable bytes are dropped
  return u32_to_utf8(trim(points));
}

std::string layer_text(pdf_page* page) {
  std::string text;
  fz_stext_page* stext = mu_call([&](fz_context* ctx) noexcept {
    return fz_new_stext_page_from_page(ctx, &page->super, nullptr);
  });
  fz_buffer* buffer = nullptr;
  try {
    buffer = mu_call([&](fz_context* ctx) noexcept { return fz_new_buffer_from_stext_page(ctx, stext); });
  } catch (...) {
    fz_drop_stext_page(mu_ctx(), stext);
    throw;
  }
  fz_drop_stext_page(mu_ctx(), stext);
  BufferPtr owned(buffer);
  unsigned char* data = nullptr;
  size_t size = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, owned.get(), &data); });
  return std::string(reinterpret_cast<const char*>(data), size);
}

bool all_gray(fz_pixmap* pixmap) {
  for (int y = 0; y < pixmap->h; ++y) {
    const unsigned char* p = pixmap->samples + std::ptrdiff_t(y) * pixmap->stride;
    for (int x = 0; x < pixmap->w; ++x, p += 3)
      if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

// A PNG that says its resolution; gray when the page has no colour.
std::string png_at(fz_pixmap* rgb, int dpi, bool gray) {
  PixmapPtr converted;
  fz_pixmap* pixmap = rgb;
  if (gray) {
    converted.reset(mu_call([&](fz_context* ctx) noexcept {
      return fz_convert_pixmap(ctx, rgb, fz_device_gray(ctx), nullptr, nullptr, fz_default_color_params, 0);
    }));
    pixmap = converted.get();
  }
  mu_try([&](fz_context* ctx) noexcept { fz_set_pixmap_resolution(ctx, pixmap, dpi, dpi); });
  return png_bytes(pixmap);
}

// The page as a picture that says its own resolution, so Tesseract's page has the page's
// size. A searchable page keeps the picture itself, so it takes the smaller of a PNG and a
// JPEG (Tesseract embeds a JPEG as it is): clean pages compress best losslessly, photos as JPEG.
fs::path render_scan(pdf_page* page, const fs::path& base, bool searchable) {
  fz_rect bounds = mu_call([&](fz_context* ctx) noexcept { return fz_bound_page(ctx, &page->super); });
  double area = double(bounds.x1 - bounds.x0) * double(bounds.y1 - bounds.y0) / (72.0 * 72.0);
  double dpi = std::min(DPI, std::floor(std::sqrt(MAX_PIXELS / std::max(area, 1e-6))));
  PixmapPtr pixmap = render_page(page, dpi / 72.0);
  int resolution = int(dpi);
  std::string png = png_at(pixmap.get(), resolution, all_gray(pixmap.get()));
  fs::path picture = base;
  if (searchable) {
    std::string jpeg = jpeg_bytes(pixmap.get(), JPEG_QUALITY);
    if (jpeg.size() < png.size()) {
      set_jpeg_dpi(jpeg, resolution);
      picture += ".jpg";
      write_file_atomic(picture, jpeg);
      return picture;
    }
  }
  picture += ".png";
  write_file_atomic(picture, png);
  return picture;
}

std::string page_failure(int number, const std::string& file, const std::string& language, const std::string& err) {
  std::string sentence = "Tesseract couldn't read page " + std::to_string(number) + " of " + file;
  if (lower_utf8(err).find("lang") != std::string::npos)
    return sentence + " - is the language '" + language + "' installed?";
  return sentence + ".";
}

// "Page 3", "Pages 3 and 5", "Pages 1, 2 and 5".
std::string pages_named(const std::vector<int>& pages) {
  std::string list;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i) list += i + 1 == pages.size() ? " and " : ", ";
    list += std::to_string(pages[i]);
  }
  return (pages.size() == 1 ? "Page " : "Pages ") + list;
}

}  // namespace

ScannedPdf::ScannedPdf(const fs::path& pdf, fs::path tesseract, std::string language)
    : pdf_(pdf), tesseract_(std::move(tesseract)), language_(std::move(language)), temp_("kavrin_scan_") {
  doc_ = open_pdf_bytes(read_file(pdf));
  if (mu_call([&](fz_context* ctx) noexcept { return pdf_needs_password(ctx, doc_.get()); }))
    throw std::runtime_error(pdf.filename().string() + " needs a password");
}

std::vector<ScannedPdf::Page> ScannedPdf::read_pages(bool searchable, const Progress& progress) {
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc_.get()); });
  std::string name = pdf_.filename().string();
  std::vector<Page> pages(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    progress("Reading page " + std::to_string(i + 1) + " of " + std::to_string(count) + " of " + name + "…");
    PagePtr page = load_page(doc_.get(), i);
    Page& work = pages[size_t(i)];
    work.text = trimmed_utf8(layer_text(page.get()));
    size_t chars = utf8_to_u32(work.text).size();
    // A few words with no picture are all the page shows: reading them would only repeat them.
    work.has_text = chars > HAS_TEXT_ABOVE || (chars > 0 && !page_draws_images(page.get()));
    if (work.has_text) continue;
    work.out_base = temp_.path() / ("p" + std::to_string(i));
    work.picture = render_scan(page.get(), work.out_base, searchable);
  }
  run_tesseract_on(pages, searchable);
  std::vector<int> unreadable;
  bool any_words = false;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].unreadable) unreadable.push_back(int(i) + 1);
    else any_words = any_words || pages[i].has_text || pages[i].words > 0;
  }
  // A result without a single word read is no result, whatever it would look like.
  if (!any_words && !unreadable.empty())
    throw ToolError(pages_named(unreadable) + " of " + name + " couldn't be read, so nothing was made.");
  if (!any_words) throw ToolError("No words were found in " + name + ", so nothing was made.");
  // NOTE lines are shown beside the result, not only in the details.
  for (int number : unreadable)
    progress("NOTE Page " + std::to_string(number) + " of " + name + " couldn't be read, so the result has no words for it.");
  return pages;
}

void ScannedPdf::run_tesseract_on(std::vector<Page>& pages, bool searchable) {
  std::vector<size_t> scans;
  for (size_t i = 0; i < pages.size(); ++i)
    if (!pages[i].has_text) scans.push_back(i);
  if (scans.empty()) return;
  // Pages side by side, each Tesseract on one thread.
  size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  workers = std::min(workers, scans.size());
  std::vector<TesseractRun> runs(scans.size());
  std::vector<std::exception_ptr> failures(scans.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next++) < scans.size();) {
      const Page& page = pages[scans[k]];
      try {
        runs[k] = read_upright(tesseract_, page.picture, page.out_base, language_, searchable);
      } catch (...) {
        failures[k] = std::current_exception();
        next = scans.size();  // the task ends at this page: start no more
      }
    }
  };
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  // The first page in page order that failed decides.
  for (size_t k = 0; k < scans.size(); ++k) {
    if (failures[k]) std::rethrow_exception(failures[k]);
    if (runs[k].made.empty()) break;  // never started after an earlier failure
    if (!runs[k].ok())
      throw ToolError(page_failure(int(scans[k]) + 1, pdf_.filename().string(), language_, runs[k].result.err));
    Page& page = pages[scans[k]];
    page.made = runs[k].made;
    page.unreadable = runs[k].quality.nonsense();
    page.words = runs[k].quality.words;
  }
}

void ScannedPdf::write_searchable(const fs::path& target, const Progress& progress) {
  std::vector<Page> pages = read_pages(true, progress);
  DocPtr out(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  GraftMapPtr map(mu_call([&](fz_context* ctx) noexcept { return pdf_new_graft_map(ctx, out.get()); }));
  for (size_t i = 0; i < pages.size(); ++i) {
    int from = int(i);
    // A page that reads as nonsense stays the picture it was, with no words over it.
    if (pages[i].has_text || pages[i].unreadable) {
      mu_try([&](fz_context* ctx) noexcept { pdf_graft_mapped_page(ctx, map.get(), -1, doc_.get(), from); });
      continue;
    }
    DocPtr read = open_pdf_bytes(read_file(pages[i].made));
    mu_try([&](fz_context* ctx) noexcept { pdf_graft_page(ctx, out.get(), -1, read.get(), 0); });
  }
  write_file_atomic(target, write_pdf_bytes(out.get(), save_options("", "")));
}

void ScannedPdf::write_text(const fs::path& target, const Progress& progress) {
  std::vector<Page> pages = read_pages(false, progress);
  std::string text;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i) text += "\n\n";
    if (pages[i].has_text) text += pages[i].text;
    else if (!pages[i].unreadable) text += trimmed_utf8(read_file(pages[i].made));
  }
  write_file_atomic(target, text + "\n");
}

}  // namespace oz
