#include "document/layout/page_flow.h"

namespace oz::layout {

namespace {
// The story lays out nothing in an area lower than a line: a page with less left is done.
constexpr float MIN_ROOM = 16;
}  // namespace

PageFlow::PageFlow(LayoutPdf& writer, float page_w, float page_h, fz_rect frame)
    : writer_(writer), page_w_(page_w), page_h_(page_h), frame_(frame), top_(frame.y0) {}

PageFlow::~PageFlow() {
  try {
    end_page();
  } catch (...) {
    // the writer's own failure shows when it finishes
  }
}

fz_device* PageFlow::page() {
  if (!dev_) {
    dev_ = writer_.record_page(page_w_, page_h_);
    top_ = frame_.y0;
    fresh_ = true;
  }
  return dev_;
}

void PageFlow::end_page() {
  if (!dev_) return;
  dev_ = nullptr;
  writer_.end_page();
}

void PageFlow::next_page() {
  if (dev_ && !fresh_) end_page();
}

void PageFlow::finish() { end_page(); }

void PageFlow::story(fz_story* story) {
  for (;;) {
    if (dev_ && room() < MIN_ROOM) end_page();
    fz_device* dev = page();
    fz_rect where = fz_make_rect(frame_.x0, top_, frame_.x1, frame_.y1);
    fz_rect filled = fz_empty_rect;
    bool more = mu_call([&](fz_context* ctx) noexcept { return fz_place_story(ctx, story, where, &filled); }) != 0;
    bool placed = !fz_is_empty_rect(filled) && filled.y1 > top_;
    if (placed) {
      mu_try([&](fz_context* ctx) noexcept { fz_draw_story(ctx, story, dev, fz_identity); });
      top_ = filled.y1;
    }
    if (!more) {
      if (placed) fresh_ = false;
      return;
    }
    if (!placed && fresh_) return;  // it makes no progress even on an empty page
    fresh_ = false;
    end_page();
  }
}

void PageFlow::table(const LaidTable& laid, const TableLook& look) {
  size_t r = 0;
  bool first = true;
  while (r < laid.rows.size()) {
    page();
    if (first && !fresh_) top_ += look.space_above;
    first = false;
    size_t to = r;
    float y = top_;
    while (to < laid.rows.size() && (y + laid.rows[to].height <= frame_.y1 || (to == r && fresh_))) y += laid.rows[to++].height;
    if (to == r) {  // not even one row fits under what is on this page
      end_page();
      continue;
    }
    draw_rows(dev_, laid, look, r, to, frame_.x0, top_);
    top_ = y;
    fresh_ = false;
    r = to;
    if (r < laid.rows.size()) end_page();
  }
  top_ += look.space_below;
}

}  // namespace oz::layout
