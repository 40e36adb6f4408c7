/*
 * Lays out many pieces of HTML as a single MuPDF story, one placement for each piece, so they can
 * be measured and drawn one by one. Page breaks between the wrapping divs stop each placement
 * after its piece. place_next gives a piece's height; drawing and ink_width then work on the piece
 * just placed, until the next call or restart.
 */
#include "document/layout/piece_story.h"

#include <algorithm>
#include <stdexcept>

namespace oz::layout {

namespace {

// Taller than any piece of a page: a placement ends only at the break after its piece.
constexpr float ROOMY = 100000;
constexpr const char* PAGE_BREAK_STYLE = " style=\"page-break-before:always\"";

std::string piece_id(size_t k) { return "piece-" + std::to_string(k); }

struct Wanted {
  const std::string* id;
  float height;
};

// Called for the story's elements as MuPDF reports them; only the wanted id counts, and its lowest
// bottom edge is kept.
void note_height(fz_context*, void* arg, const fz_story_element_position* at) {
  auto* wanted = static_cast<Wanted*>(arg);
  if (at->id && *wanted->id == at->id) wanted->height = std::max(wanted->height, at->rect.y1);
}

}  // namespace

PieceStory::PieceStory(const std::vector<const std::string*>& pieces, const std::string& css,
                       const std::string& body_attributes, fz_archive* archive)
    : count_(pieces.size()) {
  if (pieces.empty()) return;
  std::string html;
  for (size_t k = 0; k < pieces.size(); ++k)
    html += "<div id=\"" + piece_id(k) + "\"" + (k ? PAGE_BREAK_STYLE : "") + ">" + *pieces[k] + "</div>";
  // Never placed: a story placed to its end can't start over, nor tell where its last piece ends.
  html += std::string("<div") + PAGE_BREAK_STYLE + ">&#160;</div>";
  story_ = new_story(html, css, body_attributes, archive);
}

float PieceStory::place_next(float w) {
  if (next_ >= count_) throw std::logic_error("every piece is placed");
  // MuPDF moves a story on only when it is drawn: without this, a piece that was measured but not
  // drawn would be placed again.
  if (!drawn_) ink_width();
  drawn_ = false;
  std::string id = piece_id(next_++);
  Wanted wanted{&id, 0};
  mu_try([&](fz_context* ctx) noexcept {
    fz_rect filled = fz_empty_rect;
    fz_place_story(ctx, story_.get(), fz_make_rect(0, 0, w, ROOMY), &filled);
    fz_story_positions(ctx, story_.get(), note_height, &wanted);
  });
  return wanted.height;
}

DisplayListPtr PieceStory::drawing() {
  drawn_ = true;
  return placed_drawing(story_.get());
}

float PieceStory::ink_width() {
  drawn_ = true;
  return placed_ink_width(story_.get());
}

// Nothing is placed after a reset, so drawn_ is true to keep the next place_next from drawing
// first. Without pieces there is no story to reset.
void PieceStory::restart() {
  if (story_) mu_try([&](fz_context* ctx) noexcept { fz_reset_story(ctx, story_.get()); });
  next_ = 0;
  drawn_ = true;
}

}  // namespace oz::layout
