// Small files that MuPDF or our layout would work on for hours or until memory runs out,
// made in code for the tests and the hostile files' benchmark.
#pragma once

#include <filesystem>
#include <string>

namespace oz::test {

// An EPUB whose spine lists its one chapter `times` over.
void write_long_spine_epub(const std::filesystem::path& file, size_t times);
// An EPUB whose chapter nests <wbr>, a name HTML calls empty, `depth` deep.
void write_deep_void_epub(const std::filesystem::path& file, size_t depth);
// An SVG whose every level draws the one below it twice: 2^levels shapes.
std::string use_bomb_svg(int levels);
// A CSV whose one cell holds `bytes` letters without a space.
std::string long_cell_csv(size_t bytes);

}  // namespace oz::test
