/*
 * Finds form boxes whose look is missing or doesn't show their value, and draws them one.
 * has_current_look is the test; redraw_widget picks the writer by type: the ones here for check
 * boxes, radio buttons and lists, MuPDF for the rest, with the text writer stepping in where the
 * builtin face lacks letters or MuPDF's result shows nothing. give_missing_looks tests, redraws
 * and tests again over a page. settle_widget_looks applies that to a whole document, while
 * copy_showing_values applies it to one page of a twin, leaving the caller's document as it was.
 */
#include "document/annots/looks/widget_looks.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "document/annots/looks/check_mark_font.h"
#include "document/annots/looks/list_box_look.h"
#include "document/annots/looks/look_form.h"
#include "document/annots/looks/widget_text_look.h"
#include "document/mupdf/doc_twin.h"
#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_pdf.h"

namespace oz {

namespace {

// Runs inside mu_try. A state dictionary without a usable /AS gets the state its value names.
void pick_state(fz_context* ctx, pdf_obj* widget, pdf_obj* states) {
  pdf_obj* as = pdf_dict_get(ctx, widget, PDF_NAME(AS));
  // An /AS that names a stream among the states is kept, whatever the value says.
  if (as && pdf_is_stream(ctx, pdf_dict_get(ctx, states, as))) return;
  pdf_obj* v = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V));
  // When neither the value nor Off is among the states, /AS stays as it was.
  if (pdf_is_name(ctx, v) && pdf_dict_get(ctx, states, v)) pdf_dict_put(ctx, widget, PDF_NAME(AS), v);
  else if (pdf_dict_get(ctx, states, PDF_NAME(Off))) pdf_dict_put(ctx, widget, PDF_NAME(AS), PDF_NAME(Off));
}

// Runs inside mu_try. A box with a value whose look draws no text nor picture (LibreOffice
// writes "/Tx BMC EMC" for a value it leaves to viewers) shows nothing of it; nor does a list
// box's, whose rows show with or without a choice.
bool shows_value(fz_context* ctx, pdf_obj* widget, pdf_obj* look) {
  pdf_obj* ft = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(FT));
  if (!pdf_name_eq(ctx, ft, PDF_NAME(Tx)) && !pdf_name_eq(ctx, ft, PDF_NAME(Ch))) return true;
  constexpr int COMBO = 1 << 17;
  // A choice field with options and no combo flag is a list: it has rows to draw even when its
  // value is empty.
  bool rows = pdf_name_eq(ctx, ft, PDF_NAME(Ch)) && !(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(Ff))) & COMBO) &&
              pdf_array_len(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(Opt))) > 0;
  const char* value = pdf_to_text_string(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V)));
  // With no value and no rows, even a blank look is complete.
  if (!value[0] && !rows) return true;
  fz_buffer* buf = pdf_load_stream(ctx, look);
  unsigned char* data = nullptr;
  size_t len = fz_buffer_storage(ctx, buf, &data);
  std::string content(reinterpret_cast<const char*>(data), len);
  fz_drop_buffer(ctx, buf);
  // The stream was loaded decoded, so its operators can be searched for as text: BT starts text,
  // Do paints a picture such as the rows and values drawn as forms.
  return content.find("BT") != std::string::npos || content.find("Do") != std::string::npos;
}

// Runs inside mu_try.
bool has_current_look(fz_context* ctx, pdf_obj* widget) {
  pdf_obj* n = pdf_dict_get(ctx, pdf_dict_get(ctx, widget, PDF_NAME(AP)), PDF_NAME(N));
  if (pdf_is_stream(ctx, n)) return shows_value(ctx, widget, n);
  if (!pdf_is_dict(ctx, n)) return false;
  // This may write /AS, so merely asking about a box can change its document.
  pick_state(ctx, widget, n);
  pdf_obj* as = pdf_dict_get(ctx, widget, PDF_NAME(AS));
  return as && pdf_is_stream(ctx, pdf_dict_get(ctx, n, as));
}

// What read_box reads in one go, so that frame_ops and mark_ops can build their strings without
// calling MuPDF.
struct BoxLook {
  double w = 0, h = 0;
  std::string bg, border;  // colour operators, empty for none
  char mark = '4';
  float size = 0;  // 0: fitted to the box
};

// Runs inside mu_try: a colour array of /MK as an operator (fill, else stroke).
void colour_of(fz_context* ctx, pdf_obj* array, bool stroke, char* out, size_t size) {
  *out = 0;
  // A missing array has length 0 and leaves `out` empty, which frame_ops takes as nothing to draw;
  // so does a length of 2 or above 4. A fill of [1 0 0] gives "1.000 0.000 0.000 rg".
  int n = pdf_array_len(ctx, array);
  float c[4] = {0, 0, 0, 0};
  for (int k = 0; k < n && k < 4; ++k) c[k] = pdf_to_real(ctx, pdf_array_get(ctx, array, k));
  if (n == 1) std::snprintf(out, size, "%.3f %s", c[0], stroke ? "G" : "g");
  if (n == 3) std::snprintf(out, size, "%.3f %.3f %.3f %s", c[0], c[1], c[2], stroke ? "RG" : "rg");
  if (n == 4) std::snprintf(out, size, "%.3f %.3f %.3f %.3f %s", c[0], c[1], c[2], c[3], stroke ? "K" : "k");
}

// The widths of the ZapfDingbats marks forms use, in thousandths of the size.
double mark_width(char mark) {
  switch (mark) {
    case '3': return 0.755;
    case '4': return 0.846;
    case '8': return 0.838;
    case 'l': return 0.791;
    case 'n': return 0.761;
    case 'u': return 0.759;
    case 'H': return 0.816;
    default: return 0.8;
  }
}

// The border is one unit wide and stroked half a unit inside the edge, so none of it falls outside
// the form's box: a 20 by 20 box gets a 19 by 19 rectangle from 0.5. The max keeps a box narrower
// than one unit from a negative size.
std::string frame_ops(const BoxLook& look) {
  std::string ops;
  if (!look.bg.empty()) ops += "q " + look.bg + " 0 0 " + look_number(look.w) + " " + look_number(look.h) + " re f Q\n";
  if (!look.border.empty())
    ops += "q " + look.border + " 1 w 0.5 0.5 " + look_number(std::max(0.0, look.w - 1)) + " " + look_number(std::max(0.0, look.h - 1)) +
           " re S Q\n";
  return ops;
}

std::string mark_ops(const BoxLook& look) {
  double size = look.size > 0 ? look.size : std::min(look.w, look.h) * 0.8;
  // Centres the mark by its width and a height taken as 0.7 of the size. In a 20 by 20 box with no
  // size set, mark '4' gets size 16, x 3.232 and y 4.4.
  double x = (look.w - mark_width(look.mark) * size) / 2, y = (look.h - 0.7 * size) / 2;
  // Parentheses and backslashes would end or alter the PDF string, so they are escaped.
  std::string glyph = look.mark == '(' || look.mark == ')' || look.mark == '\\' ? std::string("\\") + look.mark
                                                                                : std::string(1, look.mark);
  return "q BT 0 g /ZaDb " + look_number(size) + " Tf " + look_number(x) + " " + look_number(y) + " Td (" + glyph + ") Tj ET Q\n";
}

BoxLook read_box(pdf_annot* widget, bool radio) {
  BoxLook look;
  look.mark = radio ? 'l' : '4';
  // The lambda fills plain buffers because a MuPDF error leaves by longjmp, which runs no
  // destructors; the strings are assigned after it.
  char bg[64], border[64], caption = 0;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    fz_rect r = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
    look.w = r.x1 - r.x0;
    look.h = r.y1 - r.y0;
    pdf_obj* mk = pdf_dict_get(ctx, obj, PDF_NAME(MK));
    colour_of(ctx, pdf_dict_get(ctx, mk, PDF_NAME(BG)), false, bg, sizeof bg);
    colour_of(ctx, pdf_dict_get(ctx, mk, PDF_NAME(BC)), true, border, sizeof border);
    const char* ca = pdf_dict_get_text_string(ctx, mk, PDF_NAME(CA));
    if (ca && ca[0] && !ca[1]) caption = ca[0];
    const char* font = nullptr;
    int n = 0;
    float colour[4];
    pdf_annot_default_appearance(ctx, widget, &font, &look.size, &n, colour);
  });
  look.bg = bg;
  look.border = border;
  // Only a caption of one printable character replaces the default mark; a longer one, a space or
  // none keeps 'l' for radio buttons and '4' for check boxes.
  if (caption > ' ' && caption < 127) look.mark = caption;
  return look;
}

// Runs inside mu_try: the name of the box's on state (its looks', its value's, else Yes).
pdf_obj* on_state(fz_context* ctx, pdf_obj* widget) {
  pdf_obj* states = pdf_dict_get(ctx, pdf_dict_get(ctx, widget, PDF_NAME(AP)), PDF_NAME(N));
  // The first state not called Off wins, so a redrawn box keeps the name its value and its group
  // already use.
  for (int k = 0; k < pdf_dict_len(ctx, states); ++k)
    if (!pdf_name_eq(ctx, pdf_dict_get_key(ctx, states, k), PDF_NAME(Off))) return pdf_dict_get_key(ctx, states, k);
  for (pdf_obj* name : {pdf_dict_get(ctx, widget, PDF_NAME(AS)), pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V))})
    if (pdf_is_name(ctx, name) && !pdf_name_eq(ctx, name, PDF_NAME(Off))) return name;
  return PDF_NAME(Yes);
}


}  // namespace

void write_check_look(pdf_annot* widget) {
  bool radio = mu_call([&](fz_context* ctx) noexcept { return pdf_widget_type(ctx, widget) == PDF_WIDGET_TYPE_RADIOBUTTON; });
  BoxLook look = read_box(widget, radio);
  std::string off = frame_ops(look), on = off + mark_ops(look);
  mu_try([&](fz_context* ctx) noexcept {
    pdf_document* doc = pdf_annot_page(ctx, widget)->doc;
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    // The name may belong to the old /AP, which is replaced below, so a reference is held until
    // the new look is in place.
    pdf_obj* state = pdf_keep_obj(ctx, on_state(ctx, obj));
    pdf_obj* res = pdf_new_dict(ctx, doc, 1);
    fz_buffer* on_buf = nullptr;
    fz_buffer* off_buf = nullptr;
    fz_var(on_buf);
    fz_var(off_buf);
    fz_try(ctx) {
      pdf_obj* fonts = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 1);
      pdf_dict_puts(ctx, fonts, "ZaDb", add_check_mark_font(ctx, doc));
      fz_rect box{0, 0, float(look.w), float(look.h)};
      on_buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(on.data()), on.size());
      off_buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(off.data()), off.size());
      pdf_obj* ap = pdf_dict_put_dict(ctx, obj, PDF_NAME(AP), 1);
      pdf_obj* n = pdf_dict_put_dict(ctx, ap, PDF_NAME(N), 2);
      // Both states share one resource dictionary; the off form holds just the frame.
      pdf_dict_put_drop(ctx, n, state, pdf_new_xobject(ctx, doc, box, fz_identity, res, on_buf));
      pdf_dict_put_drop(ctx, n, PDF_NAME(Off), pdf_new_xobject(ctx, doc, box, fz_identity, res, off_buf));
      pdf_obj* v = pdf_dict_get_inheritable(ctx, obj, PDF_NAME(V));
      pdf_obj* as = pdf_dict_get(ctx, obj, PDF_NAME(AS));
      // An /AS naming one of the two new states is kept. Otherwise the value decides: with the
      // state Choice1, a value of Choice1 turns the box on and any other value turns it off.
      if (!pdf_is_name(ctx, as) || !pdf_dict_get(ctx, n, as))
        pdf_dict_put(ctx, obj, PDF_NAME(AS), pdf_name_eq(ctx, v, state) ? state : PDF_NAME(Off));
      pdf_set_annot_resynthesised(ctx, widget);
      pdf_clean_obj(ctx, pdf_annot_obj(ctx, widget));  // MuPDF redraws a changed box its own way when next updated
    }
    fz_always(ctx) {
      fz_drop_buffer(ctx, on_buf);
      fz_drop_buffer(ctx, off_buf);
      pdf_drop_obj(ctx, res);
      pdf_drop_obj(ctx, state);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

void redraw_widget(pdf_annot* widget, SharedBoxFace* shared) {
  int type = mu_call([&](fz_context* ctx) noexcept { return int(pdf_widget_type(ctx, widget)); });
  if (type == PDF_WIDGET_TYPE_CHECKBOX || type == PDF_WIDGET_TYPE_RADIOBUTTON) return write_check_look(widget);
  if (type == PDF_WIDGET_TYPE_LISTBOX) return write_list_look(widget);
  std::string text;
  bool textual = type == PDF_WIDGET_TYPE_TEXT || type == PDF_WIDGET_TYPE_COMBOBOX;
  if (textual) {
    const char* value = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_field_value(ctx, widget); });
    text = value ? value : "";
    // MuPDF isn't tried for text its builtin face can't write; the text writer gets it directly.
    if (builtin_face_lacks(text)) return write_widget_text_look(widget, text, shared);
  }
  try {
    mu_try([&](fz_context* ctx) noexcept {
      // The request comes first, since pdf_update_annot redraws only what is marked as needing it.
      pdf_annot_request_resynthesis(ctx, widget);
      pdf_update_annot(ctx, widget);
    });
  } catch (const MuError&) {
    // A text or combo box with a value gets another chance below, so its error is dropped; other
    // types have no second writer and pass it on.
    if (!textual) throw;
  }
  // MuPDF draws nothing for a box whose font it can't find (LibreOffice's "/He"): ours does.
  if (textual && !text.empty() && !mu_call([&](fz_context* ctx) noexcept { return has_current_look(ctx, pdf_annot_obj(ctx, widget)); }))
    write_widget_text_look(widget, text, shared);
}

// The radio flag only picks the mark, which a frame doesn't draw, so false serves for each type.
std::string widget_frame(pdf_annot* widget) { return frame_ops(read_box(widget, false)); }

// Returns how many boxes still lack a look that shows their value. One failing box doesn't stop
// the others.
int give_missing_looks(pdf_page* page) {
  int left = 0;
  for (pdf_annot* w = mu_call([&](fz_context* c) noexcept { return pdf_first_widget(c, page); }); w;
       w = mu_call([&](fz_context* c) noexcept { return pdf_next_widget(c, w); })) {
    auto looked = [&] { return mu_call([&](fz_context* c) noexcept { return has_current_look(c, pdf_annot_obj(c, w)); }); };
    if (looked()) continue;
    try {
      redraw_widget(w);
    } catch (const MuError&) {
      // Left as it is: counted below.
    }
    // Tested again even when nothing was thrown, because a redraw can succeed and still draw
    // nothing of the value.
    if (!looked()) ++left;
  }
  return left;
}

DocPtr copy_showing_values(pdf_document* doc, int i) {
  PagePtr page = load_page(doc, i);
  bool hidden = false;
  for (pdf_annot* w = mu_call([&](fz_context* c) noexcept { return pdf_first_widget(c, page.get()); }); w && !hidden;
       w = mu_call([&](fz_context* c) noexcept { return pdf_next_widget(c, w); }))
    hidden = mu_call([&](fz_context* c) noexcept {
      pdf_obj* obj = pdf_annot_obj(c, w);
      pdf_obj* n = pdf_dict_get(c, pdf_dict_get(c, obj, PDF_NAME(AP)), PDF_NAME(N));
      // Calls shows_value directly, as has_current_look could write /AS into the caller's
      // document. A box with no look stream at all doesn't count as hidden here.
      return pdf_is_stream(c, n) && !shows_value(c, obj, n);
    });
  // Null means no copy was needed, and the caller can go on with `doc` itself.
  if (!hidden) return nullptr;
  page.reset();
  DocPtr copy = twin_of(doc);
  give_missing_looks(load_page(copy.get(), i).get());
  return copy;
}

int settle_widget_looks(pdf_document* doc) {
  int pages = mu_call([&](fz_context* c) noexcept { return pdf_count_pages(c, doc); });
  int left = 0;
  for (int i = 0; i < pages; ++i) left += give_missing_looks(load_page(doc, i).get());
  // NeedAppearances asks viewers to build the looks themselves. It goes only when no box is left
  // without one; a single failure on any page keeps it.
  if (left == 0)
    mu_try([&](fz_context* ctx) noexcept {
      pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
      if (pdf_is_dict(ctx, form)) pdf_dict_dels(ctx, form, "NeedAppearances");
      doc->resynth_required = 0;  // else MuPDF redraws every box its own way when it saves
    });
  return left;
}

}  // namespace oz
