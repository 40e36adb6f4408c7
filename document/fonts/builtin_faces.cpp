/*
 * Finds a built-in face by code or resource name, loads it through MuPDF, and converts and
 * measures text for it. Text goes through winansi first, since line_width takes single bytes and
 * turns each back into Unicode to find its glyph. An unknown name gets the first table entry, and
 * is_builtin_face tells that case apart.
 */
#include "document/fonts/builtin_faces.h"

#include <strings.h>

namespace oz {

namespace {

const BuiltinFace* find_builtin_face(std::string_view name) {
  std::string key(name);
  for (const BuiltinFace& face : kChoosableFonts)
    if (strcasecmp(key.c_str(), face.code) == 0 || strcasecmp(key.c_str(), face.resource) == 0) return &face;
  return nullptr;
}

// The Unicode letter of a WinAnsi byte (the inverse of MuPDF's table, for measuring).
int winansi_unicode(unsigned char byte) {
  if (byte < 128) return byte;
  // The highest Unicode value in Windows-1252 is the trademark sign, U+2122, so this bound covers
  // the whole set.
  for (int u = 128; u < 0x2200; ++u)
    if (fz_windows_1252_from_unicode(u) == byte) return u;
  return '?';
}

}  // namespace

const BuiltinFace& builtin_face(std::string_view name) {
  const BuiltinFace* face = find_builtin_face(name);
  return face ? *face : kChoosableFonts[0];
}

bool is_builtin_face(std::string_view name) { return find_builtin_face(name) != nullptr; }

FontPtr load_builtin_font(const BuiltinFace& face) {
  return FontPtr(mu_call([&](fz_context* ctx) noexcept { return fz_new_base14_font(ctx, builtin_base14(face.code)); }));
}

std::string winansi(std::string_view utf8) {
  std::string text(utf8), out;
  const char* at = text.c_str();
  while (*at) {
    int rune = 0;
    at += fz_chartorune(&rune, at);
    if (rune == '\n') {
      out += '\n';
      continue;
    }
    int byte = rune < 128 ? rune : fz_windows_1252_from_unicode(rune);
    // Control characters other than the newline, tabs included, also become '?'.
    out += byte > 0 && byte < 256 && byte >= 32 ? char(byte) : '?';
  }
  return out;
}

double line_width(fz_font* font, std::string_view line, double size) {
  double total = 0;
  for (unsigned char byte : line) {
    int unicode = winansi_unicode(byte);
    total += mu_call([&](fz_context* ctx) noexcept {
      return fz_advance_glyph(ctx, font, fz_encode_character(ctx, font, unicode), 0);
    });
  }
  // Advances are fractions of the em: 0.5 and 0.25 at size 12 give 9.
  return total * size;
}

}  // namespace oz
