/*
 * Reads a page's widgets into plain records and writes values back into the form. A value belongs
 * to the field, while the look and a button's /AS belong to each widget, so a write climbs from
 * the widget to its field and then goes down to the widgets that share it. Check boxes and radio
 * buttons are set directly in the PDF objects, also in other fields of the same name; other kinds
 * go through MuPDF's field value and have their looks redrawn. An unknown xref or a refused choice
 * is reported before the undo step is entered.
 */
#include "document/annots/edits/form_fields.h"

#include <algorithm>
#include <utility>

#include "document/annots/edits/annot_find.h"
#include "document/annots/looks/widget_text_look.h"
#include "document/annots/looks/widget_looks.h"
#include "document/model/model_step.h"
#include "document/mupdf/mu_pdf.h"
#include "base/errors.h"

namespace oz {

namespace {

// A type missing from this table gets an empty kind, and page_fields leaves such widgets out.
constexpr std::pair<int, const char*> FIELD_KIND[] = {
    {PDF_WIDGET_TYPE_TEXT, "text"},         {PDF_WIDGET_TYPE_CHECKBOX, "check"},
    {PDF_WIDGET_TYPE_RADIOBUTTON, "radio"}, {PDF_WIDGET_TYPE_COMBOBOX, "combo"},
    {PDF_WIDGET_TYPE_LISTBOX, "list"},      {PDF_WIDGET_TYPE_SIGNATURE, "signature"},
    {PDF_WIDGET_TYPE_BUTTON, "button"}};

std::string text_or_empty(const char* text) { return text ? text : ""; }

// A button's own state: its /AS, else its field's value when that names its on state, else Off
// (a group's value names one of its buttons only).
std::string button_state(pdf_annot* widget, const std::string& field_value) {
  std::string state = "Off";
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    pdf_obj* as = pdf_dict_get(ctx, obj, PDF_NAME(AS));
    pdf_obj* on = pdf_button_field_on_state(ctx, obj);
    // The value counts for a button only if it is that button's on state: with a group value of
    // "2", the button whose on state is "1" reads Off.
    if (pdf_is_name(ctx, as)) state = pdf_to_name(ctx, as);
    else if (on && field_value == pdf_to_name(ctx, on)) state = field_value;
  });
  return state;
}

FormField read_field(const PageFrame& frame, pdf_annot* widget, std::string kind) {
  FormField field;
  field.kind = std::move(kind);
  field.xref = annot_xref(widget);
  fz_rect rect{};
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    rect = pdf_bound_annot(ctx, widget);
    field.flags = pdf_field_flags(ctx, obj);
    // Looked up through the parents, because a widget that is one of several kids has its /V on
    // the field above it.
    pdf_obj* v = pdf_dict_get_inheritable(ctx, obj, PDF_NAME(V));
    field.has_value = v && !pdf_is_null(ctx, v);
  });
  field.box = frame.rect_to_page({rect.x0, rect.y0, rect.x1, rect.y1});
  // Texts are copied out of MuPDF one at a time: the strings it hands back are its own.
  field.name = text_or_empty(mu_call([&](fz_context* ctx) noexcept { return pdf_field_label(ctx, pdf_annot_obj(ctx, widget)); }));
  if (field.name.empty()) {
    // The full name is allocated for the caller, unlike the label and the value, so it is copied
    // and then freed.
    char* full = mu_call([&](fz_context* ctx) noexcept { return pdf_field_name(ctx, pdf_annot_obj(ctx, widget)); });
    field.name = text_or_empty(full);
    mu_try([&](fz_context* ctx) noexcept { fz_free(ctx, full); });
  }
  field.value = text_or_empty(mu_call([&](fz_context* ctx) noexcept { return pdf_field_value(ctx, pdf_annot_obj(ctx, widget)); }));
  // The field's value is read first because button_state needs it as the fallback when /AS is
  // missing.
  if (field.kind == "check" || field.kind == "radio") field.value = button_state(widget, field.value);
  if (field.kind == "combo" || field.kind == "list") {
    field.choices = choice_options(widget, 0);
  } else if (field.kind == "text") {
    field.max_len = mu_call([&](fz_context* ctx) noexcept { return pdf_text_widget_max_len(ctx, widget); });
  }
  if (field.kind == "text" || field.kind == "combo" || field.kind == "list") {
    mu_try([&](fz_context* ctx) noexcept {
      const char* font = nullptr;
      // Room for up to four components (CMYK). MuPDF fills in font and colour too, but only the
      // size is kept.
      float colour[4];
      int n = 0;
      pdf_annot_default_appearance(ctx, widget, &font, &field.size, &n, colour);
    });
  }
  return field;
}

// Numbers and other kinds are written as their JSON text, so 5 becomes "5"; null becomes the empty
// text that clears a field.
std::string as_text(const Record& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return value.dump();
}

// The field a widget belongs to: the nearest dictionary with a name of its own.
pdf_obj* field_of(fz_context* ctx, pdf_obj* widget) {
  // Stops at the topmost dictionary when no name is found on the way up, so the answer is not null
  // for a real widget.
  pdf_obj* field = widget;
  while (!pdf_dict_get(ctx, field, PDF_NAME(T)) && pdf_dict_get(ctx, field, PDF_NAME(Parent)))
    field = pdf_dict_get(ctx, field, PDF_NAME(Parent));
  return field;
}

// Runs inside mu_try: the other fields of the form with this full name (hyperref writes a
// field of its own for each radio button of a group).
void same_named(fz_context* ctx, pdf_obj* fields, const std::string& name, pdf_obj* except, std::vector<pdf_obj*>& out);

// The mark is held only while the walk is below this field and comes off in fz_always, also when
// an error passes through; a mark left behind would make the next walk skip the field. The early
// return has to stay outside fz_try, which must not be left by a return.
void same_named_in(fz_context* ctx, pdf_obj* f, const std::string& name, pdf_obj* except, std::vector<pdf_obj*>& out) {
  if (pdf_mark_obj(ctx, f)) return;  // a loop in a damaged tree
  fz_try(ctx) {
    pdf_obj* kids = pdf_dict_get(ctx, f, PDF_NAME(Kids));
    // Kids with a name of their own are fields and are searched in turn. Kids without one are just
    // widgets of this field, so it is the field itself whose full name is compared. The first kid
    // decides for all of them.
    if (kids && pdf_dict_get(ctx, pdf_array_get(ctx, kids, 0), PDF_NAME(T))) {
      same_named(ctx, kids, name, except, out);
    } else if (f != except && pdf_dict_get(ctx, f, PDF_NAME(T))) {
      char* full = pdf_field_name(ctx, f);
      if (full && name == full) out.push_back(f);
      fz_free(ctx, full);
    }
  }
  fz_always(ctx) pdf_unmark_obj(ctx, f);
  fz_catch(ctx) fz_rethrow(ctx);
}

void same_named(fz_context* ctx, pdf_obj* fields, const std::string& name, pdf_obj* except, std::vector<pdf_obj*>& out) {
  // A missing or null array has length 0, so a document without form fields simply adds nothing.
  for (int k = 0; k < pdf_array_len(ctx, fields); ++k) same_named_in(ctx, pdf_array_get(ctx, fields, k), name, except, out);
}

// Runs inside mu_try: V on the field and AS on each of its widgets.
void put_button_value(fz_context* ctx, pdf_obj* field, pdf_obj* value, bool on) {
  pdf_obj* off = PDF_NAME(Off);
  pdf_dict_put(ctx, field, PDF_NAME(V), value);
  pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
  int n = kids ? pdf_array_len(ctx, kids) : 0;
  // Without kids the field and its one widget share a dictionary, so /AS goes on the field itself.
  if (n == 0) {
    pdf_obj* own = pdf_button_field_on_state(ctx, field);
    pdf_dict_put(ctx, field, PDF_NAME(AS), on && own && pdf_name_eq(ctx, own, value) ? value : off);
  }
  for (int k = 0; k < n; ++k) {
    pdf_obj* kid = pdf_array_get(ctx, kids, k);
    pdf_obj* kid_on = pdf_button_field_on_state(ctx, kid);
    // Each widget is on only if its own on state is the value: for on states A, B and C with value
    // B, the three get Off, B and Off. Setting one button therefore clears the others.
    pdf_dict_put(ctx, kid, PDF_NAME(AS), on && kid_on && pdf_name_eq(ctx, kid_on, value) ? value : off);
  }
}

// The group shows one choice at most, in its own field and in fields of the same name.
void set_button(fz_context* ctx, pdf_document* doc, pdf_obj* widget, bool on) {
  pdf_obj* field = field_of(ctx, widget);
  pdf_obj* state = pdf_button_field_on_state(ctx, widget);
  // Switching off a button writes Off as the value of the field, so no button of its group stays
  // on.
  pdf_obj* value = on && state ? state : PDF_NAME(Off);
  put_button_value(ctx, field, value, on);
  char* full = pdf_field_name(ctx, field);
  std::string name = full ? full : "";
  fz_free(ctx, full);
  // Without a name there is nothing to match other fields by; the widget's own field is already
  // set at this point.
  if (name.empty()) return;
  std::vector<pdf_obj*> others;
  same_named(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), name, field, others);
  for (pdf_obj* other : others) put_button_value(ctx, other, value, on);
}

}  // namespace

std::string field_kind(int widget_type) {
  for (const auto& [t, name] : FIELD_KIND)
    if (t == widget_type) return name;
  return "";
}

std::vector<FormField> page_fields(pdf_page* page) {
  std::vector<FormField> fields;
  PageFrame frame = PageFrame::of(page->obj);
  // The widget itself is the loop's cursor, each call to MuPDF going through mu_call so that an
  // error surfaces between rounds.
  for (pdf_annot* w = mu_call([&](fz_context* ctx) noexcept { return pdf_first_widget(ctx, page); }); w;
       w = mu_call([&](fz_context* ctx) noexcept { return pdf_next_widget(ctx, w); })) {
    std::string kind = field_kind(mu_call([&](fz_context* ctx) noexcept { return int(pdf_widget_type(ctx, w)); }));
    if (!kind.empty()) fields.push_back(read_field(frame, w, std::move(kind)));
  }
  return fields;
}

// Kinds are told apart by the record's type, not its wording: the number 0 does not tick, but the
// text "0" does. Null, lists and objects never tick.
bool ticks(const Record& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get<std::string>().empty() && value.get<std::string>() != "Off";
  return false;
}

namespace {

// The Edit flag of a choice field, bit 19 of /Ff counted from 1: people may type a value outside
// the list.
constexpr int COMBO_EDIT = 1 << 18;

}  // namespace

// Asks twice: with a null array MuPDF only counts, then it fills an array of that length. A count
// below zero is treated as none. The pointers are MuPDF's own, so the texts are copied before they
// are handed out.
std::vector<std::string> choice_options(pdf_annot* widget, int exportval) {
  int n = mu_call([&](fz_context* ctx) noexcept { return pdf_choice_widget_options(ctx, widget, exportval, nullptr); });
  std::vector<const char*> raw(size_t(std::max(n, 0)));
  if (n > 0) mu_try([&](fz_context* ctx) noexcept { pdf_choice_widget_options(ctx, widget, exportval, raw.data()); });
  std::vector<std::string> out;
  for (const char* o : raw) out.push_back(o ? o : "");
  return out;
}

// With an option shown as "Germany" and stored as "DE", both "Germany" and "DE" answer "DE". A
// value matching no option comes back unchanged from an editable box and as none from a closed
// one.
std::optional<std::string> choice_value(pdf_annot* widget, const std::string& value) {
  bool editable = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_field_flags(ctx, widget); }) & COMBO_EDIT;
  int n = mu_call([&](fz_context* ctx) noexcept { return pdf_choice_widget_options(ctx, widget, 0, nullptr); });
  if (n <= 0) return editable ? std::optional<std::string>(value) : std::nullopt;
  std::vector<const char*> shown(static_cast<size_t>(n)), exports(static_cast<size_t>(n));
  mu_try([&](fz_context* ctx) noexcept {
    pdf_choice_widget_options(ctx, widget, 0, shown.data());
    pdf_choice_widget_options(ctx, widget, 1, exports.data());
  });
  // Both texts of an option are tried before the next option, so when two options share a text the
  // earlier one wins.
  for (size_t k = 0; k < shown.size(); ++k) {
    if (shown[k] && value == shown[k] && exports[k]) return std::string(exports[k]);
    if (exports[k] && value == exports[k]) return value;
  }
  return editable ? std::optional<std::string>(value) : std::nullopt;
}

namespace {

// The other widgets of the widget's field (page, object number), for a field shown in
// several places (the same name on every page of a form).
std::vector<std::pair<int, int>> sibling_widgets(pdf_annot* widget) {
  std::vector<std::pair<int, int>> out;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    pdf_obj* kids = pdf_dict_get(ctx, field_of(ctx, obj), PDF_NAME(Kids));
    for (int k = 0; k < pdf_array_len(ctx, kids); ++k) {
      pdf_obj* kid = pdf_array_get(ctx, kids, k);
      // Leaves out the widget itself, which the caller redraws separately, and kids with a name of
      // their own, which are fields and not further places of this one.
      if (pdf_to_num(ctx, kid) == pdf_to_num(ctx, obj) || pdf_dict_get(ctx, kid, PDF_NAME(T))) continue;
      int page = pdf_lookup_page_number(ctx, pdf_annot_page(ctx, widget)->doc, pdf_dict_get(ctx, kid, PDF_NAME(P)));
      // Object numbers are gathered instead of pointers, since the pages they sit on are loaded
      // only later by the caller.
      if (page >= 0) out.emplace_back(page, pdf_to_num(ctx, kid));
    }
  });
  return out;
}

}  // namespace

// The value is set once, on the field; after that only looks are left to do, first the given
// widget's and then those of its siblings on whatever pages they stand.
void write_widget_text(pdf_annot* widget, const std::string& text, SharedBoxFace* shared) {
  pdf_document* doc = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_page(ctx, widget)->doc; });
  // The final 1 makes MuPDF ignore the field's trigger events, which keeps form scripts from
  // running.
  mu_try([&](fz_context* ctx) noexcept { pdf_set_field_value(ctx, doc, field_of(ctx, pdf_annot_obj(ctx, widget)), text.c_str(), 1); });
  redraw_widget(widget, shared);  // MuPDF's own look keeps only the letters its Helvetica has
  for (auto [i, kid] : sibling_widgets(widget)) {
    // Loaded for this round only and released at its end, so the widgets found on it must not be
    // kept.
    PagePtr page = load_page(doc, i);
    for (pdf_annot* w = mu_call([&](fz_context* c) noexcept { return pdf_first_widget(c, page.get()); }); w;
         w = mu_call([&](fz_context* c) noexcept { return pdf_next_widget(c, w); }))
      if (mu_call([&](fz_context* c) noexcept { return pdf_to_num(c, pdf_annot_obj(c, w)) == kid; })) redraw_widget(w, shared);
  }
}

void set_widget(PdfModel& model, int i, int xref, const Record& value) {
  // Checked ahead of one_step so that an unknown xref fails without an undo step being entered.
  if (!find_widget(model.hold_page(i), xref)) throw ValueError("Form field not found.");
  bool on = ticks(value);
  std::string text = as_text(value);
  pdf_annot* box = find_widget(model.hold_page(i), xref);
  // Only combo boxes are held to their choices here. An empty text is let through because it
  // clears the field.
  if (!text.empty() && mu_call([&](fz_context* ctx) noexcept { return pdf_widget_type(ctx, box); }) == PDF_WIDGET_TYPE_COMBOBOX &&
      !choice_value(box, text))
    throw UserError("This box takes one of its choices only.");
  one_step(model, [&] {
    // Found again by xref inside the step; the handle used for the checks above is not carried
    // over.
    pdf_annot* widget = find_widget(model.hold_page(i), xref);
    if (!widget) throw ValueError("Form field not found.");
    int type = mu_call([&](fz_context* ctx) noexcept { return int(pdf_widget_type(ctx, widget)); });
    // List boxes and the remaining kinds take the text route too; only check boxes and radio
    // buttons need on and off states.
    if (type != PDF_WIDGET_TYPE_CHECKBOX && type != PDF_WIDGET_TYPE_RADIOBUTTON) {
      write_widget_text(widget, text);
    } else {
      // The states are set before the look is written, for the whole group and for fields of the
      // same name.
      mu_try([&](fz_context* ctx) noexcept {
        set_button(ctx, pdf_annot_page(ctx, widget)->doc, pdf_annot_obj(ctx, widget), on);
      });
      write_check_look(widget);  // its mark as the form asks, in a ZapfDingbats every reader draws
    }
    // The boxes still without a look get one, so no viewer is asked to draw them its own way.
    settle_widget_looks(model.doc());
  });
}

}  // namespace oz
