/*
 * Lays out one line of text with Pango and draws it centred by its visible ink instead of by its
 * advance widths. The constructor builds a font map, a context and a layout, sets the face, and
 * rejects letters without a glyph before anything is drawn. Measuring and drawing share that
 * layout: ink_at changes its font size, and draw_centred calls ink_at first so that the size drawn
 * is the size measured. The cairo context is borrowed and has to outlive the object.
 */
#include "document/signatures/typed_name.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "base/errors.h"
#include "document/fonts/fc_handles.h"
#include "document/fonts/font_resolve.h"
#include "document/text/unicode_text.h"

namespace oz {

namespace {

struct GObjectDrop {
  void operator()(void* object) const { g_object_unref(object); }
};
struct DescriptionDrop {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct ConfigDrop {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct IterDrop {
  void operator()(PangoLayoutIter* i) const { pango_layout_iter_free(i); }
};
using Description = std::unique_ptr<PangoFontDescription, DescriptionDrop>;
using Pattern = std::unique_ptr<FcPattern, FcPatternDrop>;

// Describes the first face (index 0) of the file; the result is null when FreeType can't read it.
Pattern file_pattern(const std::string& file) {
  int count = 0;
  return Pattern(FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count));
}

// Whether the running fontconfig already lists this file, so the usual font map finds it.
bool listed(const std::string& file) {
  Pattern wanted(FcPatternCreate());
  FcPatternAddString(wanted.get(), FC_FILE, reinterpret_cast<const FcChar8*>(file.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* found = FcFontList(nullptr, wanted.get(), objects);
  FcObjectSetDestroy(objects);
  bool known = found && found->nfont > 0;
  if (found) FcFontSetDestroy(found);
  return known;
}

// The installed faces, and the chosen file among them when fontconfig doesn't list it.
PangoFontMap* font_map_with(const std::optional<std::string>& file) {
  // A new map rather than Pango's shared default, so a configuration set below affects this name
  // alone. The caller owns it.
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!map) throw std::runtime_error("Pango has no FreeType font map");
  if (file && !listed(*file)) {
    // A separate configuration with the installed fonts loaded, so the added file doesn't enter
    // the process-wide one. The map takes its own reference, and ours is dropped at the end of the
    // block.
    std::unique_ptr<FcConfig, ConfigDrop> config(FcInitLoadConfigAndFonts());
    if (config && FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(file->c_str())))
      pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config.get());
  }
  return map;
}

Description description_of(const std::optional<std::string>& file) {
  // A file that gives no pattern falls through to Times Italic instead of failing. FALSE leaves
  // the size out of the description, since ink_at sets it.
  if (file)
    if (Pattern pattern = file_pattern(*file))
      return Description(pango_fc_font_description_from_pattern(pattern.get(), FALSE));
  return Description(pango_font_description_from_string("Times Italic"));
}

}  // namespace

// Members are destroyed in reverse order, so the layout goes before the context and the context
// before the map.
struct TypedName::Parts {
  std::unique_ptr<PangoFontMap, GObjectDrop> map;
  std::unique_ptr<PangoContext, GObjectDrop> context;
  std::unique_ptr<PangoLayout, GObjectDrop> layout;
  Description face;
};

TypedName::TypedName(cairo_t* cr, const std::string& name, const std::optional<std::string>& font_file)
    : cr_(cr), parts_(std::make_unique<Parts>()) {
  parts_->map.reset(font_map_with(font_file));
  parts_->context.reset(pango_font_map_create_context(parts_->map.get()));
  // Unhinted and unrounded, so the measured ink is the drawn ink at every size.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(parts_->context.get(), options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(parts_->context.get(), FALSE);
  // Takes over the transformation and target of cr as they are now; a later change to them would
  // need another update.
  pango_cairo_update_context(cr_, parts_->context.get());
  parts_->layout.reset(pango_layout_new(parts_->context.get()));
  pango_layout_set_text(parts_->layout.get(), name.c_str(), -1);
  parts_->face = description_of(font_file);
  // The layout needs its face before its glyphs can be checked. Any size would do, as coverage
  // doesn't depend on it.
  ink_at(12);
  throw_if_undrawable();
}

TypedName::~TypedName() = default;

void TypedName::throw_if_undrawable() {
  std::u32string missing;
  std::unique_ptr<PangoLayoutIter, IterDrop> iter(pango_layout_get_iter(parts_->layout.get()));
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter.get());
    // Pango gives a null run at the end of a line, which has no glyphs to check.
    if (!run) continue;
    for (int k = 0; k < run->glyphs->num_glyphs; ++k) {
      PangoGlyph glyph = run->glyphs->glyphs[k].glyph;
      if (!(glyph & PANGO_GLYPH_UNKNOWN_FLAG)) continue;
      // For a letter without a glyph Pango stores its code point with the unknown flag set, so
      // clearing the flag gives the letter back for the message.
      char32_t letter = char32_t(glyph & ~PANGO_GLYPH_UNKNOWN_FLAG);
      // Spaces have nothing to draw, and a repeated letter is named once.
      if (!is_space(letter) && missing.find(letter) == std::u32string::npos) missing += letter;
    }
  } while (pango_layout_iter_next_run(iter.get()));
  if (!missing.empty()) throw UserError(kNoFontForLetters + u32_to_utf8(missing) + ".");
}

TypedName::Ink TypedName::ink_at(int size) {
  // Pango counts in 1/1024 units, so size 12 becomes 12288. An absolute size isn't scaled by the
  // screen resolution, so it is in the canvas's own units.
  pango_font_description_set_absolute_size(parts_->face.get(), double(size) * PANGO_SCALE);
  pango_layout_set_font_description(parts_->layout.get(), parts_->face.get());
  PangoRectangle ink{};
  pango_layout_get_extents(parts_->layout.get(), &ink, nullptr);
  auto px = [](int units) { return double(units) / PANGO_SCALE; };
  return {px(ink.x), px(ink.y), px(ink.width), px(ink.height)};
}

void TypedName::draw_centred(int size, int width, int height) {
  Ink ink = ink_at(size);
  // The ink may start away from the layout's origin, so its offset is taken off. With width 600,
  // ink.w 200 and ink.x 5 the origin goes to 195, and the ink spans 200 to 400.
  cairo_move_to(cr_, (width - ink.w) / 2 - ink.x, (height - ink.h) / 2 - ink.y);
  pango_cairo_show_layout(cr_, parts_->layout.get());
}

}  // namespace oz
