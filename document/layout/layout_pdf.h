// The one writer of PDFs that MuPDF lays out (stories, HTML e-books): pages drawn through
// our device into cairo's PDF surface, so every font is embedded as a subset and every
// shaped cluster maps back to its letters.
#pragma once

#include <cairo.h>
#include <mupdf/fitz.h>

#include <memory>
#include <string>
#include <vector>

#include "document/layout/cairo_faces.h"
#include "document/layout/story.h"

namespace oz::layout {

// What the PDF's Info says; empty entries are left out.
struct PdfInfo {
  std::string title, subject, creator, producer;
};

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

  // Pages laid out before they are written, when what goes on every page (its "k of N")
  // is known only at the end: a page of w x h points recorded (as MuPDF's display list)
  // until end_page, then replayed as a new page of the PDF whose device draws over it
  // until end_page.
  fz_device* record_page(float w, float h);
  int recorded() const { return int(recordings_.size()); }
  fz_device* replay_page(int k);

  // The PDF's bytes (with this title when one is given); the writer is done after it.
  std::string finish(const std::string& title = "");
  std::string finish(const PdfInfo& info);

 private:
  // Declared first, so the faces outlive the surface that reads them until it is finished.
  CairoFaces faces_;
  std::string bytes_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  fz_device* dev_ = nullptr;
  bool recording_ = false;  // dev_ records the last recording, not a page of the PDF
  struct Recording {
    DisplayListPtr list;
    float w, h;
  };
  std::vector<Recording> recordings_;
  int pages_ = 0;
};

}  // namespace oz::layout
