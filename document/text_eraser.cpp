/*
 * Removes the letters lying in given areas by running the page's contents through MuPDF's filter,
 * which asks erase_filter about each character. The areas and the running count travel through the
 * opaque pointer.
 */
#include "document/text_eraser.h"

namespace oz {

namespace {

struct EraseAreas {
  const fz_rect* areas;  // PDF user space
  size_t count;
  int erased;
};

int erase_filter(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect bbox) {
  auto* job = static_cast<EraseAreas*>(opaque);
  fz_rect box = fz_transform_rect(bbox, fz_concat(trm, ctm));
  // A tenth is taken off each side, so a neighbour barely touching an area stays: a box from 100
  // to 110 is tested as 101 to 109. Answering 1 drops the character.
  float dx = (box.x1 - box.x0) / 10, dy = (box.y1 - box.y0) / 10;
  box = fz_make_rect(box.x0 + dx, box.y0 + dy, box.x1 - dx, box.y1 - dy);
  for (size_t k = 0; k < job->count; ++k) {
    fz_rect hit = fz_intersect_rect(box, job->areas[k]);
    if (!fz_is_empty_rect(hit)) {
      ++job->erased;
      return 1;
    }
  }
  return 0;
}

}  // namespace

int erase_letters(pdf_page* page, const std::vector<Rect>& areas) {
  if (areas.empty()) return 0;
  PageFrame frame = PageFrame::of(page->obj);
  std::vector<fz_rect> user;
  for (const Rect& r : areas) {
    Rect u = frame.rect_page_to_user(r);
    user.push_back(fz_make_rect(float(u.x0), float(u.y0), float(u.x1), float(u.y1)));
  }
  EraseAreas job{user.data(), user.size(), 0};
  mu_try([&](fz_context* ctx) noexcept {
    pdf_filter_options options{};
    options.opaque = &job;
    options.text_filter = erase_filter;
    options.sanitize = 1;
    options.instance_forms = 1;
    pdf_filter_page_contents(ctx, page->doc, page, &options);
  });
  return job.erased;
}

}  // namespace oz
