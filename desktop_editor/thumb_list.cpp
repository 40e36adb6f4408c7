/*
 * Keeps the page list's pictures in step with the document while drawing only pages in or near
 * view. A rebuild lays out a slot for each page, the visible ones are filled at once, and their
 * neighbours follow in short slices when the window is idle. Pictures are stored by page
 * fingerprint, so equal pages share one and unchanged pages keep theirs across a rebuild. Slots
 * stay sorted from top to bottom, which the binary searches rely on.
 */
#include "desktop_editor/thumb_list.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "desktop_editor/page_fingerprint.h"
#include "document/mupdf/freed_memory.h"

namespace oz::editor {

namespace {

constexpr auto kSlice = std::chrono::milliseconds(15);

// Widths under one point count as 1, which avoids a division by zero.
double thumb_zoom(double page_width) { return ThumbList::kWidth / std::max(1.0, page_width); }

// The size MuPDF gives the picture: the scaled page rounded outwards.
int pixels(double points, double zoom) { return std::max(1, int(std::ceil(points * zoom - 0.001))); }

}  // namespace

void ThumbList::rebuild(PdfModel& model, int current) {
  // Idle commands queued before this rebuild carry the old number, and fill_more ignores them.
  ++generation_;
  std::vector<PdfModel::ShownSize> sizes = model.shown_sizes();
  // Reading every page's size read most of the file.
  if (model.let_go_of_read_objects_now()) give_back_freed_memory();
  drawn_since_let_go_ = 0;
  int count = int(sizes.size());
  slots_.assign(size_t(count), {});
  int y = kTop;
  for (int i = 0; i < count; ++i) {
    const PdfModel::ShownSize& size = sizes[size_t(i)];
    double zoom = thumb_zoom(size.w);
    slots_[size_t(i)] = {y, pixels(size.w, zoom), pixels(size.h, zoom)};
    y += slots_[size_t(i)].height + kGap;
  }
  // Only the link from page to picture is cleared. The pictures stay, so fill can find them again
  // by fingerprint.
  shown_.assign(size_t(count), "");
  filling_ = false;
  ui_.lay_out_thumbs(slots_, current);
  fill_visible(model);
}

void ThumbList::fill_visible(PdfModel& model) {
  auto [top, bottom] = ui_.visible_thumb_rows();
  // The first slot ending below the top, then each slot starting above the bottom.
  auto first = std::lower_bound(slots_.begin(), slots_.end(), top,
                                [](const ThumbSlot& s, double v) { return s.y + s.height + kGap < v; });
  size_t from = size_t(first - slots_.begin()), to = from;
  for (auto it = first; it != slots_.end() && it->y <= bottom; ++it, ++to)
    if (shown_[to].empty()) fill(model, int(to));
  // Tested before subtracting because the indexes are unsigned and would wrap below zero.
  near_lo_ = from > size_t(kNear) ? from - size_t(kNear) : 0;
  near_hi_ = std::min(slots_.size(), to + size_t(kNear));
  next_ = near_lo_;
  release_outside(near_lo_, near_hi_);
  // The flag keeps one idle command queued at a time; a scroll during filling only moves the range
  // it works through.
  if (!filling_ && next_ < near_hi_) {
    filling_ = true;
    ui_.later(-1, {"pe::thumbs_more", std::to_string(generation_)});
  }
}

bool ThumbList::fill_more(PdfModel& model, uint64_t generation) {
  if (generation != generation_) return false;
  auto until = std::chrono::steady_clock::now() + kSlice;
  // The clock is checked between pages, so one slow page can overrun the slice. True tells the
  // caller that pages are left.
  while (next_ < near_hi_ && std::chrono::steady_clock::now() < until) {
    if (shown_[next_].empty()) fill(model, int(next_));
    ++next_;
  }
  if (next_ < near_hi_) return true;
  filling_ = false;
  drop_unused();
  return false;
}

void ThumbList::fill(PdfModel& model, int page) {
  std::string key = page_fingerprint(model.doc(), page);
  auto found = pictures_.find(key);
  if (found == pictures_.end()) {
    PixmapPtr picture = model.render(page, thumb_zoom(model.shown_size(page).w));
    found = pictures_.emplace(key, ui_.new_picture(picture.get())).first;
    ++drawn_;
    picture.reset();
    page_drawn(model);
  }
  // The key, not the picture's name, is remembered; drop_unused compares it with the stored
  // pictures.
  shown_[size_t(page)] = key;
  ui_.show_thumb(page, found->second);
}

void ThumbList::page_drawn(PdfModel& model) {
  if (++drawn_since_let_go_ < kDrawnPerLetGo) return;
  drawn_since_let_go_ = 0;
  if (model.let_go_of_read_objects_now()) give_back_freed_memory();
}

// Pages outside [lo, hi) show no picture any more.
void ThumbList::release_outside(size_t lo, size_t hi) {
  bool released = false;
  for (size_t i = 0; i < shown_.size(); ++i) {
    if ((i >= lo && i < hi) || shown_[i].empty()) continue;
    ui_.show_thumb(int(i), "");
    shown_[i].clear();
    released = true;
  }
  if (released) drop_unused();
}

// Pictures no page shows any more go.
void ThumbList::drop_unused() {
  // Collects the keys still in use first, since several pages may share one picture.
  std::unordered_set<std::string> used(shown_.begin(), shown_.end());
  for (auto it = pictures_.begin(); it != pictures_.end();) {
    if (used.count(it->first)) {
      ++it;
      continue;
    }
    ui_.delete_picture(it->second);
    it = pictures_.erase(it);
  }
}

int ThumbList::page_at(double y) const {
  // Finds the first slot starting below y and steps back one. With slots at 10 and 120, the first
  // 100 high, y = 115 lands in the gap and gives -1.
  auto after = std::upper_bound(slots_.begin(), slots_.end(), y, [](double v, const ThumbSlot& s) { return v < s.y; });
  if (after == slots_.begin()) return -1;
  const ThumbSlot& slot = *(after - 1);
  return y <= slot.y + slot.height ? int(after - slots_.begin() - 1) : -1;
}

}  // namespace oz::editor
