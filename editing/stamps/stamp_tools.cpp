/*
 * Turns a request from the page into a PNG stamp on a document page. The three placing functions
 * share one path: read the place from the geometry record, obtain the picture, choose a box on the
 * page as it is shown, map that box to page space and hand both to add_page_stamp. Boxes are
 * worked out in display coordinates, so skipping the mapping would misplace a stamp on a rotated
 * page. Each function answers the new xref with a status line for the user.
 */
#include "editing/stamps/stamp_tools.h"

#include "base/errors.h"
#include "document/annots/edits/annot_add.h"
#include "document/pictures/picture_png.h"
#include "editing/edit_coords.h"
#include "editing/stamps/mark_png.h"
#include "editing/stamps/signature_slots.h"
#include "shell/startup/brand.h"

namespace oz {

namespace {

// A missing or null key means the fallback, while a value of another type is an error and not
// quietly replaced.
std::string text_or(const Record& geom, const char* key, const std::string& fallback) {
  if (!geom.is_object() || !geom.contains(key) || geom[key].is_null()) return fallback;
  if (!geom[key].is_string()) throw ArgError(std::string(key) + " must be text");
  return geom[key].get<std::string>();
}

Rect to_page(const PdfModel& model, int i, Rect shown) { return model.rect_to_page(i, shown.x0, shown.y0, shown.x1, shown.y1); }

}  // namespace

// The box must already be in page space. The picture is turned here, so callers pass it upright.
int add_page_stamp(PdfModel& model, int i, Rect page_box, const std::string& png, const std::string& subject) {
  return add_stamp(model, i, page_box, turn_png(png, model.frame(i).rotation), subject, brand().name);
}

Placement placement_of(const Record& geom) {
  Placement at;
  if (geom.is_object() && geom.contains("rect") && !geom["rect"].is_null()) at.rect = rect_of(geom["rect"]);
  if (geom.is_object() && geom.contains("pt") && !geom["pt"].is_null()) at.pt = point_of(geom["pt"]);
  at.centre();  // neither: the page sent no place at all
  return at;
}

ShownPage shown_page(const PdfModel& model, int i) {
  PdfModel::ShownSize size = model.shown_size(i);
  return {size.w, size.h};
}

// The slot is checked before anything is loaded by that name. A signature sent along in "sig" wins
// over the stored one, and the slot then only decides the box, the subject and the wording.
Stamped place_signature(PdfModel& model, int i, const Record& geom) {
  std::string slot = text_or(geom, "slot", "signature");
  if (!is_slot(slot)) throw UserError("Unknown signature kind.");
  bool initials = slot == "initials";
  std::optional<Record> stored;
  if (geom.is_object() && geom.contains("sig") && !geom["sig"].is_null())
    stored = build_signature(geom["sig"]);
  else
    stored = load_signature(slot);
  if (!stored) throw UserError(initials ? "Set up your initials first." : "Set up your signature first.");
  Placement at = placement_of(geom);
  SignatureArt art = signature_art(*stored);
  Rect box = signature_box(at, initials, art.aspect, shown_page(model, i));
  int xref = add_page_stamp(model, i, to_page(model, i, box), art.png, initials ? "Initials" : "Signature");
  return {xref, initials ? "Initials added. To move or resize, press Esc, then click it."
                         : "Signature added. To move or resize, press Esc, then click it."};
}

Stamped place_picture(PdfModel& model, int i, const Record& geom) {
  std::string path = text_or(geom, "path", "");
  Placement at = placement_of(geom);
  PicturePng picture = picture_png(path);
  Rect box = picture_box(at, picture.width, picture.height, shown_page(model, i));
  int xref = add_page_stamp(model, i, to_page(model, i, box), picture.png, "Picture");
  return {xref, "Picture added. Press Esc, then click it to move or resize it."};
}

// Without a chosen colour the mark gets its own default, not the black that colour_or_black would
// give.
Stamped place_mark(PdfModel& model, int i, const Record& geom, const ToolStyle& style) {
  std::string mark = text_or(geom, "mark", DEFAULT_MARK);
  std::string colour = style.colour ? rgb_hex(std::vector<double>(style.colour->begin(), style.colour->end()))
                                    : DEFAULT_MARK_COLOUR;
  Placement at = placement_of(geom);
  std::string png = mark_png(mark, colour);
  Rect box = mark_box(at, style.mark_size, shown_page(model, i));
  int xref = add_page_stamp(model, i, to_page(model, i, box), png, "Mark");
  // The status says "Dot" for whatever is neither tick nor cross.
  std::string name = mark == "tick" ? "Tick" : mark == "cross" ? "Cross" : "Dot";
  return {xref, name + " added."};
}

}  // namespace oz
