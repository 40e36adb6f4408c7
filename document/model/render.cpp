// Pictures of pages: for the page view, thumbnails and "save page as picture".
#include "document/annots/looks/widget_looks.h"
#include "document/mupdf/jpeg_writer.h"
#include "document/mupdf/mu_pdf.h"
#include "document/model/pdf_model.h"

namespace oz {

PixmapPtr PdfModel::render(int i, double zoom) const {
  // Viewers draw a value its box's look leaves out; opening a file doesn't change it.
  if (DocPtr shown = copy_showing_values(doc(), i)) return render_page(load_page(shown.get(), i).get(), zoom);
  PagePtr p = page(i);
  return render_page(p.get(), zoom);
}

std::string PdfModel::render_png(int i, double zoom) const { return png_bytes(render(i, zoom).get()); }

std::string PdfModel::render_jpeg(int i, double zoom, int quality) const {
  return jpeg_bytes(render(i, zoom).get(), quality);
}

void PdfModel::export_png(int i, const std::filesystem::path& target, int dpi) const {
  PixmapPtr pixmap = render(i, dpi / 72.0);
  std::string file = target.string();
  mu_try([&](fz_context* ctx) noexcept { fz_save_pixmap_as_png(ctx, pixmap.get(), file.c_str()); });
}

}  // namespace oz
