// The page list's pictures: laid out at once from the pages' sizes, drawn for the pages in
// view first and for the rest a slice at a time while the window is idle, and kept by
// fingerprint, so that after an action only the pages it changed are drawn again.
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

  // The pictures live in the window and go with it.
  explicit ThumbList(EditorUi& ui) : ui_(ui) {}
  ThumbList(const ThumbList&) = delete;
  ThumbList& operator=(const ThumbList&) = delete;

  // Lays the list out again for the model's pages and draws the pages in view.
  void rebuild(const PdfModel& model, int current);
  // Draws the pages now in view that have no picture yet.
  void fill_visible(const PdfModel& model);
  // One idle slice of the rest; false once every page has its picture (or the list was
  // rebuilt since `generation`).
  bool fill_more(const PdfModel& model, uint64_t generation);
  uint64_t generation() const { return generation_; }
  // The page whose picture lies at this height of the list, or -1.
  int page_at(double y) const;
  // Pictures drawn since the start, and pictures held now.
  uint64_t drawn() const { return drawn_; }
  size_t held() const { return pictures_.size(); }

 private:
  void fill(const PdfModel& model, int page);
  void drop_unused();

  EditorUi& ui_;
  std::vector<ThumbSlot> slots_;
  std::vector<std::string> shown_;  // the fingerprint each page shows, empty before
  std::unordered_map<std::string, std::string> pictures_;  // fingerprint to picture name
  size_t next_ = 0;
  uint64_t generation_ = 0;
  uint64_t drawn_ = 0;
};

}  // namespace oz::editor
