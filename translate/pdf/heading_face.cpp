/*
 * Finds the letters of a translation's headings that Helvetica Bold has no glyph for, and cuts an
 * installed bold sans face to the headings' letters so it can write them. heading_face gathers the
 * letters, tests them and fills a HeadingFace; its takes then decides, run by run, which text goes
 * to that face, and heading_face_css binds the face to the spans so marked. The letter strings
 * must stay sorted, as the lookups are binary searches.
 */
#include "translate/pdf/heading_face.h"

#include <algorithm>

#include "document/fonts/bold_sans_face.h"
#include "document/fonts/font_subset.h"
#include "document/fonts/page_fonts.h"
#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_handles.h"
#include "document/text/unicode_text.h"
#include "translate/pdf/blocks.h"

namespace oz::translate {

namespace {

std::u32string heading_letters(const Translations& translations) {
  std::u32string letters;
  for (const auto& [index, translation] : translations) {
    if (index < 0) continue;
    for (const Block& b : blocks(translation))
      if (b.kind == Block::heading) letters += utf8_to_u32(b.text);
  }
  // Sorting comes first because unique drops only neighbouring duplicates. The order is also
  // relied on later: letters_in keeps it.
  std::sort(letters.begin(), letters.end());
  letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
  return letters;
}

// The letters the style sheet's own heading face (Helvetica Bold, built in) has no glyph for.
std::u32string not_in_helvetica_bold(const std::u32string& letters) {
  FontPtr font(mu_call([](fz_context* ctx) noexcept { return fz_new_base14_font(ctx, "Helvetica-Bold"); }));
  std::u32string missing;
  for (char32_t c : letters) {
    if (c <= U' ') continue;
    int gid = mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, font.get(), int(c)); });
    if (gid <= 0) missing += c;
  }
  return missing;
}

}  // namespace

// The letters a font program has a glyph for.
static std::u32string letters_in(const std::string& program, const std::u32string& letters) {
  FontPtr font = load_font_bytes(program);
  std::u32string found;
  if (!font) return found;
  for (char32_t c : letters)
    if (mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, font.get(), int(c)); }) > 0) found += c;
  return found;
}

bool HeadingFace::writes(char32_t c) const { return std::binary_search(letters.begin(), letters.end(), c); }

bool HeadingFace::takes(std::u32string_view run) const {
  bool needed = false;
  for (char32_t c : run) {
    // Blanks and zero-width marks neither call for the face nor rule it out, so a run made only of
    // them returns false.
    if (c <= U' ' || c == U'\u00A0' || (c >= U'\u200B' && c <= U'\u200D')) continue;
    // One letter the face lacks turns down the whole run, even when others in it need the face.
    if (!std::binary_search(has.begin(), has.end(), c)) return false;
    needed = needed || writes(c);
  }
  return needed;
}

std::optional<HeadingFace> heading_face(const Translations& translations, const std::string& lang) {
  std::u32string letters = heading_letters(translations);
  std::u32string missing = not_in_helvetica_bold(letters);
  if (missing.empty()) return std::nullopt;
  std::optional<InstalledFace> installed = installed_bold_sans(missing, lang);
  // The cut takes all heading letters, not just the missing ones, since takes accepts a run only
  // when the face has each of its letters.
  if (!installed) return std::nullopt;
  // The spaces and marks between the letters come from the same face.
  std::optional<std::string> program = cut_font_file(installed->file, installed->index, letters + U"\u0020\u00A0\u200B\u200C\u200D");
  if (!program) return std::nullopt;
  HeadingFace face{std::move(*program), std::move(installed->letters), {}};
  // writes searches these by halves, so they are sorted here; has needs no sort, as it is filtered
  // from letters already in order.
  std::sort(face.letters.begin(), face.letters.end());
  face.has = letters_in(face.program, letters);
  return face;
}

std::string heading_face_css(const std::string& file) {
  return "@font-face { font-family: headingface; font-weight: bold; src: url(" + file + "); }\n"
         "span.hf { font-family: headingface; }\n";
}

}  // namespace oz::translate
