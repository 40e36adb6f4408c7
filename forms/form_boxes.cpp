/*
 * Reads a page's text and combo box widgets into FormBox values for the fill plan. form_boxes
 * walks the widgets in the page's order and read_box copies each one's texts, limits and place in
 * display points, so the result holds no MuPDF pointers.
 */
#include "document/annots/edits/annot_find.h"
#include "document/annots/edits/form_fields.h"
#include "document/mupdf/mu_pdf.h"
#include "forms/form_page.h"

namespace oz::forms {

namespace {

// Takes ownership of `text`: it is copied, then freed, and null gives an empty text. Only for
// strings the caller must free, such as the field name, not the borrowed field value.
std::string owned_text(char* text) {
  std::string out = text ? text : "";
  mu_try([&](fz_context* ctx) noexcept { fz_free(ctx, text); });
  return out;
}

FormBox read_box(const PdfModel& model, int i, pdf_annot* widget, bool choice) {
  FormBox box;
  box.xref = annot_xref(widget);
  box.rect = model.rect_to_canvas(i, annot_page_rect(widget, model.frame(i)));
  const char* value = nullptr;
  // /TU itself: the field label MuPDF gives falls back to the field's name.
  const char* tooltip = nullptr;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    box.read_only = (pdf_field_flags(ctx, obj) & 1) != 0;
    tooltip = pdf_to_text_string(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(TU)));
  });
  box.tooltip = tooltip ? tooltip : "";
  box.name = owned_text(mu_call([&](fz_context* ctx) noexcept { return pdf_field_name(ctx, pdf_annot_obj(ctx, widget)); }));
  value = mu_call([&](fz_context* ctx) noexcept { return pdf_field_value(ctx, pdf_annot_obj(ctx, widget)); });
  box.current = value ? value : "";
  if (choice) {
    box.choices = choice_options(widget, 0);
    box.exports = choice_options(widget, 1);
    // Keeps the two lists index for index; when their sizes differ, the shown values serve as
    // export values.
    if (box.exports.size() != box.choices.size()) box.exports = box.choices;
  } else {
    // A combo box keeps the default 0, which fit_to takes as no limit.
    box.maxlen = mu_call([&](fz_context* ctx) noexcept { return pdf_text_widget_max_len(ctx, widget); });
  }
  return box;
}

}  // namespace

std::vector<FormBox> form_boxes(const PdfModel& model, int i, pdf_page* page) {
  std::vector<FormBox> boxes;
  for (pdf_annot* w = mu_call([&](fz_context* ctx) noexcept { return pdf_first_widget(ctx, page); }); w;
       w = mu_call([&](fz_context* ctx) noexcept { return pdf_next_widget(ctx, w); })) {
    int type = mu_call([&](fz_context* ctx) noexcept { return int(pdf_widget_type(ctx, w)); });
    if (type == PDF_WIDGET_TYPE_TEXT || type == PDF_WIDGET_TYPE_COMBOBOX)
      boxes.push_back(read_box(model, i, w, type == PDF_WIDGET_TYPE_COMBOBOX));
  }
  return boxes;
}

}  // namespace oz::forms
