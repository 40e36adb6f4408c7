/*
 * Asks fontconfig for the installed fonts ordered by closeness to a family and a set of letters,
 * and returns the file of the first that passes two tests. The order alone promises nothing about
 * coverage, so has_all checks each candidate's letters and outline_file then checks its file.
 */
#include "document/fonts/letters_face.h"

#include <fontconfig/fontconfig.h>

#include <memory>

#include "document/fonts/fc_handles.h"

namespace oz {

namespace {

bool has_all(FcPattern* font, const std::u32string& letters) {
  FcCharSet* set = nullptr;
  // The charset is borrowed from the pattern, so it isn't destroyed here.
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &set) != FcResultMatch) return false;
  for (char32_t c : letters)
    if (!FcCharSetHasChar(set, FcChar32(c))) return false;
  return true;
}

// A whole font file MuPDF embeds as it is (no collections, no bitmap faces).
std::optional<std::filesystem::path> outline_file(FcPattern* font) {
  FcChar8* file = nullptr;
  int index = 0;
  FcBool outline = FcFalse;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  // A property the pattern lacks doesn't reject the font; only an index other than 0, or an
  // outline value of false, does.
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) return std::nullopt;
  if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) return std::nullopt;
  std::filesystem::path path(reinterpret_cast<const char*>(file));
  std::string ext = path.extension().string();
  if (ext != ".ttf" && ext != ".otf" && ext != ".TTF" && ext != ".OTF") return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> installed_face_with(const std::u32string& letters, const std::string& family) {
  // Without letters has_all would accept any font that has a charset.
  if (letters.empty() || !FcInit()) return std::nullopt;
  std::unique_ptr<FcPattern, FcPatternDrop> wanted(FcPatternCreate());
  std::unique_ptr<FcCharSet, FcCharSetDrop> chars(FcCharSetCreate());
  if (!wanted || !chars) return std::nullopt;
  for (char32_t c : letters) FcCharSetAddChar(chars.get(), FcChar32(c));
  FcPatternAddString(wanted.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddCharSet(wanted.get(), FC_CHARSET, chars.get());
  // Both substitutions must come after the family and charset are added and before the sort, which
  // expects a completed pattern.
  FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  // FcFalse turns trimming off. With it, a font adding no new characters is dropped: if one font
  // has A and the next has B, a third with both would vanish, though it is the one wanted.
  std::unique_ptr<FcFontSet, FcFontSetDrop> sorted(FcFontSort(nullptr, wanted.get(), FcFalse, nullptr, &result));
  if (!sorted) return std::nullopt;
  for (int i = 0; i < sorted->nfont; ++i)
    if (has_all(sorted->fonts[i], letters))
      if (auto file = outline_file(sorted->fonts[i])) return file;
  return std::nullopt;
}

}  // namespace oz
