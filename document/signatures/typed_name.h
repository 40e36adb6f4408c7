// A typed name drawn in its face, with the letters that face lacks taken from installed
// faces that have them (fontconfig's fallback), shaped and ordered by Pango (HarfBuzz, bidi).
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>

namespace oz {

class TypedName {
 public:
  // `font_file` null: a Times Italic face. Throws UserError naming the letters no
  // installed face can draw.
  TypedName(cairo_t* cr, const std::string& name, const std::optional<std::string>& font_file);
  ~TypedName();
  TypedName(const TypedName&) = delete;
  TypedName& operator=(const TypedName&) = delete;

  struct Ink {
    double x, y, w, h;  // from the point the name is drawn at
  };
  Ink ink_at(int size);
  // Draws it at `size` with its ink centred on the width x height picture.
  void draw_centred(int size, int width, int height);

 private:
  void throw_if_undrawable();
  cairo_t* cr_;
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace oz
