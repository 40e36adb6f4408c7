/*
 * Turns what the page sends into a stored signature record, keeps one such record per slot, and
 * draws records as PNG pictures. build_signature checks and normalises the input, save_signature
 * and load_signature move it to and from the slot's file, and signature_art renders it and trims
 * the result. Photographs take a path of their own: they are cleaned once when built, stored as
 * base64 PNG, and afterwards decoded rather than drawn. The record's "type" (ink, typed or image)
 * decides the branch throughout.
 */
#include "editing/stamps/signature_slots.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "base/path_args.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "document/pictures/picture_png.h"
#include "document/signatures/cairo_handles.h"
#include "document/signatures/saved_signature.h"
#include "shell/files/places.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr int SIG_IMAGE_MAX = 1600;
// The ink canvas has the 520 x 200 proportions of the drawing area, four times as large, so the
// stored fractions keep their shape.
constexpr int INK_W = 2080, INK_H = 800, TYPED_W = 1800, TYPED_H = 600;

std::string unbase64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                          int(text.size()));
  if (n < 0 || text.size() % 4) throw std::runtime_error("the saved picture is not base64");
  // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" returns 3, and taking off its two
  // "=" leaves the one real byte.
  size_t pad = text.size() >= 2 ? (text[text.size() - 1] == '=') + (text[text.size() - 2] == '=') : 0;
  out.resize(size_t(n) - pad);
  return out;
}

// A missing file, broken JSON and JSON that is not an object all end as null, so a damaged file
// reads like an empty slot.
std::optional<Record> read_object(const fs::path& file) {
  try {
    Record r = Record::parse(read_file(file));
    if (r.is_object()) return r;
  } catch (...) {
  }
  return std::nullopt;
}

std::string type_of(const Record& r) { return r.contains("type") && r["type"].is_string() ? r["type"].get<std::string>() : ""; }

// The unsigned char parameter matters: isxdigit is undefined for negative values, which a plain
// char can hold. An empty string passes, so the caller checks the length first.
bool hex_digits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// "#rgb" or "#rrggbb" as "#rrggbb" in lower case; anything else is refused.
std::string checked_colour(const Record& sent) {
  // An absent or null colour takes the default, but one of another type becomes "" and is refused
  // below.
  if (!sent.contains("colour") || sent["colour"].is_null()) return DEFAULT_INK;
  std::string c = sent["colour"].is_string() ? sent["colour"].get<std::string>() : "";
  std::string digits = c.size() > 1 && c[0] == '#' ? c.substr(1) : "";
  if ((digits.size() != 3 && digits.size() != 6) || !hex_digits(digits))
    throw UserError("That ink colour can't be used - pick another one.");
  // Each digit is doubled, so "#1aF" ends as "#11aaff".
  if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  for (char& d : digits) d = char(std::tolower((unsigned char)d));
  return "#" + digits;
}

// A stroke with fewer than two entries is left out quietly, while a malformed point in a longer
// one refuses the whole call. Coordinates are clamped to 0..1, which keeps every stored point
// inside the drawing area.
Record ink_strokes(const Record& sent) {
  Record strokes = Record::array();
  if (!sent.contains("strokes") || !sent["strokes"].is_array()) return strokes;
  for (const Record& stroke : sent["strokes"]) {
    if (!stroke.is_array() || stroke.size() < 2) continue;
    Record points = Record::array();
    for (const Record& p : stroke) {
      if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) throw ArgError("a point needs two numbers");
      points.push_back({std::clamp(p[0].get<double>(), 0.0, 1.0), std::clamp(p[1].get<double>(), 0.0, 1.0)});
    }
    strokes.push_back(points);
  }
  return strokes;
}

// Matching against the installed list means that a stored font path comes from script_fonts, not
// from the page's text.
std::optional<std::string> installed_font(const std::string& label) {
  for (const ScriptFont& f : script_fonts())
    if (f.label == label) return f.path;
  return std::nullopt;
}

struct AlphaBox {
  int x0, y0, x1, y1;  // x1, y1 past the last
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The box of the pixels with any opacity in an 8-bit RGBA picture.
AlphaBox alpha_box(const vips::VImage& rgba) {
  size_t size = 0;
  // libvips hands over a buffer that the caller must release with g_free. The indexing below
  // relies on four bytes per pixel with opacity last.
  auto* data = static_cast<unsigned char*>(rgba.write_to_memory(&size));
  int w = rgba.width(), h = rgba.height();
  // Starts inside out, so a fully transparent picture leaves x1 below x0 and empty() holds.
  AlphaBox box{w, h, 0, 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (data[(size_t(y) * w + x) * 4 + 3]) {
        box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x + 1), box.y1 = std::max(box.y1, y + 1);
      }
  g_free(data);
  return box;
}

// Draws the strokes on a canvas larger than signature_png's default size. Strokes of fewer than
// two points are passed over, as they are when the record is built.
std::string ink_art(const Record& stored) {
  CairoCanvas canvas(INK_W, INK_H);
  canvas.set_colour(hex_rgb(stored.value("colour", DEFAULT_INK), {0, 0, 0}));
  cairo_t* cr = canvas.cr.get();
  cairo_set_line_width(cr, 14);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const Record& stroke : stored.value("strokes", Record::array())) {
    if (!stroke.is_array() || stroke.size() < 2) continue;
    for (size_t k = 0; k < stroke.size(); ++k) {
      double x = stroke[k].at(0).get<double>() * INK_W, y = stroke[k].at(1).get<double>() * INK_H;
      k == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
    // Radius 7 is half the pen width of 14, so these discs round off the flat ends. The new
    // sub-path keeps the arc from being joined to an earlier point.
    for (const Record* end : {&stroke.front(), &stroke.back()}) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, end->at(0).get<double>() * INK_W, end->at(1).get<double>() * INK_H, 7, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  }
  return canvas.png();
}

}  // namespace

bool is_slot(const std::string& slot) { return std::find(SLOTS.begin(), SLOTS.end(), slot) != SLOTS.end(); }

// The slot selects one of two fixed names and is never itself part of the path.
fs::path slot_file(const std::string& slot) {
  if (!is_slot(slot)) throw UserError("Unknown signature kind.");
  return config_dir() / (slot == "signature" ? "signature.json" : "initials.json");
}

std::optional<Record> load_signature(const std::string& slot) {
  if (!is_slot(slot)) return std::nullopt;
  fs::path file = slot_file(slot);
  std::optional<Record> object = read_object(file);
  // Image forms are recognised here for both slots, and need a non-empty "png" string.
  if (object && type_of(*object) == "image" && object->value("png", Record()).is_string() &&
      !(*object)["png"].get<std::string>().empty())
    return object;
  // Other forms in the signature slot are left to load_signature_file, which reads the file again;
  // the initials slot accepts ink and typed objects directly.
  if (slot == "signature") return load_signature_file(file);
  if (object && (type_of(*object) == "ink" || type_of(*object) == "typed")) return object;
  return std::nullopt;
}

void save_signature(const Record& stored, const std::string& slot) {
  save_signature_file(slot_file(slot), stored);
}

std::string signature_label(const Record& stored) {
  if (type_of(stored) == "typed") {
    const Record name = stored.value("name", Record());
    return "typed '" + (name.is_string() ? name.get<std::string>() : std::string()) + "'";
  }
  return "hand-drawn";
}

// Width and height have no effect on an image form, whose stored bytes are returned at their own
// size.
std::string signature_png(const Record& stored, int width, int height) {
  if (type_of(stored) == "image") return unbase64(stored.value("png", ""));
  return render_signature_png(stored, width, height);
}

SignatureArt signature_art(const Record& stored) {
  std::string png = type_of(stored) == "ink" ? ink_art(stored) : signature_png(stored, TYPED_W, TYPED_H);
  vips::VImage art = as_rgb(image_of_png(png), true);
  AlphaBox box = alpha_box(art);
  if (box.empty()) throw UserError("That signature is empty - draw or type it again.");
  // The margin is 6% of the drawn height but at least 4 pixels: 300 high gives 18, and 50 high
  // gives 4 rather than 3. It is cut off at the picture's edge, so an image form already cropped
  // to its ink gains none.
  int pad = std::max(4, int((box.y1 - box.y0) * 0.06));
  int x0 = std::max(0, box.x0 - pad), y0 = std::max(0, box.y0 - pad);
  int x1 = std::min(art.width(), box.x1 + pad), y1 = std::min(art.height(), box.y1 + pad);
  vips::VImage cropped = art.extract_area(x0, y0, x1 - x0, y1 - y0);
  // The aspect is that of the trimmed picture, margin included, so a box made from it does not
  // stretch the PNG.
  return {png_of(cropped), double(x1 - x0) / (y1 - y0)};
}

// The result holds just the fields its type needs, so anything else the page sent is dropped. The
// colour is checked before the branches, so a bad one is refused for an image too, though that
// form does not store it.
Record build_signature(const Record& sent) {
  std::string type = sent.is_object() ? type_of(sent) : "";
  if (type != "ink" && type != "typed" && type != "image") throw UserError("Unknown signature type.");
  std::string colour = checked_colour(sent);
  if (type == "ink") {
    Record strokes = ink_strokes(sent);
    if (strokes.empty()) throw UserError("Draw your signature first.");
    return {{"type", "ink"}, {"strokes", strokes}, {"colour", colour}};
  }
  if (type == "typed") {
    std::string name = sent.value("name", Record()).is_string() ? sent["name"].get<std::string>() : "";
    // A name of nothing but white space finds no first character and is refused; otherwise the
    // outer white space is trimmed.
    size_t b = name.find_first_not_of(" \t\r\n\f\v"), e = name.find_last_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) throw UserError("Type your name first.");
    std::string label = sent.value("font", Record()).is_string() ? sent["font"].get<std::string>() : "";
    // An unknown label does not fail: the font is stored as null.
    std::optional<std::string> font = label.empty() ? std::nullopt : installed_font(label);
    return {{"type", "typed"}, {"name", name.substr(b, e - b + 1)}, {"font", font ? Record(*font) : Record()},
            {"colour", colour}};
  }
  std::string path = sent.value("path", Record()).is_string() ? usable_path(sent["path"].get<std::string>()) : "";
  return {{"type", "image"}, {"png", clean_signature_image(path)}};
}

// Opacity jumps to 80 at the cut and rises as the pixel darkens. With a cut of 180, level 181
// gives 0, 180 gives 80, 120 gives 165 and 50 reaches the limit of 255.
int ink_alpha(int v, int cut) {
  if (v > cut) return 0;
  return std::min(255, (cut - v) * 255 / std::max(cut, 1) + 80);
}

// Paper is told from ink by brightness alone. Each pixel keeps its own colour and has its opacity
// replaced by ink_alpha, so the writing looks as photographed while the paper vanishes.
std::string clean_signature_image(const fs::path& path) {
  vips::VImage photo = as_rgb(open_picture_shrunk(path, SIG_IMAGE_MAX), true);
  size_t size = 0;
  auto* data = static_cast<unsigned char*>(photo.write_to_memory(&size));
  size_t pixels = size / 4;
  std::vector<unsigned char> grey(pixels);
  std::array<size_t, 256> histogram{};
  for (size_t k = 0; k < pixels; ++k) {
    const unsigned char* p = data + k * 4;
    // The usual luma weights, in 16-bit fixed point.
    grey[k] = (unsigned char)((p[0] * 19595u + p[1] * 38470u + p[2] * 7471u + 0x8000u) >> 16);
    ++histogram[grey[k]];
  }
  // The commonest grey level is taken as the paper. At 240 the cut is 180; for a dark background
  // of 100 it is held at 60.
  int background = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
  int cut = std::max(60, background - 60);
  for (size_t k = 0; k < pixels; ++k) data[k * 4 + 3] = (unsigned char)ink_alpha(grey[k], cut);
  // new_from_memory refers to the buffer without copying it, so copy_memory must come before
  // g_free releases it.
  vips::VImage cleaned = vips::VImage::new_from_memory(data, size, photo.width(), photo.height(), 4, VIPS_FORMAT_UCHAR)
                             .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                             .copy_memory();
  g_free(data);
  AlphaBox box = alpha_box(cleaned);
  if (box.empty()) throw UserError("No signature found in that picture - use dark ink on light paper.");
  return base64(png_of(cleaned.extract_area(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0)));
}

}  // namespace oz
