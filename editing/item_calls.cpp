// The calls on an item already on the page: delete, retype, move, pick up and put down,
// and filling a form box.
#include <cctype>

#include "document/annots/edits/annot_add.h"
#include "document/annots/edits/annot_edit.h"
#include "document/annots/edits/annot_find.h"
#include "document/annots/edits/form_fields.h"
#include "document/model/model_step.h"
#include "document/mupdf/mu_pdf.h"
#include "editing/edit_calls.h"
#include "editing/edit_coords.h"
#include "editing/edit_result.h"
#include "editing/item_tables.h"
#include "shell/bridge/bridge.h"
#include "base/errors.h"
#include "base/text.h"

namespace oz {

namespace {

// Asks MuPDF for the type through mu_call, like the other direct reads here; the result picks the
// name in a status and decides which actions are allowed.
enum pdf_annot_type annot_type_of(pdf_annot* annot) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_annot_type(ctx, annot); });
}

}  // namespace

// The type's name is read before the delete, because the status needs it once the annotation is
// gone. A type outside the table gives an empty name and is reported as "Item deleted."
Record annot_delete(Bridge& bridge, const Args& args) {
  args.at_most(2);
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  pdf_annot* annot = annot_on_page(model, i, args.at(1));
  std::string name = annot_table_name(annot_type_of(annot));
  delete_annot(model, i, annot_xref(annot));
  return edit_result(bridge, i, capitalised(name.empty() ? "item" : name) + " deleted.");
}

Record annot_text(Bridge& bridge, const Args& args) {
  args.at_most(3);
  std::string text = args.text(2);
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  pdf_annot* annot = annot_on_page(model, i, args.at(1));
  // The annotation is handed on by its object number, not by the pointer found above.
  set_annot_text(model, i, annot_xref(annot), text);
  return edit_result(bridge, i, "Text updated.");
}

Record annot_move(Bridge& bridge, const Args& args) {
  args.at_most(4);
  double dx = args.number(2), dy = args.number(3);
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  pdf_annot* annot = annot_on_page(model, i, args.at(1));
  // Refused before one_step, so an item of a kind that can't move never starts an undo step.
  if (!is_movable(annot_type_of(annot))) throw UserError("This item can't be moved - delete it and add it again.");
  int xref = annot_xref(annot);
  Point shift = page_shift(model, i, dx, dy);
  one_step(model, [&] {
    // Found again by object number inside the step, so the shift doesn't rely on the earlier
    // pointer outliving the start of the step.
    pdf_annot* fresh = annot_on_page(model, i, xref);
    shift_annot(fresh, model.frame(i), shift);
  });
  return edit_result(bridge, i, "Moved.");
}

Record annot_pickup(Bridge& bridge, const Args& args) {
  args.at_most(2);
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  pdf_annot* annot = annot_on_page(model, i, args.at(1));
  // Narrower than the test in annot_move: a sticky note can be moved but not picked up, since it
  // can't be resized.
  if (!is_resizable(annot_type_of(annot))) throw UserError("This item can't be resized - delete it and add it again.");
  int xref = annot_xref(annot);
  // The picture and the box are taken while the item still shows; the step below hides it, and the
  // page drags this picture instead.
  std::string png = annot_look_png(annot, 3);
  Record box = display_rect(model, i, annot_page_rect(annot, model.frame(i)));
  // The snapshot covers the put-down too: both together are one undo step.
  one_step(model, [&] { set_annot_hidden(annot_on_page(model, i, xref), true); });
  return edit_result(bridge, i, "Drag to move, pull a corner to resize.",
                     Record{{"image", data_url(png, "image/png")}, {"rect", box}});
}

Record annot_place(Bridge& bridge, const Args& args) {
  args.at_most(3);
  // The result is dropped: the call only lets a malformed rectangle fail before the lock is taken.
  // The conversion to page coordinates comes later, as it needs the model.
  rect_of(args.at(2));
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  pdf_annot* annot = annot_on_page(model, i, args.at(1));
  int xref = annot_xref(annot);
  bool stamp = annot_type_of(annot) == PDF_ANNOT_STAMP;
  Rect box = page_rect(model, i, args.at(2));
  // Shared by both branches below. It shows the item again after placing it, which ends a pick-up
  // and changes nothing for an item that was visible.
  auto put_down = [&] {
    pdf_annot* fresh = annot_on_page(model, i, xref);
    place_annot(fresh, model.frame(i), box);
    set_annot_hidden(fresh, false);
  };
  // A hidden item was picked up, whose snapshot this completes; any other takes its own.
  if (annot_hidden(annot))
    put_down();
  else
    one_step(model, put_down);
  return edit_result(bridge, i, stamp ? "Moved and resized." : "Updated.");
}

Record set_field(Bridge& bridge, const Args& args) {
  args.at_most(3);
  const Record value = args.at(2);
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  // Form boxes are widgets, which MuPDF lists apart from a page's other annotations, so this goes
  // through find_widget and not annot_on_page.
  int xref = item_xref(args.at(1));
  pdf_annot* widget = find_widget(model.hold_page(i), xref);
  if (!widget) throw UserError("That form box is no longer on the page.");
  int flags = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_field_flags(ctx, widget); });
  // The lowest field flag is PDF's read-only bit; a field with it set is refused before anything
  // changes.
  if (flags & 1) throw UserError("This box is locked by the form's author.");
  std::string name;
  {
    const char* label = mu_call([&](fz_context* ctx) noexcept { return pdf_field_label(ctx, pdf_annot_obj(ctx, widget)); });
    name = label ? label : "";
  }
  if (name.empty()) {
    // Unlike the label, the full field name is allocated for the caller, so it is copied and then
    // freed. It is tried only when the label is empty, and "the box" is the last resort.
    char* full = mu_call([&](fz_context* ctx) noexcept { return pdf_field_name(ctx, pdf_annot_obj(ctx, widget)); });
    name = full ? full : "";
    mu_try([&](fz_context* ctx) noexcept { fz_free(ctx, full); });
  }
  if (name.empty()) name = "the box";
  set_widget(model, i, xref, value);
  // A boolean value means a tick box: true on a box named "Agree" gives "Ticked Agree.", while any
  // other value gives "Filled in Agree."
  std::string status = value.is_boolean() ? (value.get<bool>() ? "Ticked " : "Unticked ") : "Filled in ";
  return edit_result(bridge, i, status + name + ".");
}

}  // namespace oz
