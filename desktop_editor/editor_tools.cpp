// The canvas tools: what a click, a drag and the right button do to the page shown.
#include <cmath>

#include "base/text.h"
#include "desktop_editor/editor.h"
#include "document/annots/edits/annot_add.h"
#include "document/annots/edits/annot_edit.h"
#include "document/annots/edits/annot_find.h"
#include "document/annots/edits/content_add.h"
#include "document/annots/edits/form_fields.h"
#include "editing/redact/black_out.h"
#include "document/fonts/font_names.h"
#include "document/fonts/font_resolve.h"
#include "document/mupdf/mu_context.h"

namespace oz::editor {

namespace {

constexpr const char* kNoteColour = "#f5c400";

// Drags smaller than this both ways are slips of the hand.
constexpr double kSmallestDrag = 3;

// Maps the toolbar's font name to its short code. A name not in the list gives "helv", so the
// callers always have a face to draw with.
const char* face_code(const std::string& name) {
  for (const auto& font : kChoosableFonts)
    if (name == font.name) return font.code;
  return "helv";
}

// No value means the tool is not a text markup, and drag_action goes on to its other tools.
std::optional<MarkupKind> markup_kind(const std::string& tool) {
  if (tool == "highlight") return MarkupKind::highlight;
  if (tool == "underline") return MarkupKind::underline;
  if (tool == "strikeout") return MarkupKind::strikeout;
  return std::nullopt;
}

// A check box or radio button with no value is treated like one set to "Off".
bool off_value(const std::string& value) { return value.empty() || value == "Off"; }

struct AnnotFacts {
  std::string type;  // "Square", "Text", "FreeText", ...
  std::string contents;
};

// The strings are copied inside mu_try, so the facts stay usable after the annotation is gone.
// Missing contents become an empty string.
AnnotFacts facts_of(pdf_annot* annot) {
  AnnotFacts facts;
  mu_try([&](fz_context* ctx) noexcept {
    enum pdf_annot_type type = pdf_annot_type(ctx, annot);
    facts.type = pdf_string_from_annot_type(ctx, type);
    const char* text = pdf_annot_contents(ctx, annot);
    facts.contents = text ? text : "";
  });
  return facts;
}

}  // namespace

// --- the click tools ---

void Editor::canvas_press(const std::string& tool, Point at) {
  // Positions arrive in canvas pixels and are turned into page space once, here, with the current
  // zoom; the functions below take page points.
  if (!model_) return;
  const int i = state_.page_no;
  const Point p = model_->to_page(i, at.x, at.y, state_.zoom);
  // These two report their own edit errors, so they run ahead of the try block.
  if (tool == "whiteout") return fix_word_at(p);
  if (tool == "block") return rewrite_paragraph_at(p);
  // The remaining tools act on a drag and are handled in canvas_release.
  if (tool != "select" && tool != "text" && tool != "note") return;
  try {
    if (tool == "select") {
      // An xref of 0 means no form field lies under the point, and the click does nothing.
      if (int xref = widget_at(*model_, i, p)) fill_field(xref);
    } else if (tool == "text") {
      place_text(p);
    } else {
      add_sticky_note(p);
    }
  } catch (const std::exception& e) {
    ui_.show_error(kAppTitle, e.what());
    show_page();
  }
}

// Asks for a new value in the way that suits the field's kind, then writes it and redraws. A
// closed dialog leaves the field as it was.
void Editor::fill_field(int xref) {
  const int i = state_.page_no;
  std::optional<FormField> field;
  // The fields are read afresh and matched by xref; the match is moved out because the list lasts
  // only for this loop.
  for (FormField& f : page_fields(model_->hold_page(i)))
    if (f.xref == xref) field = std::move(f);
  if (!field) return;
  Record value;
  if (field->kind == "check" || field->kind == "radio") {
    // No dialog here: a click flips the state. A field at "Off" gets true, and one at "Yes" gets
    // false.
    value = off_value(field->value);
  } else if (field->kind == "combo" || field->kind == "list") {
    std::optional<std::string> chosen =
        ui_.ask_choice(field->name.empty() ? "Choose" : field->name, field->choices, field->value);
    if (!chosen) return;
    value = *chosen;
  } else if (field->kind == "text") {
    std::optional<std::string> typed =
        ui_.ask_multiline(field->name.empty() ? "Text field" : field->name, field->value, true);
    // Only a cancelled dialog stops here. Empty text passes, which lets the person clear a field.
    if (!typed) return;
    value = *typed;
  } else {
    return;
  }
  set_widget(*model_, i, xref, value);
  show_page();
}

// Used by the text tool and by "Paste text here…". It has no error handling of its own: exceptions
// go to the caller, which shows them.
void Editor::place_text(Point page_point) {
  std::optional<std::string> text = ui_.ask_multiline("Text", "", true);
  if (!text || text->empty()) return;
  // Letters no face here has would be drawn as "?": refused with a sentence naming them.
  builtin_for_text(face_code(state_.font_name), "", *text);
  add_textbox(*model_, state_.page_no, page_point, *text, state_.font_size, hex_rgb(state_.color),
              face_code(state_.font_name));
  show_page();
}

void Editor::add_sticky_note(Point page_point) {
  std::optional<std::string> text = ui_.ask_multiline("Sticky note", "", true);
  if (!text || text->empty()) return;
  add_note(*model_, state_.page_no, page_point, *text, hex_rgb(kNoteColour));
  show_page();
}

// --- the drag tools ---

void Editor::canvas_release(const std::string& tool, const std::vector<Point>& points) {
  // Acts once the button is up. Points are canvas pixels in the order drawn; the shape tools use
  // only the first and last of them.
  if (!model_ || points.empty()) return;
  // These tools have done their work in canvas_press or change nothing on the page, so the release
  // must not act again.
  if (tool == "pan" || tool == "select" || tool == "text" || tool == "note" || tool == "whiteout" ||
      tool == "block")
    return;
  if (tool == "pen") {
    // The pen skips the distance test below, since a small closed loop may end where it began; it
    // only needs two points.
    if (points.size() < 2) return;
  } else {
    const Point start = points.front(), end = points.back();
    // Both distances must be small: a drag of 2 by 40 pixels is kept, so thin level or upright
    // lines can be drawn, while 2 by 2 is dropped.
    if (std::abs(end.x - start.x) < kSmallestDrag && std::abs(end.y - start.y) < kSmallestDrag) return;
  }
  try {
    if (tool == "pen") add_stroke(points);
    else drag_action(tool, points.front(), points.back());
  } catch (const std::exception& e) {
    ui_.show_error(kAppTitle, e.what());
  }
  // Runs after success, failure and a cancelled question alike.
  show_page();
}

void Editor::add_stroke(const std::vector<Point>& points) {
  const int i = state_.page_no;
  std::vector<Point> stroke;
  for (const Point& c : points) stroke.push_back(model_->to_page(i, c.x, c.y, state_.zoom));
  // add_ink takes a list of strokes; one drag makes a list of one.
  add_ink(*model_, i, {stroke}, hex_rgb(state_.color), state_.width);
}

// Chooses the edit by the tool's name; an unknown name changes nothing. Errors are left to
// canvas_release, which also redraws.
void Editor::drag_action(const std::string& tool, Point start, Point end) {
  const int i = state_.page_no;
  const double zoom = state_.zoom;
  const Rgb colour = hex_rgb(state_.color);
  const Rect rect = model_->rect_to_page(i, start.x, start.y, end.x, end.y, zoom);
  if (std::optional<MarkupKind> kind = markup_kind(tool)) {
    add_markup(*model_, i, *kind, rect, colour);
  } else if (tool == "rect" || tool == "ellipse") {
    add_rect(*model_, i, rect, colour, state_.width, std::nullopt, tool == "ellipse");
  } else if (tool == "line" || tool == "arrow") {
    // The two ends are converted separately because a rectangle would not tell where the drag
    // started, and an arrow needs its direction.
    add_line(*model_, i, model_->to_page(i, start.x, start.y, zoom), model_->to_page(i, end.x, end.y, zoom), colour,
             state_.width, tool == "arrow");
  } else if (tool == "image") {
    if (std::optional<std::filesystem::path> picture = ui_.ask_open_file("picture"))
      add_image(*model_, i, rect, *picture);
  } else if (tool == "signature") {
    place_signature(rect);
  } else if (tool == "redact") {
    if (ui_.ask_yes_no("Redact", "Permanently remove everything in this area?\n(Undo is available until you save.)"))
      if (int held = black_out_whole(*model_, i, {rect}).attachments)
        ui_.set_status("Removed for good, but " + std::to_string(held) +
                       (held == 1 ? " attachment still holds" : " attachments still hold") + " the words.");
  } else if (tool == "link") {
    std::optional<std::string> url = ui_.ask_line("Link", "URL:", "https://");
    if (!url) return;
    std::string address = trimmed(*url);
    if (!address.empty() && address != "https://") add_link(*model_, i, rect, address);
  } else if (tool == "crop") {
    if (!ui_.ask_yes_no("Crop", "Crop this page to the selected area?")) return;
    model_->crop(i, rect);
    // A crop changes the page's shown size, so the page list has to be laid out again.
    rebuild_page_list();
  } else if (tool == "dsign") {
    digital_sign(rect);
  }
}

// --- the right button ---

namespace {

// The kind of annotation as the person knows it.
std::string kind_named(const std::string& type) {
  // Other types keep their PDF name, so a square's entry reads "Delete Square".
  if (type == "FreeText") return "text box";
  if (type == "Text") return "note";
  return type;
}

}  // namespace

// Over an annotation the menu offers deleting it, and editing if it holds text; elsewhere it
// offers pasting and fixing. Each entry carries the page, xref and page point, so context_action
// needs no second hit test.
std::vector<Editor::MenuEntry> Editor::context_menu(Point at) {
  std::vector<MenuEntry> entries;
  if (!model_) return entries;
  const int i = state_.page_no;
  const Point p = model_->to_page(i, at.x, at.y, state_.zoom);
  if (int xref = annot_at(*model_, i, p)) {
    pdf_annot* annot = find_annot(model_->hold_page(i), xref);
    // If the annotation can't be found by its xref, the menu falls through to the entries for
    // plain page area, which carry xref 0.
    if (annot) {
      AnnotFacts facts = facts_of(annot);
      entries.push_back({"Delete " + kind_named(facts.type), "delete", i, xref, p});
      if (facts.type == "Text" || facts.type == "FreeText") entries.push_back({"Edit text…", "edit", i, xref, p});
      return entries;
    }
  }
  entries.push_back({"Paste text here…", "paste", i, 0, p});
  entries.push_back({"Fix word here…", "fix", i, 0, p});
  return entries;
}

void Editor::context_action(const MenuEntry& entry) {
  // The menu belongs to the page it was opened on.
  if (!model_ || entry.page != state_.page_no) return;
  const int i = state_.page_no;
  if (entry.action == "fix") return fix_word_at(entry.at);
  try {
    if (entry.action == "delete") {
      delete_annot(*model_, i, entry.xref);
    } else if (entry.action == "edit") {
      // Looked up again by xref, since the menu keeps no pointer and the annotation may have gone
      // since it opened.
      pdf_annot* annot = find_annot(model_->hold_page(i), entry.xref);
      if (!annot) return;
      std::optional<std::string> text = ui_.ask_multiline("Edit text", facts_of(annot).contents, true);
      if (!text) return;
      set_annot_text(*model_, i, entry.xref, *text);
    } else if (entry.action == "paste") {
      place_text(entry.at);
      // place_text redraws by itself when it adds something, so the redraw at the end is skipped.
      // If it throws, the handler below shows the error and the redraw does run.
      return;
    } else {
      return;
    }
  } catch (const std::exception& e) {
    ui_.show_error(kAppTitle, e.what());
  }
  show_page();
}

}  // namespace oz::editor
