#include "document/tables/cell_text.h"

#include <algorithm>
#include <cctype>

namespace oz::tables {

// Fonts that print "ff" as one glyph give U+FB00; a cell holds the letters.
std::string without_ligatures(std::string text) {
  static const std::pair<const char*, const char*> ligatures[] = {
      {"\uFB00", "ff"}, {"\uFB01", "fi"}, {"\uFB02", "fl"}, {"\uFB03", "ffi"}, {"\uFB04", "ffl"}, {"\uFB05", "st"}, {"\uFB06", "st"}};
  if (text.find("\xEF\xAC") == std::string::npos) return text;
  for (auto [from, to] : ligatures)
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::string(from).size(), to);
  return text;
}

std::vector<std::vector<const Word*>> cell_lines(const std::vector<Word>& words, const Rect& cell) {
  std::vector<const Word*> inside;
  for (const Word& w : words) {
    double x = (w.rect.x0 + w.rect.x1) / 2, y = (w.rect.y0 + w.rect.y1) / 2;
    if (x >= cell.x0 && x <= cell.x1 && y >= cell.y0 && y <= cell.y1) inside.push_back(&w);
  }
  // Lines by where the words' middles fall: a glyph set a little higher ("≈" before a word)
  // still reads in its place on the line.
  std::stable_sort(inside.begin(), inside.end(), [](const Word* a, const Word* b) {
    return a->rect.y0 + a->rect.y1 < b->rect.y0 + b->rect.y1;
  });
  std::vector<std::vector<const Word*>> lines;
  for (const Word* w : inside) {
    double middle = (w->rect.y0 + w->rect.y1) / 2;
    if (lines.empty() || middle > lines.back().front()->rect.y1) lines.emplace_back();
    lines.back().push_back(w);
  }
  for (auto& line : lines)
    std::stable_sort(line.begin(), line.end(), [](const Word* a, const Word* b) { return a->rect.x0 < b->rect.x0; });
  return lines;
}

std::string cell_text(const std::vector<Word>& words, const Rect& cell) { return lines_text(cell_lines(words, cell)); }

std::string lines_text(const std::vector<std::vector<const Word*>>& lines) {
  std::string text;
  for (const auto& line : lines) {
    // a line that ends in a hyphen ("40-11-" over "22") was wrapped there: it goes on without a
    // blank, and a word split between small letters ("bed-" over "rooms") is one word again
    bool hyphen = text.size() > 1 && text.back() == '-' && text[text.size() - 2] != ' ';
    for (const Word* w : line) {
      if (hyphen && std::islower(static_cast<unsigned char>(text[text.size() - 2])) && !w->text.empty() &&
          std::islower(static_cast<unsigned char>(w->text[0])))
        text.pop_back();
      else if (!text.empty() && !hyphen)
        text += ' ';
      hyphen = false;
      text += w->text;
    }
  }
  return without_ligatures(text);
}

}  // namespace oz::tables
