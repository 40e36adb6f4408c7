/*
 * Builds a list box's normal look from its PDF dictionary. read_rows gathers the option texts,
 * which of them are chosen, the top row, the box's size and the text style; write_list_look turns
 * that into one content stream. Rows run down from the top row until the box is full, each written
 * as Helvetica text or, when the builtin face lacks one of its letters, placed as a form from
 * ValuePictures. Those forms are laid out in one batch first, so an index per row links the two
 * passes. put_look_form then installs the stream with its resources.
 */
#include "document/annots/looks/list_box_look.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "document/annots/edits/form_fields.h"
#include "document/annots/looks/look_form.h"
#include "document/annots/looks/value_pictures.h"
#include "document/annots/looks/widget_looks.h"
#include "document/annots/looks/widget_text_look.h"
#include "document/fonts/builtin_faces.h"
#include "document/mupdf/mu_context.h"

namespace oz {

namespace {

// A row's height, in text sizes.
constexpr double ROW = 1.15;

// The highlight viewers mark a chosen row with.
constexpr const char* CHOSEN = "0.600 0.757 0.855 rg";

// `shown` and `chosen` run in parallel, one entry per option, and `top` indexes both. `colours`
// says how many entries of `colour` count, which picks the operator in ink().
struct ListRows {
  std::vector<std::string> shown;
  std::vector<bool> chosen;
  int top = 0;
  float w = 0, h = 0, size = 0;
  float colour[4] = {0, 0, 0, 0};
  int colours = 0;
};

ListRows read_rows(pdf_annot* widget) {
  ListRows rows;
  rows.shown = choice_options(widget, 0);
  std::vector<std::string> exports = choice_options(widget, 1);
  // With a null array the call only counts the values; the second call fills an array of that
  // size.
  int n = mu_call([&](fz_context* ctx) noexcept { return pdf_choice_widget_value(ctx, widget, nullptr); });
  std::vector<const char*> raw(size_t(std::max(n, 0)));
  std::vector<std::string> values;
  mu_try([&](fz_context* ctx) noexcept {
    if (n > 0) pdf_choice_widget_value(ctx, widget, raw.data());
    for (const char* v : raw) values.push_back(v ? v : "");
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    fz_rect r = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
    rows.w = r.x1 - r.x0;
    rows.h = r.y1 - r.y0;
    rows.top = pdf_dict_get_int(ctx, obj, PDF_NAME(TI));
    const char* font = nullptr;
    pdf_annot_default_appearance(ctx, widget, &font, &rows.size, &rows.colours, rows.colour);
  });
  for (size_t k = 0; k < rows.shown.size(); ++k) {
    const std::string& exported = k < exports.size() ? exports[k] : rows.shown[k];
    rows.chosen.push_back(std::find_if(values.begin(), values.end(), [&](const std::string& v) {
                            return v == rows.shown[k] || v == exported;
                          }) != values.end());
  }
  if (rows.size <= 0) rows.size = 12;
  // Ten options with /TI 25 start at row 9, an empty list at 0. Without the clamp the unsigned
  // subtraction below could wrap round.
  rows.top = std::clamp(rows.top, 0, std::max(0, int(rows.shown.size()) - 1));
  // A few rows a little too many for the box are made smaller rather than cut off.
  double needed = double(rows.shown.size() - size_t(rows.top)) * rows.size * ROW;
  // Five rows at size 12 need 69; a box 50 high has 48 to give, so the size becomes about 8.35.
  // Twenty rows would need 276, but the factor stops at 0.6, giving 7.2, and the rows that don't
  // fit aren't drawn.
  if (needed > rows.h - 2 && needed > 0) rows.size *= float(std::max(0.6, (rows.h - 2) / needed));
  return rows;
}

// Writes bytes as a PDF string that stays printable ASCII: byte 0xE9 becomes \351. The loop takes
// unsigned chars so that such bytes don't turn negative.
std::string literal(const std::string& bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    if (c < 32 || c > 126) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += char(c);
    }
  }
  return out + ")";
}

std::string ink(const ListRows& rows) {
  const float* c = rows.colour;
  if (rows.colours == 1) return look_number(c[0]) + " g";
  if (rows.colours == 3) return look_number(c[0]) + " " + look_number(c[1]) + " " + look_number(c[2]) + " rg";
  if (rows.colours == 4) return look_number(c[0]) + " " + look_number(c[1]) + " " + look_number(c[2]) + " " + look_number(c[3]) + " k";
  return "0 g";
}

}  // namespace

void write_list_look(pdf_annot* widget) {
  ListRows rows = read_rows(widget);
  pdf_document* doc = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_page(ctx, widget)->doc; });
  // Rows Helvetica can't write are laid out by the layout writer, all at once.
  std::vector<ValuePictures::Wanted> wanted;
  // -1 marks a row written as text; other entries index `wanted`, and so the pictures.
  std::vector<int> picture_of(rows.shown.size(), -1);
  for (size_t k = size_t(rows.top); k < rows.shown.size(); ++k)
    if (builtin_face_lacks(rows.shown[k])) {
      picture_of[k] = int(wanted.size());
      wanted.push_back({rows.shown[k], ValueStyle{}});
    }
  ValuePictures pictures(wanted);

  double row_h = rows.size * ROW, scale = rows.size / VALUE_NOMINAL_SIZE;
  std::string content = widget_frame(widget) + "/Tx BMC\nq 1 1 " + look_number(rows.w - 2) + " " + look_number(rows.h - 2) + " re W n\n";
  std::vector<ObjPtr> forms;
  for (size_t k = size_t(rows.top); k < rows.shown.size(); ++k) {
    // PDF's y axis points up. In a box 50 high with rows of 13.8 the tops are 49, 35.2, 21.4 and
    // 7.6; the next, -6.2, ends the loop. The clip set above trims the last row.
    double top = rows.h - 1 - double(k - size_t(rows.top)) * row_h;
    if (top <= 1) break;
    if (rows.chosen[k]) content += "q " + std::string(CHOSEN) + " 1 " + look_number(top - row_h) + " " + look_number(rows.w - 2) + " " + look_number(row_h) + " re f Q\n";
    if (picture_of[k] >= 0) {
      ValuePicture pic = pictures.picture(doc, picture_of[k]);
      // The picture is centred in its row's height. Its number is the count of forms so far, which
      // must match the names given to the resources below.
      content += "q " + look_number(scale) + " 0 0 " + look_number(scale) + " 2 " + look_number(top - row_h + (row_h - pic.h * scale) / 2) + " cm /OZL" +
                 std::to_string(forms.size()) + " Do Q\n";
      forms.push_back(std::move(pic.form));
      continue;
    }
    content += "BT /Helv " + look_number(rows.size) + " Tf " + ink(rows) + " 2 " + look_number(top - rows.size * 0.93) + " Td " +
               literal(winansi(rows.shown[k])) + " Tj ET\n";
  }
  content += "Q\nEMC\n";
  ObjPtr helv = helvetica_winansi(doc);
  // Resources only borrow their objects, so `helv` and `forms` must outlive the put_look_form
  // call.
  std::vector<LookResource> resources = {{LookResource::font, "Helv", helv.get()}};
  for (size_t k = 0; k < forms.size(); ++k) resources.push_back({LookResource::picture, "OZL" + std::to_string(k), forms[k].get()});
  put_look_form(widget, content, fz_make_rect(0, 0, rows.w, rows.h), fz_identity, resources);
}

}  // namespace oz
