/*
 * Writes the ticked items of a fill plan into the open document as one step. fill_apply collects
 * the usable items and prepares a shared font without the lock, then takes it for the page checks
 * and the writing. A "field" item goes into its form widget through fill_field, which may refuse
 * it; a "paper" item becomes a text box through fill_paper. The resulting counts make up the
 * status line.
 */
#include <algorithm>
#include <optional>

#include "base/errors.h"
#include "base/text.h"
#include "document/annots/edits/annot_add.h"
#include "document/annots/edits/annot_find.h"
#include "document/annots/edits/form_fields.h"
#include "document/annots/looks/freetext_look.h"
#include "document/annots/looks/widget_text_look.h"
#include "document/annots/looks/widget_looks.h"
#include "document/model/model_step.h"
#include "document/mupdf/mu_pdf.h"
#include "editing/edit_coords.h"
#include "editing/edit_result.h"
#include "forms/fill_calls.h"
#include "forms/fill_values.h"
#include "forms/form_page.h"
#include "shell/bridge/bridge.h"

namespace oz::forms {

namespace {

constexpr Rgb FILL_INK = {0.07, 0.09, 0.15};

// A number becomes its JSON text, so 42 gives "42"; a null, boolean, list or object gives an empty
// text, which makes fill_apply skip the item.
std::string text_of(const Record& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  return "";
}

// `item` points into the caller's args, which must outlive it; `page` starts at 0 and is settled
// by page_ok under the lock.
struct Ticked {
  int page = 0;
  const Record* item = nullptr;
  std::string value;
};

// `not_a_choice` counts the values a combo box refused for being none of its choices.
bool fill_field(PdfModel& model, const Ticked& t, SharedBoxFace& face, int& not_a_choice) {
  pdf_annot* widget = find_widget(model.hold_page(t.page), item_xref(t.item->value("xref", Record())));
  if (!widget) return false;
  int type = mu_call([&](fz_context* ctx) noexcept { return int(pdf_widget_type(ctx, widget)); });
  if (type != PDF_WIDGET_TYPE_TEXT && type != PDF_WIDGET_TYPE_COMBOBOX) return false;
  // Bit 1 of the field flags is ReadOnly, the same bit form_boxes reads for the plan.
  if (mu_call([&](fz_context* ctx) noexcept { return pdf_annot_field_flags(ctx, widget); }) & 1) return false;
  std::string value = t.value;
  if (type == PDF_WIDGET_TYPE_TEXT) {
    int maxlen = mu_call([&](fz_context* ctx) noexcept { return pdf_text_widget_max_len(ctx, widget); });
    Record match = t.item->value("match", Record());
    // Fitted here too, as the value comes from the caller: a postcode "AB1 2CD" goes into a box of
    // 6 as "AB12CD", and into a box of 5 not at all.
    value = fit_to(match.is_string() ? match.get<std::string>() : "", value, maxlen);
    if (value.empty()) return false;
  }
  std::optional<std::string> stored = type == PDF_WIDGET_TYPE_COMBOBOX ? choice_value(widget, value) : std::optional<std::string>(value);
  if (!stored) {
    ++not_a_choice;
    return false;
  }
  write_widget_text(widget, *stored, &face);
  // Counted only when the box took it whole.
  const char* now = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_field_value(ctx, widget); });
  return now && *stored == now;
}

void fill_paper(PdfModel& model, const Ticked& t) {
  Point at = point_of(t.item->at("at"));
  double size = t.item->contains("size") ? finite(t.item->at("size")) : 10;
  if (size <= 0) size = 10;
  // The width is the measured one; the height is size * 1.35 + 4, so 17.5 for size 10, unless a
  // shaped script measures taller.
  BoxSize fit = textbox_size(t.value, size, "helv");
  // Shaped scripts' lines stand taller than Helvetica's.
  BoxSize box{fit.w, needs_shaping(t.value) ? std::max(fit.h, size * 1.35 + 4) : size * 1.35 + 4};
  add_textbox_to_step(model, t.page, page_point(model, t.page, at), box, t.value, size, FILL_INK, "helv");
}

}  // namespace

Record fill_apply(Bridge& bridge, const Args& args) {
  args.at_most(1);
  const Record& items = args.at(0);
  if (!items.is_array()) throw ArgError("items must be a list");
  {
    // Fails early when no document is open, then lets go of the lock for the slow font work; hence
    // the document is fetched anew below.
    auto held = bridge.lock();
    bridge.need_doc();
  }
  std::vector<Ticked> ticked;
  std::vector<std::string> box_texts;
  for (const Record& item : items) {
    if (!item.is_object()) continue;
    std::string value = text_of(item.value("value", Record()));
    if (trimmed(value).empty()) continue;
    ticked.push_back({0, &item, value});
    if (item.value("kind", "") == "field") box_texts.push_back(value);
  }
  if (ticked.empty()) throw UserError("Nothing to fill - tick at least one box with a value.");
  SharedBoxFace face(box_texts);  // cut once, before the lock: slow for Chinese or Japanese
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  for (Ticked& t : ticked) page_ok(bridge, t.item->value("page", Record()), t.page);  // before any change

  int filled = 0, not_a_choice = 0;
  one_step(model, [&] {
    for (const Ticked& t : ticked) {
      std::string kind = t.item->value("kind", "");
      if (kind == "field" && fill_field(model, t, face, not_a_choice)) ++filled;
      if (kind == "paper") {
        fill_paper(model, t);
        ++filled;
      }
    }
    // Viewers told to draw the boxes themselves would do it with their own fonts.
    if (filled > 0) settle_widget_looks(model.doc());
  });
  std::string status = "Filled " + std::to_string(filled) + (filled == 1 ? " box" : " boxes") +
                       ". Check them, then Save. Ctrl+Z undoes the whole fill.";
  // Only combo box refusals are told; a box that is gone, read-only or too short for a number just
  // isn't counted.
  if (not_a_choice > 0)
    status += not_a_choice == 1 ? " 1 value was left out: it is none of its box's choices."
                                : " " + std::to_string(not_a_choice) + " values were left out: each is none of its box's choices.";
  return edit_result(bridge, std::nullopt, status);
}

}  // namespace oz::forms
