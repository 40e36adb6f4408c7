#include "tools/pdf/tool_pdf.h"

#include <stdexcept>

#include "base/files.h"
#include "document/mupdf/mu_pdf.h"

namespace oz {

DocPtr open_tool_pdf(const std::filesystem::path& file) {
  DocPtr doc = open_pdf_bytes(read_file(file));
  bool locked = mu_call([&](fz_context* ctx) noexcept { return pdf_needs_password(ctx, doc.get()); });
  if (locked) throw std::runtime_error(file.filename().string() + " needs a password to open");
  return doc;
}

int page_count(pdf_document* doc) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc); });
}

DocPtr new_pdf() { return DocPtr(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); })); }

void save_tool_pdf(pdf_document* doc, const std::filesystem::path& target) {
  write_file_atomic(target, write_pdf_bytes(doc, save_options("", "")));
}

Paths pdf_files(const Paths& files) { return with_extensions(files, {".pdf"}); }

}  // namespace oz
