// Writing read words into a page as invisible text (render mode 3), each word stretched over
// its place in the picture, in front of the page's own content.
#include <algorithm>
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

struct Placed {
  std::u32string text;
  Point bl, along, u;  // u: up the line
  double t;            // across the line from its first word's bottom left
  double bottom, top;  // up the line from there
};

// A straight line through the bottoms of the chosen words (all of them when none is chosen).
struct BaseLine {
  double a = 0, b = 0;
  double at(double t) const { return a + b * t; }
};

template <class Chosen>
BaseLine fitted(const std::vector<Placed>& placed, Chosen chosen) {
  double n = 0, st = 0, sb = 0, stt = 0, stb = 0;
  for (int pass = 0; pass < 2 && n == 0; ++pass)
    for (const Placed& p : placed)
      if (pass == 1 || chosen(p)) {
        n += 1, st += p.t, sb += p.bottom, stt += p.t * p.t, stb += p.t * p.bottom;
      }
  double spread = stt - st * st / n;
  // Scans are skewed by a few degrees at most.
  double slope = spread > 1 ? std::clamp((stb - st * sb / n) / spread, -0.1, 0.1) : 0;
  return {sb / n - slope * st / n, slope};
}

}  // namespace

int write(pdf_page* page, const std::vector<PageLine>& lines) {
  std::u32string all;
  bool any = false;
  for (const PageLine& line : lines)
    for (const Word& w : line) {
      std::u32string text = utf8_to_u32(w.text);
      if (is_blank(text)) continue;
      all += text;
      any = true;
    }
  if (!any) return 0;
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
  for (const PageLine& line : lines) {
    std::vector<Placed> placed;
    for (const Word& w : line) {
      std::u32string text = utf8_to_u32(w.text);
      if (is_blank(text)) continue;
      Point bl = user(w.bl), along = sub(user(w.br), bl), up = sub(user(w.tl), bl);
      double ln = std::hypot(along.x, along.y), h = std::hypot(up.x, up.y);
      if (ln < 0.5 || h < 0.5) continue;
      Point u = placed.empty() ? Point{up.x / h, up.y / h} : placed.front().u;
      Point from = placed.empty() ? bl : placed.front().bl;
      Point d = sub(bl, from);
      double bottom = d.x * u.x + d.y * u.y;
      placed.push_back({std::move(text), bl, along, u, d.x * u.y - d.y * u.x, bottom, bottom + up.x * u.x + up.y * u.y});
    }
    if (placed.empty()) continue;
    // One size for the whole line and its words on one baseline, which follows a skewed
    // scan: a word's own box ("I", "from") has no descender, and readers take a word set
    // smaller or higher than its neighbours for a line of its own.
    double tallest = 0;
    for (const Placed& p : placed) tallest = std::max(tallest, p.top - p.bottom);
    BaseLine all = fitted(placed, [](const Placed&) { return true; });
    BaseLine base = fitted(placed, [&](const Placed& p) { return p.bottom - all.at(p.t) > -0.08 * tallest; });
    double depth = 0, height = 0;  // below and above the line through the bottoms of words without descenders
    for (const Placed& p : placed) {
      depth = std::max(depth, base.at(p.t) - p.bottom);
      height = std::max(height, p.top - base.at(p.t));
    }
    double em = (height + depth) / std::max(0.1, asc + desc);
    if (em <= 0) continue;
    for (Placed& p : placed) {
      std::string code = encode(font, p.text);  // keeps only the letters the font has
      if (is_blank(p.text)) continue;
      double natural1 = text_width(font.font.get(), p.text, 1);
      if (natural1 <= 0) continue;
      double lift = base.at(p.t) - depth - p.bottom + desc * em;
      Point origin{p.bl.x + p.u.x * lift, p.bl.y + p.u.y * lift};
      ops += "BT 3 Tr /" + font.resource + " 1 Tf " + num(p.along.x / natural1) + " " + num(p.along.y / natural1) + " " +
             num(p.u.x * em) + " " + num(p.u.y * em) + " " + num(origin.x) + " " + num(origin.y) + " Tm " + code + " Tj ET\n";
      ++drawn;
    }
  }
  if (drawn > 0) append_page_content(page, ops);
  return drawn;
}

}  // namespace oz::scanwords
