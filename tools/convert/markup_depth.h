// How deep the elements of a markup file nest. MuPDF reads SVG and e-books by recursion,
// so a file nested far deeper than any real one would use up the stack: such a file is
// refused before MuPDF sees it.
#pragma once

#include <filesystem>
#include <string_view>

namespace oz {

// Past this MuPDF's drawing and layout would need more stack than a thread has.
inline constexpr int kMarkupDepth = 1000;

// The deepest element nesting of XML or XHTML text (HTML's empty elements count as closed).
int markup_depth(std::string_view text);

// Throws std::runtime_error when the SVG or FB2 file, or a markup part of the EPUB, nests
// deeper than kMarkupDepth. Other kinds pass.
void refuse_deep_markup(const std::filesystem::path& src, std::string_view bytes);

}  // namespace oz
