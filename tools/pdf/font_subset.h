// Cutting a font program down to the letters a stamp draws, so a watermark in Chinese
// doesn't carry a whole 20 MB font into every file.
#pragma once

#include <optional>
#include <string>

namespace oz {

// The font with only the glyphs of these letters; glyph numbers stay as they were, so text
// encoded with the whole font reads the same. None when the subsetter refuses.
std::optional<std::string> font_subset(const std::string& font, const std::u32string& letters);

}  // namespace oz
