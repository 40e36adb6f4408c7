/*
 * Regroups the page's words into lines of text, reading the page once and sorting its words by the
 * place of their block. Lines without a word leave no entry.
 */
#include "document/text/page_lines.h"

#include <algorithm>
#include <map>

#include "document/text/page_text.h"

namespace oz {

std::vector<PageLine> page_lines(pdf_page* page, bool with_annots, bool with_widgets) {
  PageText text = read_page_text(page, with_annots, with_widgets);
  std::vector<size_t> order(text.blocks.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Rect& ra = text.blocks[a].bbox;
    const Rect& rb = text.blocks[b].bbox;
    return ra.y0 != rb.y0 ? ra.y0 < rb.y0 : ra.x0 < rb.x0;
  });
  // Turns the sorted list round to look up a block's place: order {2, 0, 1} gives rank {1, 2, 0}.
  std::vector<size_t> rank(order.size());
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;

  std::vector<Word> words = page_words(text);
  // Stability keeps a block's words in line and word order, which the grouping below relies on.
  std::stable_sort(words.begin(), words.end(), [&](const Word& a, const Word& b) {
    return rank[size_t(a.block)] < rank[size_t(b.block)];
  });
  std::vector<PageLine> lines;
  const Word* last = nullptr;
  for (const Word& w : words) {
    // Line numbers restart in each block, so both numbers are compared.
    if (!last || last->block != w.block || last->line != w.line) lines.emplace_back();
    PageLine& line = lines.back();
    if (!line.text.empty()) line.text += ' ';
    // Taken after the separator, so "Total 12" gives spans 0 to 5 and 6 to 8.
    size_t start = line.text.size();
    line.text += w.text;
    line.words.push_back({start, line.text.size(), w.rect});
    last = &w;
  }
  return lines;
}

}  // namespace oz
