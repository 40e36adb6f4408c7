// The one writer of PDFs that MuPDF lays out (stories, HTML e-books): pages drawn through
// our device into cairo's PDF surface, so every font is embedded as a subset and every
// shaped cluster maps back to its letters.
#pragma once

#include <cairo.h>
#include <mupdf/fitz.h>

#include <memory>
#include <string>

#include "document/layout/cairo_faces.h"

namespace oz::layout {

class LayoutPdf {
 public:
  // `letters`: every letter the pages may show, when known; big font programs (CJK) are
  // cut to them before cairo reads them.
  explicit LayoutPdf(std::u32string letters = {});
  ~LayoutPdf();
  LayoutPdf(const LayoutPdf&) = delete;
  LayoutPdf& operator=(const LayoutPdf&) = delete;

  // A new page of w x h points; the device draws on it until end_page.
  fz_device* begin_page(float w, float h);
  void end_page();
  int pages() const { return pages_; }

  // The PDF's bytes (with this title when one is given); the writer is done after it.
  std::string finish(const std::string& title = "");

 private:
  // Declared first, so the faces outlive the surface that reads them until it is finished.
  CairoFaces faces_;
  std::string bytes_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  fz_device* dev_ = nullptr;
  int pages_ = 0;
};

}  // namespace oz::layout
