// The pictures a page's own content draws (annotations left out), in drawing order, each
// matched to the image object it came from, and the resource names that refer to them.
#pragma once

#include <mupdf/pdf.h>

#include <memory>
#include <string>
#include <vector>

#include "base/record.h"
#include "document/mupdf/page_frame.h"

namespace oz {

class PdfModel;

inline constexpr double TINY_PT = 12;
inline constexpr double PAGE_SIZED = 0.85;

struct PageImage {
  int k = 0;                // index in drawing order, counting unlisted ones
  int xref = 0;             // 0: written inline in the content
  fz_matrix ctm{};          // unit square (0, 0 = top left) to the page as shown
  Rect shown;               // drawn box cut to the page, as shown
  int w = 0, h = 0;         // stored pixels
  bool listed = false;      // not empty and not tiny
  bool page_sized = false;
};

// Every picture drawn by the page's content; empty (and logged) when MuPDF can't run it.
std::vector<PageImage> page_images(PdfModel& model, int i);

// A device recording the pictures a run of a page's contents draws through it as shown
// (no transform), for a reading that feeds other devices in the same run; the run closes it.
class PictureRecorder {
 public:
  PictureRecorder();
  ~PictureRecorder();
  PictureRecorder(const PictureRecorder&) = delete;
  PictureRecorder& operator=(const PictureRecorder&) = delete;

  fz_device* device() const { return device_; }
  // What page_images gives, from the run recorded.
  std::vector<PageImage> images(PdfModel& model, pdf_page* page) const;

  struct Recorded;

 private:
  std::unique_ptr<Recorded> rec_;
  fz_device* device_ = nullptr;
};

// The picture list page_layout sends: listed entries with k, xref, rect, w, h, page_sized.
Record pictures_record(const PdfModel& model, int i, const std::vector<PageImage>& images);

// Entry k, checked against the xref the page sent (and for an inline picture its box, since
// k alone can point at another inline picture after a change). UserError when gone.
PageImage find_picture(PdfModel& model, int i, const Record& k, const Record& xref, const Record& rect);

struct PictureRef {
  std::string name;  // the resource name under /XObject
  int xref = 0;      // the image object
  int holder = 0;    // the form object whose resources hold the name; 0 for the page
};

// Every /XObject image name reachable from the page's resources, through forms.
std::vector<PictureRef> picture_refs(pdf_document* doc, pdf_obj* page_obj);

}  // namespace oz
