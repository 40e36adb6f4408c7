#include "tools/pdf/tool_pdf.h"

#include <stdexcept>

#include "base/errors.h"
#include "base/files.h"
#include "document/mupdf/mu_pdf.h"
#include "document/qpdf/compact_pdf.h"

namespace oz {

namespace {

DocPtr checked_tool_pdf(const std::filesystem::path& file, DocPtr doc) {
  bool locked = mu_call([&](fz_context* ctx) noexcept { return pdf_needs_password(ctx, doc.get()); });
  if (locked) throw std::runtime_error(file.filename().string() + " needs a password to open");
  // MuPDF opens a cut-off file as a document without pages; every tool would write it out empty.
  if (!has_all_pages(doc.get())) throw FileDataError(file.filename().string() + " has no readable page tree");
  return doc;
}

}  // namespace

DocPtr open_tool_pdf(const std::filesystem::path& file) {
  return checked_tool_pdf(file, open_pdf_bytes(read_file(file)));
}

DocPtr open_tool_pdf(const std::filesystem::path& file, std::string_view bytes) {
  return checked_tool_pdf(file, open_pdf_bytes_in_place(bytes));
}

bool has_all_pages(pdf_document* doc) {
  try {
    return mu_call([&](fz_context* ctx) noexcept {
      int pages = pdf_count_pages(ctx, doc);
      if (pages <= 0) return false;
      // Each page looked up down the tree by its counts: MuPDF 1.21's page-tree map keeps
      // the page objects it loads after it is dropped.
      bool found = true;
      fz_try(ctx) {
        for (int i = 0; i < pages && found; ++i) found = pdf_lookup_page_obj(ctx, doc, i) != nullptr;
      }
      fz_catch(ctx) found = false;
      return found;
    });
  } catch (const MuError&) {
    return false;
  }
}

int page_count(pdf_document* doc) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc); });
}

DocPtr new_pdf() { return DocPtr(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); })); }

namespace {

// The written copy opens, and MuPDF finds the first page and the last that qpdf counted (qpdf
// walked the whole tree as it wrote it): no lookup of every page, each one down the tree again.
bool opens_with(const std::string& bytes, int pages) {
  try {
    return mu_call([&](fz_context* ctx) noexcept {
      bool found = false;
      fz_buffer* shared = fz_new_buffer_from_shared_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                         bytes.size());
      fz_stream* stream = nullptr;
      pdf_document* doc = nullptr;
      fz_var(found);
      fz_var(stream);
      fz_var(doc);
      fz_try(ctx) {
        stream = fz_open_buffer(ctx, shared);
        doc = pdf_open_document_with_stream(ctx, stream);
        found = pdf_count_pages(ctx, doc) == pages && pdf_lookup_page_obj(ctx, doc, 0) &&
                pdf_lookup_page_obj(ctx, doc, pages - 1);
      }
      fz_always(ctx) {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, shared);
      }
      fz_catch(ctx) fz_rethrow(ctx);
      return found;
    });
  } catch (const MuError&) {
    return false;
  }
}

}  // namespace

std::string compacted_pdf(const std::string& pdf, int expected_pages) {
  CompactPdf compact = compact_pdf(pdf);
  if (expected_pages <= 0 || compact.pages != expected_pages || !opens_with(compact.bytes, expected_pages))
    throw FileDataError("the result holds " + std::to_string(compact.pages) + " pages, not " +
                        std::to_string(expected_pages));
  return std::move(compact.bytes);
}

std::string tool_pdf_bytes(pdf_document* doc, int expected_pages) {
  return compacted_pdf(write_pdf_bytes(doc, save_options("", "")), expected_pages);
}

void save_tool_pdf(pdf_document* doc, const std::filesystem::path& target, int expected_pages) {
  write_file_atomic(target, tool_pdf_bytes(doc, expected_pages));
}

Paths pdf_files(const Paths& files) { return with_extensions(files, {".pdf"}); }

}  // namespace oz
