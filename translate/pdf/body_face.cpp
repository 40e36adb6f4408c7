/*
 * Decides whether the body needs a second face and which runs go to it. body_face gathers the
 * distinct characters of the translations and asks each built-in font program which of them it has
 * glyphs for. The resulting sets stay in BodyFace, where takes() looks up the characters of a run.
 * All sets are sorted and free of duplicates, which the set operations and binary searches rely
 * on.
 */
#include "translate/pdf/body_face.h"

#include <mupdf/ucdn.h>

#include <algorithm>

#include "document/fonts/page_fonts.h"
#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_handles.h"
#include "document/text/unicode_text.h"

namespace oz::translate {

namespace {

bool blank_or_joiner(char32_t c) { return c <= U' ' || c == U'\u00A0' || (c >= U'\u200B' && c <= U'\u200D'); }

std::string builtin_program(const unsigned char* data, int size) {
  return data && size > 0 ? std::string(reinterpret_cast<const char*>(data), size_t(size)) : std::string();
}

// The letters of `letters` a font program has a glyph for (in the same order).
std::u32string program_letters(const std::string& program, const std::u32string& letters) {
  std::u32string found;
  // An empty program or a font that does not load yields no letters, so to the caller that font
  // lacks them all.
  FontPtr font = program.empty() ? nullptr : load_font_bytes(program);
  if (!font) return found;
  for (char32_t c : letters)
    if (mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, font.get(), int(c)); }) > 0) found += c;
  return found;
}

bool sorted_has(const std::u32string& set, char32_t c) { return std::binary_search(set.begin(), set.end(), c); }

}  // namespace

bool BodyFace::takes(std::u32string_view run) const {
  bool needed = false;
  for (char32_t c : run) {
    // Blanks and joiners were removed from the sets as well, so looking them up would wrongly
    // refuse the run.
    if (blank_or_joiner(c)) continue;
    if (!sorted_has(has, c)) return false;
    needed = needed || sorted_has(lacks, c);
  }
  // With lacks {β} and has {α, β}, "αβ" is taken, "α" is not because the serif can write it, and
  // "αγ" is not because the face lacks γ.
  return needed;
}

std::optional<BodyFace> body_face(const Translations& translations) {
  std::u32string letters;
  for (const auto& [index, translation] : translations)
    if (index >= 0) letters += utf8_to_u32(translation);
  // Sorting comes first because unique removes only neighbouring duplicates.
  std::sort(letters.begin(), letters.end());
  letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
  letters.erase(std::remove_if(letters.begin(), letters.end(), blank_or_joiner), letters.end());

  auto [data, size] = mu_call([](fz_context* ctx) noexcept {
    int size = 0;
    const unsigned char* data = fz_lookup_builtin_font(ctx, "Charis SIL", 0, 0, &size);
    return std::pair{data, size};
  });
  std::u32string in_charis = program_letters(builtin_program(data, size), letters);
  std::u32string lacks;
  std::set_difference(letters.begin(), letters.end(), in_charis.begin(), in_charis.end(), std::back_inserter(lacks));
  if (lacks.empty()) return std::nullopt;

  auto [noto, noto_size] = mu_call([](fz_context* ctx) noexcept {
    int size = 0, subfont = 0;
    const unsigned char* data = fz_lookup_noto_font(ctx, UCDN_SCRIPT_LATIN, 0, &size, &subfont);
    return std::pair{data, size};
  });
  BodyFace face{builtin_program(noto, noto_size), std::move(lacks), {}};
  face.has = program_letters(face.program, letters);
  std::u32string taken;
  std::set_intersection(face.lacks.begin(), face.lacks.end(), face.has.begin(), face.has.end(), std::back_inserter(taken));
  // A face with none of the lacking letters would change nothing, so none is offered.
  if (taken.empty()) return std::nullopt;
  return face;
}

// The class must stay the one that Writer::text puts on its spans in body_html.cpp.
std::string body_face_css(const std::string& file) {
  return "@font-face { font-family: bodyface; src: url(" + file + "); }\nspan.bf { font-family: bodyface; }\n";
}

}  // namespace oz::translate
