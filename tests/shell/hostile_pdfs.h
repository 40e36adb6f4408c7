// Small PDFs written object by object that make a reader work without end or sink deep.
#pragma once

#include <string>

namespace oz::test {

// `pages` pages in one flat /Kids array, page n showing "Page n".
std::string flat_kids_pdf(int pages);

// One page drawing a form that draws the next form twice, `levels` deep: 2^levels drawings.
std::string drawing_bomb_pdf(int levels);

// One page and a tree `depth` levels deep, each node the only child of the one above.
enum class DeepTree { outline, fields, dests };
std::string deep_tree_pdf(DeepTree tree, int depth);

}  // namespace oz::test
