/*
 * Builds the drawn appearance of a form box from its text. The box's size, alignment, colour and
 * font hints are read first, since they decide the style the text is laid out in. A picture of the
 * text in that style is then taken from the shared set, or laid out for this box alone when the
 * set has none. Last, the picture is scaled, placed and clipped inside the box's frame and stored
 * as its look. Pictures are laid out at one nominal size, so sizes become scale factors here.
 */
#include "document/annots/looks/widget_text_look.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "document/annots/looks/look_form.h"
#include "document/annots/looks/value_pictures.h"
#include "document/annots/looks/widget_looks.h"
#include "document/fonts/builtin_faces.h"
#include "document/fonts/page_fonts.h"
#include "document/mupdf/mu_context.h"
#include "document/text/unicode_text.h"

namespace oz {

namespace {

// The PDF field flag at bit position 13. It means "multiline" for text fields only, so read_spec
// tests the widget's type along with it.
constexpr int MULTILINE = 1 << 12;
// Space kept free between the box's edge and its text, on each side.
constexpr float PAD = 2;

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The font resource named by a /DA string ("/Helv 0 Tf 0 g").
std::string da_font(const std::string& da) {
  size_t tf = da.find("Tf");
  // Searching back from Tf finds the font operand even when other names come earlier. In "/Helv 0
  // Tf 0 g" Tf is at 8, the slash at 0 and the blank at 5, so four letters are taken: "Helv".
  size_t slash = tf == std::string::npos ? std::string::npos : da.rfind('/', tf);
  if (slash == std::string::npos) return "";
  size_t end = da.find_first_of(" \t\r\n", slash + 1);
  return da.substr(slash + 1, std::min(end, tf) - slash - 1);
}

struct BoxSpec {
  float w = 0, h = 0, size = 0;
  bool multiline = false, auto_size = false;
  int align = 0;  // /Q: 0 left, 1 centre, 2 right
  ValueStyle style;
};

// Runs inside mu_try.
pdf_obj* acroform(fz_context* ctx, pdf_document* doc) {
  return pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
}

// The family, weight and (when embedded) program of the box's font, by its resource's name and
// /BaseFont.
void read_face(pdf_annot* widget, const std::string& text, ValueStyle& style) {
  std::string name, base;
  std::optional<std::string> program;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    pdf_document* doc = pdf_annot_page(ctx, widget)->doc;
    pdf_obj* da = pdf_dict_get_inheritable(ctx, obj, PDF_NAME(DA));
    // The field and its parents come first; the form's own default counts only when none of them
    // has a /DA.
    if (!da) da = pdf_dict_get(ctx, acroform(ctx, doc), PDF_NAME(DA));
    name = da_font(pdf_to_text_string(ctx, da));
    if (name.empty()) return;
    pdf_obj* font = pdf_dict_gets(ctx, pdf_dict_getp(ctx, obj, "DR/Font"), name.c_str());
    if (!font) font = pdf_dict_gets(ctx, pdf_dict_getp(ctx, acroform(ctx, doc), "DR/Font"), name.c_str());
    base = pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(BaseFont)));
    if (font) program = font_program(font);
  });
  // Both names are searched, since either may be the telling one: a short resource name such as
  // "TiRo", or a full /BaseFont.
  std::string names = lower(name + " " + base);
  auto has = [&](const char* part) { return names.find(part) != std::string::npos; };
  // Monospace is tested first and wins. A name with "sans" in it never counts as serif, or
  // "sans-serif" would match.
  if (has("cour") || has("mono")) style.family = "monospace";
  else if ((has("tiro") || has("tibo") || has("times") || has("serif")) && !has("sans")) style.family = "serif";
  style.bold = has("bold") || has("hebo") || has("tibo") || has("cobo");
  if (program) {
    FontPtr own = load_font_bytes(*program);
    // An embedded program is often a subset with only the letters used so far, so it is taken only
    // when it has glyphs for this text.
    if (own && has_glyphs(own.get(), utf8_to_u32(text))) style.program = std::move(*program);
  }
}

BoxSpec read_spec(pdf_annot* widget, const std::string& text) {
  BoxSpec shape;
  float colour[4] = {0, 0, 0, 0};
  int colours = 0, align = 0;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    const char* font = nullptr;
    pdf_annot_default_appearance(ctx, widget, &font, &shape.size, &colours, colour);
    fz_rect r = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
    shape.w = r.x1 - r.x0;
    shape.h = r.y1 - r.y0;
    shape.multiline = pdf_widget_type(ctx, widget) == PDF_WIDGET_TYPE_TEXT && (pdf_field_flags(ctx, obj) & MULTILINE);
    pdf_obj* q = pdf_dict_get_inheritable(ctx, obj, PDF_NAME(Q));
    if (!q) q = pdf_dict_get(ctx, acroform(ctx, pdf_annot_page(ctx, widget)->doc), PDF_NAME(Q));
    align = pdf_to_int(ctx, q);
  });
  ValueStyle& style = shape.style;
  // The number of components tells the colour space: 1 grey, 3 RGB, 4 CMYK. With none the style
  // keeps its own colour. A CMYK cyan of 0.2 with black 0.5 gives red 0.8 * 0.5 = 0.4.
  if (colours == 1) style.rgb[0] = style.rgb[1] = style.rgb[2] = colour[0];
  if (colours == 3) std::copy(colour, colour + 3, style.rgb);
  if (colours == 4)
    for (int k = 0; k < 3; ++k) style.rgb[k] = (1 - colour[k]) * (1 - colour[3]);
  shape.align = std::clamp(align, 0, 2);
  read_face(widget, text, style);
  shape.auto_size = shape.size <= 0;
  // A box 10 high gets 6.6, one 30 high is held to 12 and one 5 high is raised to 4.
  if (shape.auto_size) shape.size = std::min(12.0f, std::max(4.0f, shape.h * 0.66f));  // "auto": fits the box's height
  // Wrapped lines are aligned in their picture; one line is placed in the box.
  if (shape.multiline) {
    // The wrap width is in the picture's nominal units, because look_content scales the picture
    // afterwards. A box 104 wide at half the nominal size wraps at 100 * 2 = 200.
    style.wrap = std::max(1.0f, (shape.w - 2 * PAD) * VALUE_NOMINAL_SIZE / shape.size);
    style.align = shape.align;
  }
  return shape;
}

// The look's content: the frame, then the value's picture scaled to the box's size and placed
// as /Q asks (an automatic size shrinks a long value to the box's width).
std::string look_content(pdf_annot* widget, const BoxSpec& shape, const ValuePicture& pic) {
  double scale = shape.size / VALUE_NOMINAL_SIZE;
  double room = shape.w - 2 * PAD;
  // Shrinking stops at an effective size of 3; what is still too wide then is cut by the clip
  // below.
  if (shape.auto_size && !shape.multiline && pic.w * scale > room && pic.w > 0) scale = std::max(room / pic.w, 3.0 / VALUE_NOMINAL_SIZE);
  double pw = pic.w * scale, ph = pic.h * scale;
  // The box's origin is its lower left corner, so wrapped text hangs from the top while a single
  // line is centred in the height.
  double x = PAD, y = shape.multiline ? shape.h - PAD - ph : (shape.h - ph) / 2;
  if (!shape.multiline && shape.align == 1) x = (shape.w - pw) / 2;
  if (!shape.multiline && shape.align == 2) x = shape.w - PAD - pw;
  // The clip leaves one unit free on each side, so text stays off the border. The name OZV must
  // match the resource given to put_look_form.
  return widget_frame(widget) + "/Tx BMC\nq " + look_number(1) + " " + look_number(1) + " " + look_number(shape.w - 2) + " " + look_number(shape.h - 2) +
         " re W n\nq " + look_number(scale) + " 0 0 " + look_number(scale) + " " + look_number(x) + " " + look_number(y) + " cm /OZV Do Q\nQ\nEMC\n";
}

}  // namespace

bool builtin_face_lacks(const std::string& text) {
  // Compares question marks before and after conversion, as a letter without a WinAnsi code shows
  // up as an extra one; those typed by the user cancel out.
  std::string bytes = winansi(text);
  return std::count(bytes.begin(), bytes.end(), '?') != std::count(text.begin(), text.end(), '?');
}

SharedBoxFace::SharedBoxFace(const std::vector<std::string>& texts) {
  std::vector<ValuePictures::Wanted> wanted;
  // Only the default style is laid out in advance; a box with another colour, font or wrap width
  // gets its own picture later.
  for (const std::string& t : texts)
    if (builtin_face_lacks(t)) wanted.push_back({t, ValueStyle{}});
  if (!wanted.empty()) pictures_ = std::make_unique<ValuePictures>(wanted);
}

// Defined here, where ValuePictures is a complete type, as the unique_ptr needs that to delete it.
SharedBoxFace::~SharedBoxFace() = default;

void write_widget_text_look(pdf_annot* widget, const std::string& text, SharedBoxFace* shared) {
  BoxSpec shape = read_spec(widget, text);
  pdf_document* doc = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_page(ctx, widget)->doc; });
  ValuePictures* pictures = shared ? shared->pictures_.get() : nullptr;
  int k = pictures ? pictures->find(text, shape.style) : -1;
  std::unique_ptr<ValuePictures> own;
  // Covers a missing shared face, an empty one and a text or style it doesn't hold. `own` lives to
  // the end of the function, so the pointer stays valid.
  if (k < 0) {
    own = std::make_unique<ValuePictures>(std::vector<ValuePictures::Wanted>{{text, shape.style}});
    pictures = own.get();
    k = 0;
  }
  ValuePicture pic = pictures->picture(doc, k);
  put_look_form(widget, look_content(widget, shape, pic), fz_make_rect(0, 0, shape.w, shape.h), fz_identity,
                {{LookResource::picture, "OZV", pic.form.get()}});
}

}  // namespace oz
