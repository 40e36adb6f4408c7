// Writing read words into a page as invisible text (render mode 3), each word stretched over
// its place in the picture, in front of the page's own content.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "base/files.h"
#include "document/fonts/page_fonts.h"
#include "document/text/text_layout.h"
#include "document/text/text_writer.h"
#include "document/text/unicode_text.h"
#include "scan/scanwords.h"

namespace oz::scanwords {

namespace {

bool fits_windows_1252(const std::u32string& text) {
  for (char32_t c : text)
    if (fz_windows_1252_from_unicode(int(c)) < 0) return false;
  return true;
}

bool has_glyph(fz_font* font, char32_t c) {
  return mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, font, int(c)); }) > 0;
}

struct Candidate {
  std::string bytes;
  FontPtr font;
  size_t covered = 0;
};

// Arial (or Linux's Arial-metric face), else MuPDF's own font for the letters' script: the
// first that has every letter, else the one that has the most.
ResolvedFont unicode_font(const std::u32string& text) {
  std::set<char32_t> letters;
  for (char32_t c : text)
    if (!is_space(c)) letters.insert(c);
  std::vector<Candidate> candidates;
  for (const char* file : ARIAL) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    std::string bytes = read_file(file);
    if (FontPtr font = load_font_bytes(bytes)) candidates.push_back({std::move(bytes), std::move(font)});
  }
  FontPtr helv(mu_call([&](fz_context* ctx) noexcept { return fz_new_base14_font(ctx, "Helvetica"); }));
  for (char32_t c : letters) {
    if (has_glyph(helv.get(), c)) continue;
    fz_font* fallback = nullptr;
    mu_call([&](fz_context* ctx) noexcept {
      return fz_encode_character_with_fallback(ctx, helv.get(), int(c), 0, 0, &fallback);
    });
    if (fallback && fallback->buffer) {
      unsigned char* data = nullptr;
      size_t len = fz_buffer_storage(mu_ctx(), fallback->buffer, &data);
      std::string bytes(reinterpret_cast<const char*>(data), len);
      if (FontPtr font = load_font_bytes(bytes)) candidates.push_back({std::move(bytes), std::move(font)});
    }
    break;
  }
  Candidate* best = nullptr;
  for (Candidate& cand : candidates) {
    for (char32_t c : letters) cand.covered += has_glyph(cand.font.get(), c);
    if (!best || cand.covered > best->covered) best = &cand;
    if (cand.covered == letters.size()) break;
  }
  if (!best || best->covered == 0) throw ScanError(kNoFont);
  return {SCAN_FONT, std::move(best->bytes), "words of a scan"};
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5f", std::abs(v) < 5e-6 ? 0.0 : v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The characters the font can write, as a PDF hex string in its encoding.
std::string encode(const PlacedFont& font, std::u32string& text) {
  std::string out = "<";
  std::u32string kept;
  char buf[16];
  for (char32_t c : text) {
    if (font.glyph_ids) {
      int gid = mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, font.font.get(), int(c)); });
      if (gid <= 0) continue;
      std::snprintf(buf, sizeof buf, "%04X", unsigned(gid));
    } else {
      std::snprintf(buf, sizeof buf, "%02X", unsigned(fz_windows_1252_from_unicode(int(c))));
    }
    out += buf;
    kept.push_back(c);
  }
  text = kept;
  return out + ">";
}

Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace

int write(pdf_page* page, const std::vector<PageLine>& lines) {
  std::vector<std::pair<std::u32string, const Word*>> words;
  std::u32string all;
  for (const PageLine& line : lines)
    for (const Word& w : line) {
      std::u32string text = utf8_to_u32(w.text);
      if (is_blank(text)) continue;
      all += text;
      words.emplace_back(std::move(text), &w);
    }
  if (words.empty()) return 0;
  ResolvedFont chosen = fits_windows_1252(all) ? ResolvedFont{"helv", std::nullopt, "built-in helv"} : unicode_font(all);
  PlacedFont font = use_font(page, chosen);
  // Built-in Helvetica travels without metrics of its own: readers take its standard ones.
  double asc = 0.718, desc = 0.207;
  if (font.glyph_ids) {
    mu_try([&](fz_context* ctx) noexcept {
      asc = fz_font_ascender(ctx, font.font.get());
      desc = -fz_font_descender(ctx, font.font.get());
    });
  }
  // Shown space (where the corners are) back to PDF user space, y up.
  fz_matrix to_user = mu_call([&](fz_context* ctx) noexcept {
    fz_rect media;
    fz_matrix ctm;
    pdf_page_transform(ctx, page, &media, &ctm);
    return fz_invert_matrix(ctm);
  });
  auto user = [&](Point p) {
    fz_point q = fz_transform_point(fz_make_point(float(p.x), float(p.y)), to_user);
    return Point{q.x, q.y};
  };
  std::string ops;
  int drawn = 0;
  for (auto& [text, w] : words) {
    Point bl = user(w->bl), along = sub(user(w->br), bl), up = sub(user(w->tl), bl);
    double ln = std::hypot(along.x, along.y), h = std::hypot(up.x, up.y);
    if (ln < 0.5 || h < 0.5) continue;
    std::string code = encode(font, text);
    if (is_blank(text)) continue;
    double em = h / std::max(0.1, asc + desc);
    double natural1 = text_width(font.font.get(), text, 1);
    if (natural1 <= 0) continue;
    Point u{up.x / h, up.y / h};
    Point origin{bl.x + u.x * desc * em, bl.y + u.y * desc * em};
    ops += "BT 3 Tr /" + font.resource + " 1 Tf " + num(along.x / natural1) + " " + num(along.y / natural1) + " " +
           num(u.x * em) + " " + num(u.y * em) + " " + num(origin.x) + " " + num(origin.y) + " Tm " + code + " Tj ET\n";
    ++drawn;
  }
  if (drawn > 0) append_page_content(page, ops);
  return drawn;
}

}  // namespace oz::scanwords
