/*
 * Takes what lies under given rectangles out of a page, and the same words out of the file's other
 * texts. black_out turns the caller's record into page-space areas and words the answer, while
 * black_out_whole starts from areas already in page space; both go through remove_for_good. That
 * reads the page's text first, then redacts and scrubs in one step. black_out_areas makes the same
 * choice between word bands and whole rectangles but changes nothing.
 */
#include "editing/redact/black_out.h"

#include "document/annots/removal/redaction.h"
#include "document/annots/removal/text_scrub.h"
#include "document/model/model_step.h"
#include "document/mupdf/mu_pdf.h"
#include "editing/edit_coords.h"
#include "editing/redact/text_redaction.h"
#include "base/errors.h"

namespace oz {

namespace {

// "rects" takes precedence over "rect", and an empty "rects" list is refused without falling back
// to "rect".
std::vector<Rect> areas_of(PdfModel& model, int page, const Record& geom) {
  if (!geom.is_object()) throw ArgError("the drawing has no rect");
  std::vector<Rect> areas;
  if (geom.contains("rects")) {
    if (!geom["rects"].is_array()) throw ArgError("rects must be a list");
    for (const Record& r : geom["rects"]) areas.push_back(page_rect(model, page, r));
  } else if (geom.contains("rect")) {
    areas.push_back(page_rect(model, page, geom["rect"]));
  }
  if (areas.empty()) throw ArgError("the drawing has no rect");
  return areas;
}

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Starts with a space because it is appended to the status sentence: 2 comments and 1 form box
// give " 2 comments and 1 form box over it went too."
std::string what_else_went(const RedactTally& tally) {
  std::string list;
  if (tally.comments) list = counted(tally.comments, "comment", "comments");
  if (tally.form_boxes) list += (list.empty() ? "" : " and ") + counted(tally.form_boxes, "form box", "form boxes");
  return list.empty() ? "" : " " + list + " over it went too.";
}

// Bands and boxes for every area, or nothing when any area has no straight letters.
std::optional<std::pair<std::vector<Rect>, std::vector<Rect>>> word_parts(const PageText& text,
                                                                           const std::vector<Rect>& areas) {
  std::vector<Rect> bands, boxes;
  for (const Rect& r : areas) {
    std::optional<WordRedaction> words = text_redaction(text, r);
    if (!words) return std::nullopt;
    // An area can add several bands but adds exactly one box, so the two lists need not match in
    // length.
    bands.insert(bands.end(), words->bands.begin(), words->bands.end());
    boxes.push_back(words->box);
  }
  return std::make_pair(std::move(bands), std::move(boxes));
}

PageText text_of_page(PdfModel& model, int i) { return read_page_text(load_page(model.doc(), i).get()); }

// Attachments that still hold the words change the promise from the file to its pages.
std::string gone_status(const ScrubLeft& left) {
  if (left.attachments == 0) return "Removed for good - the hidden text is gone from the file, not just covered.";
  int k = left.attachments;
  return "Removed for good - the hidden text is gone from the pages, not just covered, but " + std::to_string(k) +
         (k == 1 ? " attachment still holds it." : " attachments still hold it.");
}

}  // namespace

std::vector<RedactArea> black_out_areas(PdfModel& model, int page, const std::vector<Rect>& areas) {
  auto words = word_parts(text_of_page(model, page), areas);
  return words ? word_areas(words->first, words->second) : rect_areas(areas);
}

namespace {

struct ForGood {
  RedactTally tally;
  ScrubLeft left;
};

// The words taken off the page also leave the file's other texts (its title and author,
// bookmarks, notes, boxes, page labels), or a viewer would still show them. One undo step.
ForGood remove_for_good(PdfModel& model, int page, const std::vector<Rect>& areas, bool word_selection) {
  // Read before the redaction, since the words to scrub elsewhere can't be found on the page once
  // they are gone.
  PageText page_text = text_of_page(model, page);
  std::optional<std::pair<std::vector<Rect>, std::vector<Rect>>> words;
  if (word_selection) words = word_parts(page_text, areas);
  std::vector<std::string> hidden;
  for (const Rect& r : areas)
    for (std::string& line : words_in(page_text, r)) hidden.push_back(std::move(line));
  // Without a word selection, or when word_parts finds no straight letters in some area, the areas
  // go whole.
  std::vector<RedactArea> redacted = words ? word_areas(words->first, words->second) : rect_areas(areas);
  ForGood done;
  // Both removals share one step, so a single undo brings back the page and the other texts
  // together.
  one_step(model, [&] {
    model.release_held_page();
    done.tally = redact_areas(model.doc(), page, redacted);
    done.left = scrub_texts(model.doc(), hidden);
  });
  return done;
}

}  // namespace

std::string black_out(PdfModel& model, int page, const Record& geom) {
  std::vector<Rect> areas = areas_of(model, page, geom);
  // Just a real boolean true selects words; a missing value, a number or a string means whole
  // rectangles. The type is tested before get<bool> is called.
  bool text = geom.contains("text") && geom["text"].is_boolean() && geom["text"].get<bool>();
  ForGood done = remove_for_good(model, page, areas, text);
  return gone_status(done.left) + what_else_went(done.tally);
}

ScrubLeft black_out_whole(PdfModel& model, int page, const std::vector<Rect>& areas) {
  return remove_for_good(model, page, areas, false).left;
}

}  // namespace oz
