// The page list's pictures: laid out at once from the pages' sizes, drawn for the pages in
// view first and for their neighbours a slice at a time while the window is idle, and kept
// by fingerprint, so that after an action only the pages it changed are drawn again. Pages
// far from the view give their pictures up, so a long document holds only a few.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "desktop_editor/editor_ui.h"
#include "document/model/pdf_model.h"

namespace oz::editor {

class ThumbList {
 public:
  static constexpr int kTop = 8, kWidth = 120, kGap = 26;
  // Pages either side of the view that keep (or get) their pictures.
  static constexpr int kNear = 40;

  // The pictures live in the window and go with it.
  explicit ThumbList(EditorUi& ui) : ui_(ui) {}
  ThumbList(const ThumbList&) = delete;
  ThumbList& operator=(const ThumbList&) = delete;

  // Lays the list out again for the model's pages and draws the pages in view.
  void rebuild(PdfModel& model, int current);
  // Draws the pages now in view that have no picture yet; the pages far from them give
  // theirs up, and the idle drawing moves to the new neighbours.
  void fill_visible(PdfModel& model);
  // One idle slice of the neighbours; false once each has its picture (or the list was
  // rebuilt since `generation`).
  bool fill_more(PdfModel& model, uint64_t generation);
  uint64_t generation() const { return generation_; }
  // After each page drawn, here or in the window: every kDrawnPerLetGo pages what MuPDF read
  // goes, and the memory it held with it, so that paging through a long file holds what the
  // last pages need. Not after each: the fonts read again are decoded again.
  static constexpr int kDrawnPerLetGo = 16;
  void page_drawn(PdfModel& model);
  // The page whose picture lies at this height of the list, or -1.
  int page_at(double y) const;
  // Pictures drawn since the start, and pictures held now.
  uint64_t drawn() const { return drawn_; }
  size_t held() const { return pictures_.size(); }

 private:
  void fill(PdfModel& model, int page);
  void release_outside(size_t lo, size_t hi);
  void drop_unused();

  EditorUi& ui_;
  std::vector<ThumbSlot> slots_;
  std::vector<std::string> shown_;  // the fingerprint each page shows, empty before
  std::unordered_map<std::string, std::string> pictures_;  // fingerprint to picture name
  size_t next_ = 0, near_lo_ = 0, near_hi_ = 0;  // the idle drawing's place and range
  bool filling_ = false;                         // an idle slice is waiting
  uint64_t generation_ = 0;
  uint64_t drawn_ = 0;
  int drawn_since_let_go_ = 0;
};

}  // namespace oz::editor
