/*
 * Picks a font that has glyphs for a given text and returns it with a resource name, a description
 * and, except for plain built-in codes, its program bytes. resolve_font goes from the page's font
 * to an installed one to a built-in one, and an empty optional from one stage means the next is
 * tried. The built-in stage has its own chain of wider fonts and ends in a UserError when none
 * fits. White space is left out of these checks.
 */
#include "document/fonts/font_resolve.h"

#include "document/fonts/font_names.h"
#include "document/fonts/letters_face.h"
#include "document/fonts/page_fonts.h"
#include "document/text/page_text.h"
#include "document/text/unicode_text.h"
#include "base/errors.h"
#include "base/text.h"

namespace oz {

const char* const kNoFontForLetters = "No font on this PC can write some of these letters: ";

namespace {

// White space needs no visible glyph, so a font is not turned down for lacking a space; own_font
// leaves spaces to the caller, who can ask FontCodes::has_space.
std::u32string needed_chars(const std::string& text) {
  std::u32string out;
  for (char32_t c : utf8_to_u32(text))
    if (!is_space(c)) out.push_back(c);
  return out;
}

bool lower_has(const std::string& s, const char* part) { return lower_utf8(s).find(part) != std::string::npos; }

// The bytes are copied, so the string stays valid after the buffer or its font is dropped.
std::string buffer_bytes(fz_buffer* buffer) {
  unsigned char* data = nullptr;
  size_t len = fz_buffer_storage(mu_ctx(), buffer, &data);
  return std::string(reinterpret_cast<const char*>(data), len);
}

// MuPDF returns a negative value for a character outside the code page: "é" passes, "ł" does not.
bool windows_1252(const std::u32string& chars) {
  for (char32_t c : chars)
    if (fz_windows_1252_from_unicode(int(c)) < 0) return false;
  return true;
}

// The page fonts to try, in order: the span's own font object first, then every font of
// the same family (a 31-character span name may be MuPDF's cut of a longer one).
std::vector<PageFont> candidates(pdf_page* page, const std::string& family, fz_font* span_font_object) {
  std::vector<PageFont> fonts = page_fonts(page), out;
  if (span_font_object) {
    for (const PageFont& font : fonts) {
      fz_font* loaded = nullptr;
      try {
        // MuPDF keeps loaded fonts in its store, so loading the same dictionary again can give the
        // very object the span holds. The pointer is only compared after the drop, not followed. A
        // font that fails to load is passed over.
        mu_try([&](fz_context* ctx) noexcept {
          pdf_obj* resources = pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources));
          pdf_font_desc* desc = pdf_load_font(ctx, page->doc, resources, font.obj);
          loaded = desc->font;
          pdf_drop_font(ctx, desc);
        });
      } catch (const MuError&) {
        continue;
      }
      if (loaded == span_font_object) {
        out.push_back(font);
        break;
      }
    }
  }
  for (const PageFont& font : fonts) {
    std::string base = font_family(font.base_font);
    // A prefix test, limited to names of exactly 31 bytes so that a short family such as "Arial"
    // does not take in "Arial Narrow".
    bool cut = family.size() == 31 && base.rfind(family, 0) == 0;
    if (same_font(base, family) || cut) out.push_back(font);
  }
  return out;
}

// Looks at the first four bytes of the program, 00 01 00 00 or "true". The explicit length 4 is
// needed because the literal starts with a zero byte and would otherwise end there.
bool truetype_program(pdf_obj* font) {
  std::optional<std::string> program = font_program(font);
  return program && program->size() > 4 &&
         (program->compare(0, 4, std::string("\0\1\0\0", 4)) == 0 || program->compare(0, 4, "true") == 0);
}

// The page's font answers when its own encoding writes every letter (codes it has, or
// codes its program's glyphs can be given): new text then goes through that same object.
std::optional<ResolvedFont> own_font(pdf_page* page, const std::string& family, const std::u32string& chars,
                                     fz_font* span_font_object) {
  for (const PageFont& font : candidates(page, family, span_font_object)) {
    std::optional<std::string> program = font_program(font.obj);
    if (!program) return std::nullopt;
    FontPtr loaded = load_font_bytes(*program);
    if (!loaded) return std::nullopt;
    ResolvedFont own{"OZ" + std::to_string(font.xref), std::move(program),
                     "original font (" + font_family(font.base_font) + ", embedded)"};
    // Codes are read only for a font with an object number, since page_font must name an object to
    // write through. Without usable codes, a TrueType program can still be returned with page_font
    // 0 and no codes, so it counts as a font to embed from its bytes.
    std::optional<FontCodes> codes = font.xref ? FontCodes::read(font.obj) : std::nullopt;
    if (!codes || !codes->can_write(chars)) {
      // A TrueType program may still be embedded again as what it is (CIDFontType2).
      if (truetype_program(font.obj) && has_glyphs(loaded.get(), chars)) return own;
      return std::nullopt;
    }
    own.page_font = font.xref;
    // Shared, so copies of the result see the same codes, including those FontCodes::extended adds
    // later.
    own.codes = std::make_shared<FontCodes>(std::move(*codes));
    return own;
  }
  return std::nullopt;
}

// A match by name says nothing about coverage, so the loaded file must also have the letters. A
// missing file, a failed load or a standard exception gives none, and resolve_font goes on to the
// built-in fonts.
std::optional<ResolvedFont> installed_font(const FontIndex& installed, const std::string& span_font, int flags,
                                           const std::u32string& chars) {
  try {
    std::optional<std::filesystem::path> path = installed.path_for(span_font, flags);
    if (!path) return std::nullopt;
    BufferPtr data(mu_call([&](fz_context* ctx) noexcept { return fz_read_file(ctx, path->c_str()); }));
    std::string bytes = buffer_bytes(data.get());
    FontPtr loaded = load_font_bytes(bytes);
    if (!loaded || !has_glyphs(loaded.get(), chars)) return std::nullopt;
    return ResolvedFont{"OZSYS" + std::to_string(path_number(path->string())), std::move(bytes),
                        path->stem().string() + " (installed on this PC)"};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Null for a name outside the built-in table; callers then use "helv".
FontPtr base14(const std::string& code) {
  const char* name = builtin_base14(code);
  if (!name) return nullptr;
  return FontPtr(mu_call([&](fz_context* ctx) noexcept { return fz_new_base14_font(ctx, name); }));
}

// The description names the face that really writes the letters: "built-in <code> (...)"
// becomes "built-in <face> (...)"; a chosen face's name gets the other face added.
std::string face_named(const std::string& description, const std::string& code, const std::string& face) {
  // With code "helv" and face "Noto Sans", "built-in helv (original 'X' not available)" becomes
  // "built-in Noto Sans (original 'X' not available)", while "Helvetica" becomes "Helvetica (Noto
  // Sans for these letters)".
  std::string head = "built-in " + code;
  if (description.rfind(head, 0) == 0) return "built-in " + face + description.substr(head.size());
  if (description.empty()) return face;
  return description + " (" + face + " for these letters)";
}

// The family fontconfig is asked for, after the built-in face's kind.
const char* family_of_code(const std::string& code) {
  // Lower case lets resource names such as "TiRo" work like "tiro"; a code that starts with
  // neither "ti" nor "co" counts as sans.
  std::string c = ascii_lower(code);
  if (c.rfind("ti", 0) == 0) return "serif";
  if (c.rfind("co", 0) == 0) return "monospace";
  return "sans-serif";
}

// An installed face holding every letter, embedded whole (callers cut it to the letters).
std::optional<ResolvedFont> installed_for_letters(const std::string& code, const std::string& description,
                                                  const std::u32string& chars) {
  std::optional<std::filesystem::path> file = installed_face_with(chars, family_of_code(code));
  if (!file) return std::nullopt;
  try {
    BufferPtr data(mu_call([&](fz_context* ctx) noexcept { return fz_read_file(ctx, file->c_str()); }));
    std::string bytes = buffer_bytes(data.get());
    FontPtr loaded = load_font_bytes(bytes);
    // Checked again on the face as MuPDF loads it, because that is the one that will write the
    // letters.
    if (!loaded || !has_glyphs(loaded.get(), chars)) return std::nullopt;
    return ResolvedFont{"OZSYS" + std::to_string(path_number(file->string())), std::move(bytes),
                        face_named(description, code, file->stem().string())};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

unsigned path_number(const std::string& path) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  // Going through unsigned char keeps bytes above 127 from being sign-extended, so the number does
  // not depend on the platform's char. The product wraps at 64 bits, and the remainder below keeps
  // at most eight digits.
  for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
  return unsigned(hash % 100000000ull);
}

// Tries the cheapest form first: the bare code, the same face as bytes, one MuPDF fallback font,
// then an installed face. Each must hold the whole text by itself, because the result names a
// single font.
ResolvedFont builtin_for_text(const std::string& code, const std::string& description, const std::string& text) {
  std::u32string chars = needed_chars(text);
  FontPtr face = base14(code);
  // An unknown code is measured with Helvetica but returned unchanged; font_object falls back to
  // the same face, so both agree.
  if (!face) face = base14("helv");
  // Both tests count: a bare code is limited to the Windows-1252 letters, and the face must also
  // have their glyphs. "Café" can stay "helv", while "Łódź" needs the "OZUhelv" form or a later
  // step.
  if (windows_1252(chars) && has_glyphs(face.get(), chars)) return {code, std::nullopt, description};
  // The same face written whole as a Unicode font keeps its Polish, Greek and Cyrillic letters.
  if (has_glyphs(face.get(), chars))
    return {"OZU" + code, buffer_bytes(face->buffer), description};
  // Else one of MuPDF's fallback fonts (Noto, CJK) when a single one has every letter.
  for (char32_t c : chars) {
    // Only the first letter the face lacks chooses the fallback, and the loop ends there whether
    // or not that font fits. The fallback is borrowed from MuPDF's context, so it is not dropped
    // here; its bytes are copied out.
    if (has_glyphs(face.get(), std::u32string(1, c))) continue;
    fz_font* fallback = nullptr;
    int gid = mu_call([&](fz_context* ctx) noexcept {
      return fz_encode_character_with_fallback(ctx, face.get(), int(c), 0, 0, &fallback);
    });
    if (gid > 0 && fallback && fallback->buffer && has_glyphs(fallback, chars)) {
      std::string name = fz_font_name(mu_ctx(), fallback);
      return {"OZUNI" + std::to_string(path_number(name)), buffer_bytes(fallback->buffer),
              face_named(description, code, name)};
    }
    break;
  }
  if (auto local = installed_for_letters(code, description, chars)) return *local;
  // Lists the letters the built-in face lacks, each once and in text order: "жжщ" is reported as
  // "жщ".
  std::string missing;
  for (char32_t c : chars)
    if (!has_glyphs(face.get(), std::u32string(1, c)) && missing.find(u32_to_utf8(std::u32string(1, c))) == std::string::npos)
      missing += u32_to_utf8(std::u32string(1, c));
  throw UserError(kNoFontForLetters + missing + ".");
}

ResolvedFont builtin_font(const std::string& span_font, int flags, const std::string& text) {
  std::string family = font_family(span_font);
  bool serif = flags & kSerif, mono = flags & kMono;
  bool bold = flags & kBold, italic = flags & kItalic;
  // The name decides on serif only when the flags give neither serif nor mono. The name tests can
  // add a style but not remove one, and mono wins over serif. With no flags, "ABCDEF+Georgia-Bold"
  // becomes serif and bold, so "tibo".
  if (!serif && !mono && serif_name(family)) serif = true;
  if (lower_has(family, "courier") || lower_has(family, "mono") || lower_has(family, "consol")) mono = true;
  if (lower_has(span_font, "bold") || lower_has(span_font, "black")) bold = true;
  if (lower_has(span_font, "italic") || lower_has(span_font, "oblique")) italic = true;
  FontKind kind = mono ? FontKind::mono : serif ? FontKind::serif : FontKind::sans;
  std::string code = builtin_code(kind, bold, italic);
  return builtin_for_text(code, "built-in " + code + " (original '" + family + "' not available)", text);
}

ResolvedFont resolve_font(pdf_page* page, const std::string& span_font, int flags, const std::string& text,
                          const FontIndex& installed, fz_font* span_font_object) {
  std::u32string chars = needed_chars(text);
  std::string family = font_family(span_font);
  // Must come before the installed and built-in steps, which choose the style from these flags;
  // builtin_font expects them already corrected.
  flags = true_flags(page, span_font, flags);
  if (auto own = own_font(page, family, chars, span_font_object)) return *own;
  if (auto local = installed_font(installed, span_font, flags, chars)) return *local;
  return builtin_font(span_font, flags, text);
}

// Bytes that do not load are an error, since another face would measure differently from the one
// embedded. Without bytes, a name that is not a built-in code gives Helvetica.
FontPtr font_object(const std::string& code_or_resource, const std::optional<std::string>& bytes) {
  if (bytes) {
    FontPtr font = load_font_bytes(*bytes);
    if (!font) throw MuError(FZ_ERROR_GENERIC, "cannot load font " + code_or_resource);
    return font;
  }
  FontPtr font = base14(code_or_resource);
  return font ? std::move(font) : base14("helv");
}

}  // namespace oz
