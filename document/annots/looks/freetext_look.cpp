#include "document/annots/looks/freetext_look.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "document/annots/looks/look_form.h"
#include "document/annots/looks/value_pictures.h"
#include "document/fonts/builtin_faces.h"
#include "document/fonts/font_resolve.h"
#include "document/fonts/font_subset.h"
#include "document/fonts/page_fonts.h"
#include "document/text/unicode_text.h"
#include "base/errors.h"

namespace oz {

namespace {

// The face named in the box's /DA string ("/HeBo 10 Tf 0 g"): MuPDF's reader answers Helv
// for any face it can't draw itself, the bold ones included.
std::string da_face_name(pdf_obj* obj) {
  char da[256] = "";
  mu_try([&](fz_context* ctx) noexcept {
    const char* text = pdf_dict_get_text_string(ctx, obj, PDF_NAME(DA));
    if (text) fz_strlcpy(da, text, sizeof da);
  });
  std::string text = da;
  size_t tf = text.find("Tf");
  size_t slash = tf == std::string::npos ? std::string::npos : text.rfind('/', tf);
  if (slash == std::string::npos) return "";
  size_t end = text.find_first_of(" \t\r\n", slash + 1);
  return text.substr(slash + 1, std::min(end, tf) - slash - 1);
}

struct BoxStyle {
  std::string face;
  float size = 12;
  float colour[4] = {0, 0, 0, 0};
  int colours = 0;
  float border = 0;
  float border_colour[4] = {0, 0, 0, 0};
  int border_colours = 0;
  int rotation = 0;
  fz_rect user_rect{};
  std::string text;
};

BoxStyle read_style(pdf_annot* annot) {
  BoxStyle style;
  const char* face = nullptr;
  const char* text = nullptr;
  pdf_obj* annot_obj = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_obj(ctx, annot); });
  style.face = da_face_name(annot_obj);
  mu_try([&](fz_context* ctx) noexcept {
    pdf_annot_default_appearance(ctx, annot, &face, &style.size, &style.colours, style.colour);
    text = pdf_annot_contents(ctx, annot);
    pdf_obj* obj = pdf_annot_obj(ctx, annot);
    style.border = pdf_annot_border(ctx, annot);
    pdf_obj* c = pdf_dict_get(ctx, obj, PDF_NAME(C));
    style.border_colours = pdf_array_len(ctx, c) == 3 ? 3 : 0;
    for (int k = 0; k < style.border_colours; ++k) style.border_colour[k] = pdf_array_get_real(ctx, c, k);
    style.rotation = pdf_dict_get_int(ctx, obj, PDF_NAME(Rotate));
    style.user_rect = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
  });
  style.text = text ? text : "";
  return style;
}


void append_string_literal(std::string& out, const std::string& bytes) {
  out += '(';
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 32 || c > 126) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += char(c);
    }
  }
  out += ')';
}

std::string fill_colour(const float* c, int n, const char* gray, const char* rgb, const char* cmyk) {
  char text[96];
  if (n == 1) std::snprintf(text, sizeof text, "%g %s\n", c[0], gray);
  else if (n == 4) std::snprintf(text, sizeof text, "%g %g %g %g %s\n", c[0], c[1], c[2], c[3], cmyk);
  else if (n == 3) std::snprintf(text, sizeof text, "%g %g %g %s\n", c[0], c[1], c[2], rgb);
  else std::snprintf(text, sizeof text, "0 %s\n", gray);
  return text;
}

// The box's border, drawn inside its edge.
std::string border_of(const BoxStyle& style, double w, double h) {
  if (style.border <= 0) return "";
  char text[160];
  double b = style.border;
  std::snprintf(text, sizeof text, "%g w %g %g %g %g re S\n", b, b / 2, b / 2, w - b, h - b);
  return fill_colour(style.border_colour, style.border_colours, "G", "RG", "K") + text;
}

// The face the box is written in: the built-in face itself (WinAnsi) when it holds every
// letter, else the same face (or MuPDF's fallback) embedded, cut to the letters, as glyph ids.
struct BoxFont {
  FontPtr measure;  // the whole face, to encode with
  FontPtr cut;      // the letters only, to embed (none: embed the whole face)
  pdf_obj* ref = nullptr;
  bool glyph_ids = false;
};

// Touches no document: the slow part (cutting a big face) needs no lock on one.
BoxFont prepared_font(const BuiltinFace& face, const std::string& text) {
  ResolvedFont resolved;
  try {
    resolved = builtin_for_text(face.code, "", text);
  } catch (const UserError&) {
    resolved = ResolvedFont(face.code, std::nullopt, "");  // letters no face has: '?' as before
  }
  BoxFont out;
  out.glyph_ids = resolved.bytes.has_value();
  out.measure = out.glyph_ids ? font_object(resolved.resource, resolved.bytes) : load_builtin_font(face);
  if (out.glyph_ids)
    if (std::optional<std::string> subset = subset_program(*resolved.bytes, utf8_to_u32(text)))
      out.cut = load_font_bytes(*subset);
  return out;
}

// A new reference to the font object added to the document.
pdf_obj* embed_font(pdf_document* doc, const BoxFont& font) {
  fz_font* embed = font.cut ? font.cut.get() : font.measure.get();
  bool cid = font.glyph_ids;
  return mu_call([&](fz_context* ctx) noexcept {
    return cid ? pdf_add_cid_font(ctx, doc, embed) : pdf_add_simple_font(ctx, doc, embed, PDF_SIMPLE_ENCODING_LATIN);
  });
}

BoxFont box_font(pdf_document* doc, const BuiltinFace& face, const std::string& text) {
  BoxFont out = prepared_font(face, text);
  out.ref = embed_font(doc, out);
  return out;
}

// One line as the string operand of Tj in the box font's encoding.
std::string shown_line(const BoxFont& font, const std::string& utf8) {
  std::string out;
  if (!font.glyph_ids) {
    append_string_literal(out, winansi(utf8));
    return out;
  }
  out = "<";
  fz_font* f = font.measure.get();
  for (char32_t c : utf8_to_u32(utf8)) {
    int gid = mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, f, int(c)); });
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unsigned(gid) & 0xFFFF);
    out += hex;
  }
  return out + ">";
}

// The content in the box's own upright frame: w x h with the origin at its bottom left.
std::string content_of(const BoxStyle& style, const BuiltinFace& face, const BoxFont& font, double w, double h) {
  std::string out = "q\n";
  char text[160];
  out += border_of(style, w, h);
  out += "BT\n";
  std::snprintf(text, sizeof text, "/%s %g Tf\n", face.resource, style.size);
  out += text;
  out += fill_colour(style.colour, style.colours, "g", "rg", "k");
  double leading = style.size * TEXTBOX_LEADING;
  std::vector<std::string> lines = lines_of(style.text);
  for (size_t i = 0; i < lines.size(); ++i) {
    double baseline = h - TEXTBOX_PAD - double(i) * leading - style.size;
    std::snprintf(text, sizeof text, "1 0 0 1 %g %g Tm ", TEXTBOX_PAD, baseline);
    out += text;
    out += shown_line(font, lines[i]);
    out += " Tj\n";
  }
  out += "ET\nQ\n";
  return out;
}

ValueStyle shaped_style(const BuiltinFace& face, const float* colour = nullptr, int colours = 0) {
  ValueStyle style;
  std::string code = face.code;
  if (code.rfind("ti", 0) == 0) style.family = "serif";
  if (code.rfind("co", 0) == 0) style.family = "monospace";
  style.bold = code.find("bo") != std::string::npos || code.find("bi") != std::string::npos;
  if (colours == 1) style.rgb[0] = style.rgb[1] = style.rgb[2] = colour[0];
  if (colours == 3) std::copy(colour, colour + 3, style.rgb);
  if (colours == 4)
    for (int k = 0; k < 3; ++k) style.rgb[k] = (1 - colour[k]) * (1 - colour[3]);
  return style;
}

// How far a shaped value's picture stands below the top of the text, so that its first line
// stands where a line in the built-in face would: on the baseline one size below that top.
double drop_to_baseline(float baseline, double size) { return size - baseline * (size / VALUE_NOMINAL_SIZE); }

// The box's look with its text as the layout writer's picture, left inside the padding.
void write_shaped_look(pdf_annot* annot, pdf_document* doc, const BoxStyle& style, const BuiltinFace& face, double w,
                       double h, fz_matrix matrix) {
  ValuePictures pictures({{style.text, shaped_style(face, style.colour, style.colours)}});
  ValuePicture pic = pictures.picture(doc, 0);
  double scale = style.size / VALUE_NOMINAL_SIZE;
  std::string out = "q\n";
  char text[160];
  out += border_of(style, w, h);
  double top = std::min(h, h - TEXTBOX_PAD - drop_to_baseline(pic.baseline, style.size));
  std::snprintf(text, sizeof text, "q %g 0 0 %g %g %g cm /OZV Do Q\nQ\n", scale, scale, TEXTBOX_PAD, top - pic.h * scale);
  out += text;
  put_look_form(annot, out, fz_make_rect(0, 0, float(w), float(h)), matrix, {{LookResource::picture, "OZV", pic.form.get()}});
}

}  // namespace

bool needs_shaping(const std::string& text) {
  for (char32_t c : utf8_to_u32(text))
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x0FFF) || (c >= 0x1000 && c <= 0x109F) ||
        (c >= 0x1780 && c <= 0x17FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
      return true;
  return false;
}

std::pair<double, double> shaped_size(const std::string& text, const std::string& face, double size) {
  ValuePictures pictures({{text, shaped_style(builtin_face(face))}});
  auto [w, h] = pictures.size(0);
  double scale = size / VALUE_NOMINAL_SIZE;
  return {w * scale, h * scale + std::max(0.0, drop_to_baseline(pictures.baseline(0), size))};
}

bool has_builtin_freetext_face(pdf_annot* annot) {
  bool freetext = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_type(ctx, annot) == PDF_ANNOT_FREE_TEXT; });
  return freetext && is_builtin_face(da_face_name(mu_call([&](fz_context* ctx) noexcept { return pdf_annot_obj(ctx, annot); })));
}

void write_freetext_look(pdf_annot* annot) {
  BoxStyle style = read_style(annot);
  const BuiltinFace& face = builtin_face(style.face);
  pdf_document* doc = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_page(ctx, annot)->doc; });
  int turn = ((style.rotation % 360) + 360) % 360;
  double uw = style.user_rect.x1 - style.user_rect.x0, uh = style.user_rect.y1 - style.user_rect.y0;
  bool sideways = turn == 90 || turn == 270;
  double w = sideways ? uh : uw, h = sideways ? uw : uh;
  // Turned against the page's rotation, so the page's turn brings it upright.
  if (needs_shaping(style.text)) return write_shaped_look(annot, doc, style, face, w, h, fz_rotate(float(turn)));
  BoxFont font = box_font(doc, face, style.text);
  ObjPtr font_ref(font.ref);
  std::string content = content_of(style, face, font, w, h);
  put_look_form(annot, content, fz_make_rect(0, 0, float(w), float(h)), fz_rotate(float(turn)),
                {{LookResource::font, face.resource, font_ref.get()}});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

}  // namespace oz
