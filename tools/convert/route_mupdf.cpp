/*
 * Opens a document with MuPDF and redraws its pages into a new PDF. via_mupdf moves the work onto
 * a deep stack, where the file is read whole, checked for nesting, opened from memory and counted.
 * E-books then go through html_pages_pdf and LayoutPdf, other kinds through MuPDF's document
 * writer. One PageBudget spans all pages on either path, its cookie handed to every page run, and
 * the work file is written only once the PDF is complete.
 */
#include <chrono>
#include <mutex>

#include "document/layout/layout_pdf.h"
#include "document/mupdf/deep_stack.h"
#include "document/mupdf/mu_pdf.h"
#include "document/mupdf/page_budget.h"
#include "base/errors.h"
#include "base/files.h"
#include "tools/convert/convert_routes.h"
#include "tools/convert/markup_depth.h"
#include "tools/extensions.h"

namespace oz::routes {

namespace fs = std::filesystem;

namespace {

void register_handlers() {
  static std::once_flag once;
  // Handlers need registering once per context. If the call throws, the flag stays unset and the
  // next conversion tries again.
  std::call_once(once, [] { mu_try([](fz_context* ctx) noexcept { fz_register_document_handlers(ctx); }); });
}

using AnyDocPtr = MuPtr<fz_document, fz_drop_document>;
using WriterPtr = MuPtr<fz_document_writer, fz_drop_document_writer>;
using AnyPagePtr = MuPtr<fz_page, fz_drop_page>;

// E-books are laid out by MuPDF's HTML engine, as stories are, and need our writer for
// their letters in other scripts; the other kinds keep MuPDF's own writer.
bool laid_out_from_html(const std::string& ext) { return ext == ".epub" || ext == ".mobi" || ext == ".fb2"; }

// A drawing that uses its parts over and over (35 levels of <use>) would draw for hours: the
// pages' drawing as a whole has this budget.
constexpr std::chrono::seconds kDrawingBudget{90};

void check_budget(const PageBudget& budget, const fs::path& src) {
  // Does nothing while time is left, so callers can ask after every page and rethrow the original
  // error when the budget isn't the cause.
  if (budget.ran_out()) throw UserError(src.filename().string() + " took too long to open - it may be damaged.");
}

std::string html_pages_pdf(fz_document* doc, int pages, PageBudget& budget, const fs::path& src) {
  fz_cookie* cookie = budget.cookie();
  layout::LayoutPdf writer;
  for (int i = 0; i < pages; ++i) {
    AnyPagePtr page(mu_call([&](fz_context* ctx) noexcept { return fz_load_page(ctx, doc, i); }));
    fz_rect box = mu_call([&](fz_context* ctx) noexcept { return fz_bound_page(ctx, page.get()); });
    fz_device* dev = writer.begin_page(box.x1 - box.x0, box.y1 - box.y0);
    // The new page is begun by size alone and starts at 0, 0. A box from (10, 20) to (110, 220)
    // gives a page of 100 by 200 and a shift of -10, -20.
    fz_matrix to_origin = fz_translate(-box.x0, -box.y0);
    try {
      mu_try([&](fz_context* ctx) noexcept { fz_run_page(ctx, page.get(), dev, to_origin, cookie); });
    } catch (const MuError&) {
      check_budget(budget, src);
      throw;
    }
    // A run stopped through its cookie can return without an error and leave a half-drawn page, so
    // the budget is asked after success as well as after a failure.
    check_budget(budget, src);
    writer.end_page();
  }
  return writer.finish();
}

}  // namespace

namespace {

void via_mupdf_here(const fs::path& src, const fs::path& work) {
  register_handlers();
  std::string bytes = read_file(src);
  // This must come before the document is opened, since parsing already recurses into the markup.
  refuse_deep_markup(src, bytes);
  std::string magic = lower_extension(src);
  BufferPtr input(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }));
  StreamPtr stream(mu_call([&](fz_context* ctx) noexcept { return fz_open_buffer(ctx, input.get()); }));
  AnyDocPtr doc(mu_call([&](fz_context* ctx) noexcept {
    // MuPDF takes the type without its dot, so ".svg" is passed as "svg".
    return fz_open_document_with_stream(ctx, magic.c_str() + 1, stream.get());
  }));
  int pages = mu_call([&](fz_context* ctx) noexcept { return fz_count_pages(ctx, doc.get()); });
  PageBudget budget(kDrawingBudget);
  fz_cookie* cookie = budget.cookie();
  if (laid_out_from_html(magic)) {
    write_file_atomic(work, html_pages_pdf(doc.get(), pages, budget, src));
    return;
  }

  // The 64 KB is a starting size; the buffer grows as pages are written.
  BufferPtr output_bytes(mu_call([](fz_context* ctx) noexcept { return fz_new_buffer(ctx, 1 << 16); }));
  OutputPtr output(mu_call([&](fz_context* ctx) noexcept { return fz_new_output_with_buffer(ctx, output_bytes.get()); }));
  WriterPtr writer(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_pdf_writer_with_output(ctx, output.get(), "compress");
  }));
  output.release();  // the writer owns it now and closes it with itself
  for (int i = 0; i < pages; ++i) {
    AnyPagePtr page(mu_call([&](fz_context* ctx) noexcept { return fz_load_page(ctx, doc.get(), i); }));
    try {
      mu_try([&](fz_context* ctx) noexcept {
        fz_rect box = fz_bound_page(ctx, page.get());
        fz_device* dev = fz_begin_page(ctx, writer.get(), box);
        fz_run_page(ctx, page.get(), dev, fz_identity, cookie);
        fz_end_page(ctx, writer.get());
      });
    } catch (const MuError&) {
      check_budget(budget, src);
      throw;
    }
    check_budget(budget, src);
  }
  // Closing writes the end of the PDF, including its cross-reference table, so the buffer may be
  // read only after this.
  mu_try([&](fz_context* ctx) noexcept { fz_close_document_writer(ctx, writer.get()); });
  unsigned char* data = nullptr;
  // data points into the buffer's own storage and is not a copy, so output_bytes has to outlive
  // the write below.
  size_t size = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, output_bytes.get(), &data); });
  write_file_atomic(work, std::string_view(reinterpret_cast<char*>(data), size));
}

}  // namespace

// Laying out deep markup recurses as deep as it nests.
void via_mupdf(const fs::path& src, const fs::path& work) {
  // The nesting check still lets markup through up to its limit, and that much recursion is what
  // the larger stack is for.
  on_deep_stack([&] { via_mupdf_here(src, work); });
}

}  // namespace oz::routes
