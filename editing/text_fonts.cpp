/*
 * Chooses the face for edited text and describes that choice to the dialog. font_for makes the
 * choice, font_report describes the page's font with a preview where one can be built, and
 * stand_in explains why another face was needed. The last two read the wording of the resolver's
 * descriptions, such as "original font", "installed" and "built-in ", so a change to those words
 * changes the results here.
 */
#include "editing/text_fonts.h"

#include <algorithm>
#include <set>

#include "document/fonts/font_names.h"
#include "document/fonts/page_fonts.h"
#include "document/text/page_text.h"
#include "document/text/unicode_text.h"
#include "editing/web_font.h"
#include "base/errors.h"
#include "base/text.h"

namespace oz {

// Indexed by a paragraph's alignment number, so the order must match the alignment constants.
const char* const kAlignNames[4] = {"left", "centred", "right", "justified"};

namespace {

// Larger fonts are not worth sending to the page for a preview.
constexpr size_t kFontPreviewMax = 4194304;
constexpr size_t kMostMissingLetters = 8;

// Built-in codes with the names shown to the user. A code without an entry keeps the name taken
// from the description.
const std::pair<const char*, const char*> kStandIns[] = {
    {"helv", "Helvetica"},        {"hebo", "Helvetica Bold"},        {"heit", "Helvetica Italic"},
    {"hebi", "Helvetica Bold Italic"}, {"tiro", "Times"},            {"tibo", "Times Bold"},
    {"tiit", "Times Italic"},     {"tibi", "Times Bold Italic"},     {"cour", "Courier"},
    {"cobo", "Courier Bold"},     {"coit", "Courier Italic"},        {"cobi", "Courier Bold Italic"}};

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Fixed pitch is tested before serif, since a Courier face may carry the serif flag as well and
// would otherwise be shown in Times.
const char* css_font(const std::string& name, int flags) {
  std::string lower = lower_utf8(name);
  if ((flags & kMono) || has(lower, "courier") || has(lower, "mono") || has(lower, "consol"))
    return "'Courier New', Courier, monospace";
  if ((flags & kSerif) || serif_name(name)) return "'Times New Roman', Times, serif";
  return "Arial, Helvetica, sans-serif";
}

// A built-in face standing in for a font the PDF standard already names (Helvetica, ...).
bool standard_family(const std::string& family) {
  // Hyphens are dropped and case is folded, so "Times-Roman" becomes "timesroman" and matches by
  // its start.
  std::string plain;
  for (char c : lower_utf8(family))
    if (c != '-') plain.push_back(c);
  return plain.starts_with("helvetica") || plain.starts_with("times") || plain.starts_with("courier");
}

std::string font_kind(const std::string& desc, const std::string& family) {
  if (desc.starts_with("original font")) return "embedded";
  if (has(desc, "installed")) return "installed";
  return standard_family(family) ? "standard" : "builtin";
}

// The engine's choice; letters no font here has fall back to the page's own font as found.
ResolvedFont resolved(pdf_page* page, const FontSource& source, const std::string& text) {
  // For reporting only: the second attempt passes empty text, so no letter can rule the page's
  // font out. font_for doesn't do this, and there the refusal reaches the user before an edit.
  try {
    return resolve_font(page, source.name, source.flags, text, shared_font_index(), source.object);
  } catch (const UserError&) {
    return resolve_font(page, source.name, source.flags, "", shared_font_index(), source.object);
  }
}

}  // namespace

ResolvedFont font_for(pdf_page* page, const FontSource& source, const std::optional<std::string>& choice,
                      const std::string& text) {
  if (!choice || *choice == "original")
    return resolve_font(page, source.name, source.flags, text, shared_font_index(), source.object);
  // A named face needs no font bytes: the built-in code identifies it, and its name doubles as the
  // description.
  for (const NamedFont& f : kChoosableFonts)
    if (*choice == f.name) return {f.code, std::nullopt, f.name};
  throw UserError("Unknown font.");
}

Record font_report(pdf_page* page, const FontSource& source, const std::string& text) {
  ResolvedFont font = resolved(page, source, text);
  int flags = true_flags(page, source.name, source.flags);
  std::string family = font_family(source.name), lower = lower_utf8(source.name);
  Record report{{"family", family.empty() ? "unknown" : family},
                {"desc", font.description},
                {"kind", font_kind(font.description, family)},
                {"fallback", css_font(source.name, flags)},
                {"bold", (flags & kBold) != 0 || has(lower, "bold")},
                {"italic", (flags & kItalic) != 0 || has(lower, "italic")}};
  // The url is left out when there are no bytes, when they reach the limit or when no preview can
  // be built. The dialog then has the CSS fallback. A file starting with "OTTO" holds CFF outlines
  // and is labelled otf.
  if (font.bytes && font.bytes->size() < kFontPreviewMax)
    if (std::optional<std::string> preview = web_font(*font.bytes))
      report["url"] = data_url(*preview, preview->rfind("OTTO", 0) == 0 ? "font/otf" : "font/ttf");
  return report;
}

Record stand_in(pdf_page* page, const FontSource& source, const ResolvedFont& chosen, const std::string& text) {
  if (chosen.description.starts_with("original font")) return nullptr;
  ResolvedFont own = resolve_font(page, source.name, source.flags, "", shared_font_index(), source.object);
  if (!own.description.starts_with("original font") || !own.bytes) return nullptr;
  // Cuts the remark in brackets: "Some Sans (installed)" gives "Some Sans". Without a bracket the
  // whole description stays.
  std::string name = chosen.description.substr(0, chosen.description.find(" ("));
  if (chosen.description.starts_with("built-in ")) {
    // The prefix "built-in " is 9 characters long. In "built-in helv (x)" the next space is at 13,
    // so 4 characters are taken, "helv", which the table turns into "Helvetica".
    std::string code = chosen.description.substr(9, chosen.description.find(' ', 9) - 9);
    for (const auto& [c, shown] : kStandIns)
      if (code == c) name = shown;
  }
  // The set lists each missing letter once, in code point order. Spaces don't count, and a face
  // that fails to load counts as lacking every other letter.
  std::set<char32_t> missing;
  FontPtr face = load_font_bytes(*own.bytes);
  for (char32_t c : utf8_to_u32(text))
    if (!is_space(c) && (!face || !has_glyphs(face.get(), std::u32string(1, c)))) missing.insert(c);
  std::u32string letters;
  for (char32_t c : missing) {
    // Eight letters with seven spaces between them make 15 characters, so the list stops there.
    if (letters.size() >= 2 * kMostMissingLetters - 1) break;
    if (!letters.empty()) letters += U' ';
    letters += c;
  }
  return Record{{"kind", has(chosen.description, "installed") ? "installed" : "builtin"},
                {"name", name},
                {"missing", u32_to_utf8(letters)}};
}

}  // namespace oz
