#include "document/text/text_search.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "document/mupdf/fan_out_device.h"
#include "document/mupdf/mu_context.h"
#include "document/mupdf/page_budget.h"
#include "document/model/pdf_model.h"
#include "document/text/unicode_text.h"
#include "base/text.h"

namespace oz {

namespace {

constexpr size_t SNIPPET_SIDE = 40;

struct StextDrop {
  void operator()(fz_stext_page* p) const { fz_drop_stext_page(mu_ctx(), p); }
};
using StextPagePtr = std::unique_ptr<fz_stext_page, StextDrop>;

bool word_char(char32_t c) { return c == U'_' || u_isalnum(UChar32(c)); }
char32_t fold(char32_t c) { return char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT)); }

std::vector<std::u32string> words_of(std::u32string_view query) {
  std::vector<std::u32string> words;
  std::u32string word;
  std::u32string parts;
  for (char32_t c : query) append_letter_parts(parts, c);
  for (char32_t c : parts) {
    if (is_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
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
      if (i == gap) return std::nullopt;
    }
    for (char32_t c : words[w]) {
      if (i >= text.size()) return std::nullopt;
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

bool ends_broken_word(const PageChars& chars, size_t i) {
  // "-" as a line's last letter, after a letter, with the next line going on in small letters.
  return chars.text[i] == U'-' && i > 0 && u_isalpha(UChar32(chars.text[i - 1])) && i + 2 < chars.text.size() &&
         !chars.box[i + 1] && u_isalpha(UChar32(chars.text[i + 2])) && !u_isUUppercase(UChar32(chars.text[i + 2]));
}

// The structured text's characters line by line, each line followed by a space without a box.
PageChars stext_chars(fz_stext_page* text) {
  PageChars out;
  int line_number = 0;
  for (fz_stext_block* block = text->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      ++line_number;
      for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        fz_rect r = fz_rect_from_quad(ch->quad);
        append_letter_parts(out.text, char32_t(ch->c));
        out.line.resize(out.text.size(), line_number);
        out.box.resize(out.text.size(), Rect{r.x0, r.y0, r.x1, r.y1});
      }
      out.text.push_back(U' ');
      out.line.push_back(line_number);
      out.box.push_back(std::nullopt);
    }
  }
  return out;
}

// The characters MuPDF extracts for search (ligatures taken apart), with each word broken by a
// hyphen at a line end joined again. MuPDF 1.21 can join them itself but leaks a font reference
// each time, so the joining is done here.
PageChars search_chars(fz_stext_page* text) {
  PageChars all = stext_chars(text);
  PageChars joined;
  for (size_t i = 0; i < all.text.size(); ++i) {
    if (ends_broken_word(all, i)) {
      ++i;  // the hyphen and the line's end go
      continue;
    }
    joined.text.push_back(all.text[i]);
    joined.line.push_back(all.line[i]);
    joined.box.push_back(all.box[i]);
  }
  return joined;
}

using DevicePtr = MuPtr<fz_device, fz_drop_device>;

fz_device* new_text_device(fz_stext_page* text, fz_stext_options options) {
  return mu_call([&](fz_context* ctx) noexcept { return fz_new_stext_device(ctx, text, &options); });
}

fz_stext_options loose_options() {
  fz_stext_options options{};
  options.flags = FZ_STEXT_MEDIABOX_CLIP;
  return options;
}

// What a search reads of a page: MuPDF's search text (the page as shown, with annotations and
// form boxes) and the exact text (page space, contents only). On an unrotated page the two
// are one space, so one run of the contents feeds both; a rotated page's exact text is read
// only once the search text has a hit.
struct PageReading {
  StextPagePtr loose, exact;
};

PageReading read_for_search(pdf_page* page) {
  bool same_space = fz_is_identity(PageFrame::of(page->obj).derotation());
  PageReading reading;
  reading.loose.reset(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_stext_page(ctx, fz_bound_page(ctx, &page->super));
  }));
  DevicePtr loose_dev(new_text_device(reading.loose.get(), loose_options()));
  DevicePtr exact_dev;
  if (same_space) {
    fz_rect bounds = page_text_bounds(page);
    reading.exact.reset(mu_call([&](fz_context* ctx) noexcept { return fz_new_stext_page(ctx, bounds); }));
    exact_dev.reset(new_text_device(reading.exact.get(), page_text_options()));
  }
  fz_device* both[2] = {loose_dev.get(), exact_dev.get()};
  DevicePtr contents_dev(mu_call([&](fz_context* ctx) noexcept { return new_fan_out_device(ctx, both, 2); }));
  run_within_text_budget([&](fz_context* ctx, fz_cookie* cookie) {
    fz_run_page_contents(ctx, &page->super, contents_dev.get(), fz_identity, cookie);
    fz_run_page_annots(ctx, &page->super, loose_dev.get(), fz_identity, cookie);
    fz_run_page_widgets(ctx, &page->super, loose_dev.get(), fz_identity, cookie);
    fz_close_device(ctx, contents_dev.get());  // closes both
  });
  return reading;
}

// The page's hits in either case over MuPDF's search text: one list of boxes per hit, in
// display points (MuPDF reads the page as shown).
std::vector<std::vector<Rect>> loose_hits(fz_stext_page* text, const std::u32string& query) {
  PageChars chars = search_chars(text);
  std::vector<std::vector<Rect>> hits;
  for (auto [start, end] : find_matches(chars.text, query, {})) {
    std::vector<Rect> rects = match_rects(chars, start, end);
    if (!rects.empty()) hits.push_back(std::move(rects));
    if (hits.size() >= MAX_HITS) break;
  }
  return hits;
}

void search_page(const PdfModel& model, int index, const std::u32string& query,
                 SearchOptions options, std::vector<SearchHit>& hits) {
  PagePtr page = model.page(index);
  PageReading reading = read_for_search(page.get());
  std::vector<std::vector<Rect>> found = loose_hits(reading.loose.get(), query);
  if (found.empty()) return;
  PageChars chars = reading.exact ? stext_chars(reading.exact.get()) : page_chars(read_page_text(page.get()));
  size_t before = hits.size();
  for (auto [start, end] : find_matches(chars.text, query, options)) {
    std::vector<Rect> rects = match_rects(chars, start, end);
    if (rects.empty()) continue;
    SearchHit hit{index, {}, snippet(chars.text, start, end)};
    for (const Rect& r : rects) hit.rects.push_back(rounded(model.rect_to_canvas(index, r)));
    hits.push_back(std::move(hit));
  }
  // Words the characters don't show as typed (a ligature, a hyphen at a line end): the loose
  // hits' boxes, without a snippet, unless an option asks for exact words.
  if (hits.size() == before && !options.match_case && !options.whole_words)
    for (const auto& rects : found) {
      SearchHit hit{index, {}, std::nullopt};
      for (const Rect& r : rects) hit.rects.push_back(rounded(r));
      hits.push_back(std::move(hit));
    }
}

}  // namespace

PageChars page_chars(const PageText& text) {
  PageChars out;
  int line_number = 0;
  for (const TextBlock& block : text.blocks) {
    for (const TextLine& line : block.lines) {
      ++line_number;
      for (const TextSpan& span : line.spans) {
        // a vowel sign in two parts matches its letter whichever way it was read
        for (const TextChar& c : span.chars) {
          append_letter_parts(out.text, c.c);
          out.line.resize(out.text.size(), line_number);
          out.box.resize(out.text.size(), c.bbox);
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
  bool open_start = options.whole_words && word_char(words.front().front());
  bool open_end = options.whole_words && word_char(words.back().back());
  size_t at = 0;
  while (at < text.size()) {
    std::optional<size_t> end;
    if (!(open_start && at > 0 && word_char(text[at - 1]))) end = match_at(text, at, words, options.match_case);
    if (end && open_end && *end < text.size() && word_char(text[*end])) end.reset();
    if (end) {
      matches.emplace_back(at, *end);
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
  if (!b.empty() && b.front() == U' ') b.erase(0, 1);
  if (!a.empty() && a.back() == U' ') a.pop_back();
  return {u32_to_utf8(b), u32_to_utf8(m), u32_to_utf8(a)};
}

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
  int pages = model.page_count();
  for (int i = 0; i < pages && hits.size() < MAX_HITS; ++i) {
    if (options.stopped && options.stopped()) break;
    try {
      search_page(model, i, query, options, hits);
    } catch (const PageTooSlow&) {
      if (!options.left_out) throw;
      options.left_out(i);
    }
  }
  if (hits.size() > MAX_HITS) hits.resize(MAX_HITS);
  return hits;
}

}  // namespace oz
