/*
 * Finds a typed query in the pages of a document and returns hits with boxes and, where possible,
 * a snippet. search_document trims the query and takes the pages in order until MAX_HITS is
 * reached. MuPDF's own search goes first on each page, and the page's characters are read only if
 * it found something. Those characters become one flat text, in which find_matches looks for index
 * ranges; match_rects and snippet then turn a range into boxes and context. The ranges work
 * because text, line and box in PageChars share one index, so the three must grow together.
 */
#include "document/text_search.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "document/mu_context.h"
#include "document/pdf_model.h"
#include "document/unicode_text.h"
#include "shell/util/text.h"

namespace oz {

namespace {

// Counted in code points of the UTF-32 text, not in bytes of the UTF-8 result.
constexpr size_t SNIPPET_SIDE = 40;
// Limits one page's MuPDF search and also sizes its quad buffer, so the two can't drift apart.
constexpr int MUPDF_HIT_MAX = int(MAX_HITS);

struct StextDrop {
  void operator()(fz_stext_page* p) const { fz_drop_stext_page(mu_ctx(), p); }
};
using StextPagePtr = std::unique_ptr<fz_stext_page, StextDrop>;

bool word_char(char32_t c) { return c == U'_' || u_isalnum(UChar32(c)); }
char32_t fold(char32_t c) { return char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT)); }

// Splits at runs of white space and drops empty pieces, so each word has at least one character.
// find_matches relies on that when it takes front() and back() of a word.
std::vector<std::u32string> words_of(std::u32string_view query) {
  std::vector<std::u32string> words;
  std::u32string word;
  for (char32_t c : query) {
    if (is_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no guaranteed content, so it is cleared before the next word is
      // built.
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The end of a match of the words starting at `at`, or none.
std::optional<size_t> match_at(std::u32string_view text, size_t at, const std::vector<std::u32string>& words,
                               bool match_case) {
  size_t i = at;
  for (size_t w = 0; w < words.size(); ++w) {
    if (w > 0) {
      size_t gap = i;
      while (i < text.size() && is_space(text[i])) ++i;
      // Words need at least one white-space character between them, but any run will do: the query
      // "ab cd" matches "ab   cd" and not "abcd". The space page_chars puts after each line counts
      // too, so a match can run over a line end.
      if (i == gap) return std::nullopt;
    }
    for (char32_t c : words[w]) {
      if (i >= text.size()) return std::nullopt;
      // Folding goes one code point at a time, so a letter whose full folding is two letters, like
      // the German sharp s against "ss", doesn't match.
      if (match_case ? text[i] != c : fold(text[i]) != fold(c)) return std::nullopt;
      ++i;
    }
  }
  return i;
}

std::u32string collapse_space(std::u32string_view text) {
  std::u32string out;
  bool in_space = false;
  for (char32_t c : text) {
    if (is_space(c)) {
      if (!in_space) out.push_back(U' ');
      in_space = true;
    } else {
      out.push_back(c);
      in_space = false;
    }
  }
  return out;
}

Rect joined(const Rect& a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Rect rounded(const Rect& r) { return {round2(r.x0), round2(r.y0), round2(r.x1), round2(r.y1)}; }

// MuPDF's own search on the page as shown, with ligatures taken apart: the quads' bounds,
// in display points.
std::vector<Rect> mupdf_hits(pdf_page* page, const std::string& needle) {
  fz_stext_page* made = mu_call([&](fz_context* ctx) noexcept {
    fz_stext_options options{};
    // Hyphens at line ends stay: MuPDF 1.21 leaks a font reference each time it joins one.
    options.flags = FZ_STEXT_MEDIABOX_CLIP;
    return fz_new_stext_page_from_page(ctx, &page->super, &options);
  });
  // Owned from here on, so the text page is dropped even if the buffer can't be allocated or the
  // search throws.
  StextPagePtr text(made);
  std::vector<fz_quad> quads(MUPDF_HIT_MAX);
  int count = mu_call([&](fz_context* ctx) noexcept {
    return fz_search_stext_page(ctx, text.get(), needle.c_str(), nullptr, quads.data(), MUPDF_HIT_MAX);
  });
  std::vector<Rect> rects;
  for (int k = 0; k < count; ++k) {
    fz_rect r = fz_rect_from_quad(quads[size_t(k)]);
    rects.push_back({r.x0, r.y0, r.x1, r.y1});
  }
  return rects;
}

void search_page(const PdfModel& model, int index, const std::u32string& query, const std::string& needle,
                 SearchOptions options, std::vector<SearchHit>& hits) {
  PagePtr page = model.page(index);
  std::vector<Rect> found = mupdf_hits(page.get(), needle);
  // Most of the cost is saved here: a page on which MuPDF finds nothing is left before its
  // characters are read.
  if (found.empty()) return;
  PageChars chars = page_chars(read_page_text(page.get()));
  // The count before this page tells, after the loop, whether the page's own characters gave a
  // hit.
  size_t before = hits.size();
  for (auto [start, end] : find_matches(chars.text, query, options)) {
    std::vector<Rect> rects = match_rects(chars, start, end);
    if (rects.empty()) continue;
    SearchHit hit{index, {}, snippet(chars.text, start, end)};
    for (const Rect& r : rects) hit.rects.push_back(rounded(model.rect_to_canvas(index, r)));
    hits.push_back(std::move(hit));
  }
  // Words MuPDF finds that the characters don't show as typed (a ligature): its own
  // boxes, without a snippet, unless an option asks for exact words.
  if (hits.size() == before && !options.match_case && !options.whole_words)
    for (const Rect& r : found) hits.push_back({index, {rounded(r)}, std::nullopt});
}

}  // namespace

// Flattens the blocks into one text with a space after each line. Lines "ab" and "cd" give "ab cd
// " with line numbers 1,1,1,2,2,2; the numbers run on from block to block. The added spaces have
// no box, so they help matching and add nothing to the rectangles.
PageChars page_chars(const PageText& text) {
  PageChars out;
  int line_number = 0;
  for (const TextBlock& block : text.blocks) {
    for (const TextLine& line : block.lines) {
      ++line_number;
      for (const TextSpan& span : line.spans) {
        for (const TextChar& c : span.chars) {
          out.text.push_back(c.c);
          out.line.push_back(line_number);
          out.box.push_back(c.bbox);
        }
      }
      out.text.push_back(U' ');
      out.line.push_back(line_number);
      out.box.push_back(std::nullopt);
    }
  }
  return out;
}

std::vector<std::pair<size_t, size_t>> find_matches(std::u32string_view text, std::u32string_view query,
                                                    SearchOptions options) {
  std::vector<std::pair<size_t, size_t>> matches;
  std::vector<std::u32string> words = words_of(query);
  if (words.empty()) return matches;
  // A word boundary is asked for only where the query itself begins or ends in a word character.
  // With whole_words, "cat" in "cats cat" fails at 0, because "s" follows, and matches at 5 to 8.
  bool open_start = options.whole_words && word_char(words.front().front());
  bool open_end = options.whole_words && word_char(words.back().back());
  size_t at = 0;
  while (at < text.size()) {
    std::optional<size_t> end;
    if (!(open_start && at > 0 && word_char(text[at - 1]))) end = match_at(text, at, words, options.match_case);
    if (end && open_end && *end < text.size() && word_char(text[*end])) end.reset();
    if (end) {
      matches.emplace_back(at, *end);
      // Going on from the end keeps matches from overlapping: "aa" in "aaaa" gives 0 to 2 and 2 to
      // 4. The end lies past the start, as no word is empty, so the loop moves forward.
      at = *end;
    } else {
      ++at;
    }
  }
  return matches;
}

Snippet snippet(std::u32string_view text, size_t start, size_t end) {
  size_t from = start > SNIPPET_SIDE ? start - SNIPPET_SIDE : 0;
  std::u32string before(text.substr(from, start - from));
  std::u32string after(text.substr(end, SNIPPET_SIDE));
  // Text cut on the left loses its first, probably partial, word and gets an ellipsis. With a
  // start of 100 the part begins at 60; up to a start of 40 nothing is cut. Without a space in the
  // part, it stays as it is.
  if (from > 0) {
    size_t space = before.find(U' ');
    if (space != std::u32string::npos) before = U"…" + before.substr(space + 1);
  }
  if (end + SNIPPET_SIDE < text.size()) {
    size_t space = after.rfind(U' ');
    if (space != std::u32string::npos) after = after.substr(0, space) + U"…";
  }
  std::u32string b = collapse_space(before), m = collapse_space(text.substr(start, end - start)),
                 a = collapse_space(after);
  // Only the outer spaces go. Those next to the match stay, so the three parts can be joined as
  // they are.
  if (!b.empty() && b.front() == U' ') b.erase(0, 1);
  if (!a.empty() && a.back() == U' ') a.pop_back();
  return {u32_to_utf8(b), u32_to_utf8(m), u32_to_utf8(a)};
}

// Gives one rectangle for each line touched, in the order the lines are met. Characters without a
// box, or with an empty one, are skipped, so the result can be empty; search_page then drops the
// match.
std::vector<Rect> match_rects(const PageChars& chars, size_t start, size_t end) {
  std::vector<int> lines;
  std::vector<Rect> rects;
  for (size_t i = start; i < end && i < chars.text.size(); ++i) {
    const auto& box = chars.box[i];
    if (!box || box->x1 <= box->x0 || box->y1 <= box->y0) continue;
    auto at = std::find(lines.begin(), lines.end(), chars.line[i]);
    if (at == lines.end()) {
      lines.push_back(chars.line[i]);
      rects.push_back(*box);
    } else {
      Rect& r = rects[size_t(at - lines.begin())];
      r = joined(r, *box);
    }
  }
  return rects;
}

std::vector<SearchHit> search_document(const PdfModel& model, std::string_view text, SearchOptions options) {
  std::u32string query(trim(utf8_to_u32(text)));
  std::vector<SearchHit> hits;
  if (query.empty()) return hits;
  std::string needle = u32_to_utf8(query);
  int pages = model.page_count();
  for (int i = 0; i < pages && hits.size() < MAX_HITS; ++i) search_page(model, i, query, needle, options, hits);
  // The loop checks the limit only between pages, so the last page searched may have gone past it.
  if (hits.size() > MAX_HITS) hits.resize(MAX_HITS);
  return hits;
}

}  // namespace oz
