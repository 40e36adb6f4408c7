// Stories and tables of text placed one after another into the frame of recorded pages,
// going on to a new page where one is full.
#pragma once

#include <mupdf/fitz.h>

#include "document/layout/layout_pdf.h"
#include "document/layout/text_table.h"

namespace oz::layout {

class PageFlow {
 public:
  PageFlow(LayoutPdf& writer, float page_w, float page_h, fz_rect frame);
  ~PageFlow();
  PageFlow(const PageFlow&) = delete;
  PageFlow& operator=(const PageFlow&) = delete;

  // What follows starts on a new page (unless nothing is on this one yet).
  void next_page();
  // The whole story, page after page; what never fits on an empty page is left out.
  void story(fz_story* story);
  // The table's rows, each whole on a page, its grid drawn over it.
  void table(const LaidTable& table, const TableLook& look);
  // Where the stories and tables go on each page.
  fz_rect frame() const { return frame_; }
  // Ends the last page.
  void finish();

 private:
  fz_device* page();
  void end_page();
  float room() const { return frame_.y1 - top_; }

  LayoutPdf& writer_;
  float page_w_, page_h_;
  fz_rect frame_;
  fz_device* dev_ = nullptr;  // owned by the writer
  float top_;
  bool fresh_ = true;  // nothing placed on this page yet
};

}  // namespace oz::layout
