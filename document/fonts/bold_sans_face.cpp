/*
 * Asks fontconfig for installed fonts ordered by how well they fit a bold sans-serif request, then
 * walks that list and keeps the face covering the most of the asked letters. A candidate must pass
 * the weight and outline test, hold at least one letter and come from an accepted file type. The
 * patterns belong to the sorted set, so the result copies out path, index and letters before the
 * set is dropped.
 */
#include "document/fonts/bold_sans_face.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <memory>
#include <string_view>

#include "document/fonts/fc_handles.h"

namespace oz {

namespace {

// fontconfig knows Chinese by region, not by script.
std::string fontconfig_lang(const std::string& lang) {
  if (lang == "zh-Hans" || lang == "zh") return "zh-cn";
  if (lang == "zh-Hant") return "zh-tw";
  return lang;
}

std::u32string letters_in(FcPattern* font, const std::u32string& letters) {
  FcCharSet* set = nullptr;
  std::u32string has;
  // The set stays owned by the pattern, so it is not destroyed here.
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &set) != FcResultMatch) return has;
  for (char32_t c : letters)
    if (FcCharSetHasChar(set, FcChar32(c))) has += c;
  return has;
}

// A missing weight counts as not bold, but a missing outline flag counts as an outline.
bool bold_outline(FcPattern* font) {
  int weight = 0;
  FcBool outline = FcFalse;
  if (FcPatternGetInteger(font, FC_WEIGHT, 0, &weight) != FcResultMatch || weight < FC_WEIGHT_BOLD) return false;
  return FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || outline;
}

bool noto_sans(FcPattern* font) {
  FcChar8* family = nullptr;
  if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) return false;
  std::string_view name(reinterpret_cast<const char*>(family));
  // Nine characters are compared: "Noto Sans CJK SC" passes, "Noto Serif" fails, and "Noto Sans
  // Mono" is dropped by the second test.
  return name.substr(0, 9) == "Noto Sans" && name.find("Mono") == std::string_view::npos;
}

std::optional<InstalledFace> face_of(FcPattern* font, std::u32string letters) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  std::filesystem::path path(reinterpret_cast<const char*>(file));
  std::string ext = path.extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") return std::nullopt;
  return InstalledFace{path, index, std::move(letters)};
}

}  // namespace

std::optional<InstalledFace> installed_bold_sans(const std::u32string& letters, const std::string& lang) {
  if (letters.empty() || !FcInit()) return std::nullopt;
  std::unique_ptr<FcPattern, FcPatternDrop> wanted(FcPatternCreate());
  std::unique_ptr<FcCharSet, FcCharSetDrop> chars(FcCharSetCreate());
  if (!wanted || !chars) return std::nullopt;
  for (char32_t c : letters) FcCharSetAddChar(chars.get(), FcChar32(c));
  FcPatternAddString(wanted.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(wanted.get(), FC_WEIGHT, FC_WEIGHT_BOLD);
  FcPatternAddCharSet(wanted.get(), FC_CHARSET, chars.get());
  std::string fc_lang = fontconfig_lang(lang);
  if (!fc_lang.empty()) FcPatternAddString(wanted.get(), FC_LANG, reinterpret_cast<const FcChar8*>(fc_lang.c_str()));
  // Both substitutions must come before the sort: they apply the configuration's rules and fill in
  // properties the request left out.
  FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FcFontSetDrop> sorted(FcFontSort(nullptr, wanted.get(), FcFalse, nullptr, &result));
  if (!sorted) return std::nullopt;
  std::optional<InstalledFace> best;
  bool best_noto = false;
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* font = sorted->fonts[i];
    if (!bold_outline(font)) continue;
    std::u32string has = letters_in(font, letters);
    if (has.empty()) continue;
    size_t best_count = best ? best->letters.size() : 0;
    bool noto = noto_sans(font);
    // With a non-Noto best of 2 letters, a later face with 3 wins, a Noto face with 2 wins, and
    // another non-Noto face with 2 loses.
    if (has.size() < best_count || (has.size() == best_count && (best_noto || !noto))) continue;
    // A refused file type leaves the earlier best in place.
    if (auto face = face_of(font, std::move(has))) {
      best = std::move(face);
      best_noto = noto;
    }
  }
  return best;
}

}  // namespace oz
