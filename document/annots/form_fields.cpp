/*
 * Reads a page's form widgets into FormField records and writes new values back. page_fields walks
 * the widgets and has read_field fill a record for those whose type field_kind knows; set_widget
 * finds one widget by xref and changes it inside one_step. Check boxes and radio buttons go
 * through set_button, which writes the state names itself, while other kinds hand text to
 * pdf_set_field_value. A value belongs to the field, which may be a parent of the widget, so both
 * ways of writing climb there with field_of.
 */
#include "document/annots/form_fields.h"

#include <algorithm>
#include <utility>

#include "document/annots/annot_find.h"
#include "document/annots/check_mark_font.h"
#include "document/annots/freetext_look.h"
#include "document/annots/widget_looks.h"
#include "document/model/model_step.h"
#include "base/errors.h"

namespace oz {

namespace {

constexpr std::pair<int, const char*> FIELD_KIND[] = {
    {PDF_WIDGET_TYPE_TEXT, "text"},         {PDF_WIDGET_TYPE_CHECKBOX, "check"},
    {PDF_WIDGET_TYPE_RADIOBUTTON, "radio"}, {PDF_WIDGET_TYPE_COMBOBOX, "combo"},
    {PDF_WIDGET_TYPE_LISTBOX, "list"},      {PDF_WIDGET_TYPE_SIGNATURE, "signature"},
    {PDF_WIDGET_TYPE_BUTTON, "button"}};

std::string text_or_empty(const char* text) { return text ? text : ""; }

FormField read_field(const PageFrame& frame, pdf_annot* widget, std::string kind) {
  FormField field;
  field.kind = std::move(kind);
  field.xref = annot_xref(widget);
  fz_rect rect{};
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    rect = pdf_bound_annot(ctx, widget);
    field.flags = pdf_field_flags(ctx, obj);
    pdf_obj* v = pdf_dict_get_inheritable(ctx, obj, PDF_NAME(V));
    // Tells an unanswered field from one answered with nothing: an empty string in V counts as a
    // value, and so does a button's Off.
    field.has_value = v && !pdf_is_null(ctx, v);
  });
  field.box = frame.rect_to_page({rect.x0, rect.y0, rect.x1, rect.y1});
  // Texts are copied out of MuPDF one at a time: the strings it hands back are its own.
  field.name = text_or_empty(mu_call([&](fz_context* ctx) noexcept { return pdf_field_label(ctx, pdf_annot_obj(ctx, widget)); }));
  // An empty label gives way to the full dotted name, which pdf_field_name allocates, so it is
  // freed once copied.
  if (field.name.empty()) {
    char* full = mu_call([&](fz_context* ctx) noexcept { return pdf_field_name(ctx, pdf_annot_obj(ctx, widget)); });
    field.name = text_or_empty(full);
    mu_try([&](fz_context* ctx) noexcept { fz_free(ctx, full); });
  }
  field.value = text_or_empty(mu_call([&](fz_context* ctx) noexcept { return pdf_field_value(ctx, pdf_annot_obj(ctx, widget)); }));
  if (field.kind == "combo" || field.kind == "list") {
    // With a null array the call only counts the options; the second call fills an array of that
    // size. The 0 asks for the shown texts, not the export values.
    int n = mu_call([&](fz_context* ctx) noexcept { return pdf_choice_widget_options(ctx, widget, 0, nullptr); });
    std::vector<const char*> options(size_t(std::max(n, 0)));
    if (n > 0) mu_try([&](fz_context* ctx) noexcept { pdf_choice_widget_options(ctx, widget, 0, options.data()); });
    for (const char* option : options) field.choices.push_back(text_or_empty(option));
  } else if (field.kind == "text") {
    field.max_len = mu_call([&](fz_context* ctx) noexcept { return pdf_text_widget_max_len(ctx, widget); });
  }
  if (field.kind == "text" || field.kind == "combo" || field.kind == "list") {
    // Only the size is kept; font and colour are there because the call fills them in as well.
    mu_try([&](fz_context* ctx) noexcept {
      const char* font = nullptr;
      float colour[4];
      int n = 0;
      pdf_annot_default_appearance(ctx, widget, &font, &field.size, &n, colour);
    });
  }
  return field;
}

std::string as_text(const Record& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return value.dump();
}

// The field a widget belongs to: the nearest dictionary with a name of its own.
pdf_obj* field_of(fz_context* ctx, pdf_obj* widget) {
  // A widget merged with its field has its own T and is returned at once; a radio button without
  // one climbs to its group. If nothing on the way has a T, the topmost dictionary is the answer.
  pdf_obj* field = widget;
  while (!pdf_dict_get(ctx, field, PDF_NAME(T)) && pdf_dict_get(ctx, field, PDF_NAME(Parent)))
    field = pdf_dict_get(ctx, field, PDF_NAME(Parent));
  return field;
}

// V on the field and AS on each of its widgets, so the group shows one choice at most.
void set_button(fz_context* ctx, pdf_obj* widget, bool on) {
  pdf_obj* field = field_of(ctx, widget);
  pdf_obj* state = pdf_button_field_on_state(ctx, widget);
  pdf_obj* off = PDF_NAME(Off);
  // In a group with on states A and B, ticking B sets V to B, the B widget's AS to B and the A
  // widget's to Off. Unticking either one turns the whole group Off.
  pdf_obj* value = on && state ? state : off;
  pdf_dict_put(ctx, field, PDF_NAME(V), value);
  pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
  int n = kids ? pdf_array_len(ctx, kids) : 0;
  // Without Kids there is no list to walk, so the widget passed in gets the state directly.
  if (n == 0) pdf_dict_put(ctx, widget, PDF_NAME(AS), value);
  for (int k = 0; k < n; ++k) {
    pdf_obj* kid = pdf_array_get(ctx, kids, k);
    pdf_obj* kid_on = pdf_button_field_on_state(ctx, kid);
    pdf_dict_put(ctx, kid, PDF_NAME(AS), on && kid_on && pdf_name_eq(ctx, kid_on, value) ? value : off);
  }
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
  for (pdf_annot* w = mu_call([&](fz_context* ctx) noexcept { return pdf_first_widget(ctx, page); }); w;
       w = mu_call([&](fz_context* ctx) noexcept { return pdf_next_widget(ctx, w); })) {
    std::string kind = field_kind(mu_call([&](fz_context* ctx) noexcept { return int(pdf_widget_type(ctx, w)); }));
    if (!kind.empty()) fields.push_back(read_field(frame, w, std::move(kind)));
  }
  return fields;
}

// Among texts only "" and "Off" leave a box unticked, so "0" ticks it while the number 0 does not.
// Null, lists and objects count as unticked.
bool ticks(const Record& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get<std::string>().empty() && value.get<std::string>() != "Off";
  return false;
}

void write_widget_text(pdf_annot* widget, const std::string& text, SharedBoxFace* shared) {
  mu_try([&](fz_context* ctx) noexcept {
    // The final 1 makes MuPDF ignore the field's trigger events, so no form script runs on the new
    // value.
    pdf_set_field_value(ctx, pdf_annot_page(ctx, widget)->doc, field_of(ctx, pdf_annot_obj(ctx, widget)), text.c_str(), 1);
  });
  redraw_widget(widget, shared);  // MuPDF's own look keeps only the letters its Helvetica has
}

void set_widget(PdfModel& model, int i, int xref, const Record& value) {
  if (!find_widget(model.hold_page(i), xref)) throw ValueError("Form field not found.");
  // Both readings of the value are made before the callback below: it is noexcept, and an
  // exception from the string work inside it would end the program.
  bool on = ticks(value);
  std::string text = as_text(value);
  one_step(model, [&] {
    pdf_annot* widget = find_widget(model.hold_page(i), xref);
    if (!widget) throw ValueError("Form field not found.");
    mu_try([&](fz_context* ctx) noexcept {
      pdf_obj* obj = pdf_annot_obj(ctx, widget);
      int type = pdf_widget_type(ctx, widget);
      if (type == PDF_WIDGET_TYPE_CHECKBOX || type == PDF_WIDGET_TYPE_RADIOBUTTON) {
        set_button(ctx, obj, on);
        add_check_mark_font(ctx, pdf_annot_page(ctx, widget)->doc);
        // set_button edits the dictionaries directly, so the widget is marked as changed by hand
        // for pdf_update_annot to redraw it.
        pdf_dirty_annot(ctx, widget);
      } else {
        pdf_set_field_value(ctx, pdf_annot_page(ctx, widget)->doc, field_of(ctx, obj), text.c_str(), 1);
      }
      pdf_update_annot(ctx, widget);
    });
  });
}

}  // namespace oz
