/*
 * Builds a small font file for the preview from a font program found in a PDF. web_font looks at
 * the first bytes: TrueType and OpenType go straight to reserialise, while bare CFF is first
 * wrapped by cff_as_opentype. The wrapper reads one Metrics record through MuPDF, and the table
 * writers draw on it, so glyph count, widths and character map agree with each other. Whatever
 * can't be handled ends as none.
 */
#include "editing/web_font.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_handles.h"
#include "document/fonts/font_subset.h"
#include "document/fonts/page_fonts.h"

namespace oz {

namespace {

// The letters a preview can show: Latin, general punctuation, and a few signs and ligatures.
std::vector<unsigned> preview_code_points() {
  // At most 677 code points, all below 0xFFFF, so the 16-bit character map in cmap_table can hold
  // them.
  std::vector<unsigned> points;
  for (unsigned c = 32; c <= 591; ++c) points.push_back(c);
  for (unsigned c = 8192; c <= 8303; ++c) points.push_back(c);
  for (unsigned c : {8364u, 8482u, 8722u, 64257u, 64258u}) points.push_back(c);
  return points;
}

int clamp16(double v) { return int(std::clamp(std::trunc(v), -32768.0, 32767.0)); }

// Big-endian table bytes.
struct Bytes {
  std::string out;
  void u8(unsigned v) { out.push_back(char(v & 0xFF)); }
  void u16(unsigned v) {
    u8(v >> 8);
    u8(v);
  }
  void s16(int v) { u16(unsigned(v) & 0xFFFF); }
  void u32(uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void zeros(size_t n) { out.append(n, '\0'); }
  void text(std::string_view s) { out.append(s); }
};

// Sums the table as big-endian 32-bit words, wrapping on overflow. A table of 5 bytes is padded
// with zeros to 8 first, as the font format asks.
uint32_t checksum(std::string_view table) {
  std::string padded(table);
  padded.resize((padded.size() + 3) / 4 * 4, '\0');
  uint32_t sum = 0;
  for (size_t k = 0; k < padded.size(); k += 4)
    sum += uint32_t((unsigned char)padded[k]) << 24 | uint32_t((unsigned char)padded[k + 1]) << 16 |
           uint32_t((unsigned char)padded[k + 2]) << 8 | uint32_t((unsigned char)padded[k + 3]);
  return sum;
}

// Lengths are in thousandths of an em, matching the 1000 units per em written by head_table.
struct Metrics {
  std::map<unsigned, int> glyph_of;  // code point -> glyph number
  std::vector<int> advance;          // by glyph number
  int glyphs = 0;
  int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  int ascender = 0, descender = 0;
};

std::optional<Metrics> read_metrics(std::string_view cff) {
  FontPtr font = load_font_bytes(std::string(cff));
  if (!font || font->glyph_count < 1) return std::nullopt;
  Metrics m;
  // The glyph count is written as a 16-bit number, so it is capped and later glyphs are not
  // mapped.
  m.glyphs = std::min(font->glyph_count, 65535);
  m.advance.assign(size_t(m.glyphs), 0);
  fz_context* ctx = mu_ctx();
  for (unsigned c : preview_code_points()) {
    int gid = mu_call([&](fz_context* c2) noexcept { return fz_encode_character(c2, font.get(), int(c)); });
    // Glyph 0 is the missing-glyph shape. Leaving such letters out of the map lets the web view
    // use another font for them.
    if (gid <= 0 || gid >= m.glyphs) continue;
    m.glyph_of[c] = gid;
    float adv = mu_call([&](fz_context* c2) noexcept { return fz_advance_glyph(c2, font.get(), gid, 0); });
    // Only mapped glyphs get a width here, and the others stay at 0. A width of 0.5 em becomes
    // 500.
    m.advance[size_t(gid)] = int(std::clamp(std::lround(adv * 1000.0), 0L, 65535L));
  }
  // os2_table divides by the number of letters and reads the first and last, so an empty map must
  // not get past this point.
  if (m.glyph_of.empty()) return std::nullopt;
  fz_rect box = fz_font_bbox(ctx, font.get());
  m.x_min = clamp16(std::round(box.x0 * 1000.0));
  m.y_min = clamp16(std::round(box.y0 * 1000.0));
  m.x_max = clamp16(std::round(box.x1 * 1000.0));
  m.y_max = clamp16(std::round(box.y1 * 1000.0));
  m.ascender = clamp16(std::round(fz_font_ascender(ctx, font.get()) * 1000.0));
  m.descender = clamp16(std::round(fz_font_descender(ctx, font.get()) * 1000.0));
  return m;
}

std::string head_table(const Metrics& m) {
  Bytes b;
  b.u32(0x00010000);
  b.u32(0x00010000);
  // This field starts at byte 8 of the table, where cff_as_opentype patches it. It must be zero
  // while the checksums are taken.
  b.u32(0);  // checksum adjustment, written last
  b.u32(0x5F0F3CF5);
  b.u16(11);
  b.u16(1000);
  b.zeros(16);  // created, modified
  b.s16(m.x_min);
  b.s16(m.y_min);
  b.s16(m.x_max);
  b.s16(m.y_max);
  b.u16(0);
  b.u16(8);
  b.s16(2);
  b.s16(0);
  b.s16(0);
  return b.out;
}

std::string hhea_table(const Metrics& m) {
  Bytes b;
  b.u32(0x00010000);
  b.s16(m.ascender);
  b.s16(m.descender);
  b.s16(0);
  // The list of widths is never empty, because read_metrics refuses a font without glyphs.
  b.u16(unsigned(*std::max_element(m.advance.begin(), m.advance.end())));
  b.s16(0);
  b.s16(0);
  b.s16(m.x_max);
  b.s16(1);
  b.s16(0);
  b.s16(0);
  b.zeros(8);
  b.s16(0);
  // The number of width entries equals the glyph count, so hmtx_table must write one pair for each
  // glyph.
  b.u16(unsigned(m.glyphs));
  return b.out;
}

std::string hmtx_table(const Metrics& m) {
  Bytes b;
  for (int adv : m.advance) {
    b.u16(unsigned(adv));
    b.s16(0);
  }
  return b.out;
}

std::string maxp_table(const Metrics& m) {
  Bytes b;
  // Version 0.5 is the short form for CFF outlines and carries nothing but the glyph count.
  b.u32(0x00005000);
  b.u16(unsigned(m.glyphs));
  return b.out;
}

std::string cmap_table(const Metrics& m) {
  // Each letter is a segment of its own, and a closing segment for 0xFFFF is required. With 4
  // letters there are 5 segments, so power is 4 and selector 2, and the search fields become 8, 2
  // and 2.
  unsigned segments = unsigned(m.glyph_of.size()) + 1;
  unsigned power = 1, selector = 0;
  while (power * 2 <= segments) {
    power *= 2;
    ++selector;
  }
  Bytes sub;
  sub.u16(4);
  sub.u16(0);  // length, filled in below
  sub.u16(0);
  sub.u16(segments * 2);
  sub.u16(power * 2);
  sub.u16(selector);
  sub.u16(segments * 2 - power * 2);
  // End codes and start codes are the same list, as each segment covers one letter. The std::map
  // keeps them ascending, which the lookup relies on.
  for (const auto& entry : m.glyph_of) sub.u16(entry.first);
  sub.u16(0xFFFF);
  sub.u16(0);
  for (const auto& entry : m.glyph_of) sub.u16(entry.first);
  sub.u16(0xFFFF);
  // The glyph is found by adding the delta modulo 65536. For letter 65 and glyph 5 the delta is
  // 65476, and 65 + 65476 = 65541 wraps to 5.
  for (const auto& [code, gid] : m.glyph_of) sub.u16((unsigned(gid) - code) & 0xFFFF);
  // For the closing segment, 0xFFFF plus 1 wraps to glyph 0. The zero range offsets after it tell
  // the reader to use the deltas.
  sub.u16(1);
  sub.zeros(size_t(segments) * 2);
  // The length is known only now. With 678 segments at most it is 5440 bytes, well within 16 bits.
  sub.out[2] = char((sub.out.size() >> 8) & 0xFF);
  sub.out[3] = char(sub.out.size() & 0xFF);
  Bytes b;
  b.u16(0);
  b.u16(1);
  b.u16(3);
  b.u16(1);
  // The subtable starts after the 4-byte header and one 8-byte record.
  b.u32(12);
  b.text(sub.out);
  return b.out;
}

std::string name_table() {
  const std::pair<unsigned, const char*> names[] = {
      {1, "Orlenzo Preview"}, {2, "Regular"}, {4, "Orlenzo Preview"}, {6, "OrlenzoPreview"}};
  Bytes b, strings;
  b.u16(0);
  b.u16(4);
  // The strings start after 6 header bytes and four 12-byte records, at 54. Adding a name means
  // changing the 4 here and in the count above.
  b.u16(6 + 12 * 4);
  for (const auto& [id, text] : names) {
    std::string utf16;
    // Putting a zero byte before each character gives big-endian UTF-16 only for plain ASCII
    // names.
    for (const char* c = text; *c; ++c) utf16 += std::string{'\0', *c};
    b.u16(3);
    b.u16(1);
    b.u16(0x409);
    b.u16(id);
    b.u16(unsigned(utf16.size()));
    b.u16(unsigned(strings.out.size()));
    strings.text(utf16);
  }
  b.text(strings.out);
  return b.out;
}

std::string os2_table(const Metrics& m) {
  long total = 0;
  for (const auto& entry : m.glyph_of) total += m.advance[size_t(entry.second)];
  Bytes b;
  b.u16(4);
  b.s16(clamp16(double(total) / double(m.glyph_of.size())));
  b.u16(400);
  b.u16(5);
  b.u16(0);
  for (int v : {650, 600, 0, 75, 650, 600, 0, 350, 50, 250, 0}) b.s16(v);
  b.zeros(10);  // PANOSE
  b.u32(1);
  b.zeros(12);
  b.text("OZPV");
  b.u16(64);
  // The map is ordered by code point, so its ends are the lowest and highest letters.
  b.u16(m.glyph_of.begin()->first);
  b.u16(m.glyph_of.rbegin()->first);
  b.s16(m.ascender);
  b.s16(m.descender);
  b.s16(0);
  b.u16(unsigned(std::max(m.y_max, 0)));
  b.u16(unsigned(std::max(-m.y_min, 0)));
  b.u32(1);
  b.u32(0);
  b.s16(500);
  b.s16(700);
  b.u16(0);
  b.u16(32);
  b.u16(1);
  return b.out;
}

std::string post_table() {
  Bytes b;
  // Version 3 stores no glyph names.
  b.u32(0x00030000);
  b.u32(0);
  b.s16(-100);
  b.s16(50);
  b.zeros(20);
  return b.out;
}

// The font rebuilt by HarfBuzz with the preview's letters.
std::optional<std::string> reserialise(std::string_view sfnt) {
  std::u32string letters;
  for (unsigned c : preview_code_points()) letters += char32_t(c);
  return rebuilt_program(std::string(sfnt), letters);
}

}  // namespace

std::optional<std::string> cff_as_opentype(std::string_view cff) {
  std::optional<Metrics> m;
  try {
    m = read_metrics(cff);
  } catch (const MuError&) {
    return std::nullopt;
  }
  if (!m) return std::nullopt;
  // In ascending order of their tags.
  const std::pair<const char*, std::string> tables[] = {
      {"CFF ", std::string(cff)}, {"OS/2", os2_table(*m)}, {"cmap", cmap_table(*m)},
      {"head", head_table(*m)},   {"hhea", hhea_table(*m)}, {"hmtx", hmtx_table(*m)},
      {"maxp", maxp_table(*m)},   {"name", name_table()},   {"post", post_table()}};
  // Must equal the number of tables above. The search fields below follow from it: the largest
  // power of two within 9 is 8, giving 8 * 16 = 128, exponent 3 and remainder 16.
  const unsigned count = 9;
  Bytes file;
  file.text("OTTO");
  file.u16(count);
  file.u16(128);
  file.u16(3);
  file.u16(count * 16 - 128);
  // Table data starts after the 12-byte header and nine 16-byte entries, at 156. Offsets advance
  // by padded sizes while the entries record the true ones, and the second loop must pad in the
  // same way.
  size_t offset = 12 + 16 * count, head_at = 0;
  for (const auto& [tag, data] : tables) {
    file.text(tag);
    file.u32(checksum(data));
    file.u32(uint32_t(offset));
    file.u32(uint32_t(data.size()));
    if (std::string_view(tag) == "head") head_at = offset;
    offset += (data.size() + 3) / 4 * 4;
  }
  for (const auto& entry : tables) {
    file.text(entry.second);
    file.zeros((4 - entry.second.size() % 4) % 4);
  }
  // Taken over the finished file while the field in head is still zero, then written there byte by
  // byte, highest first. Any later change to the file would make it wrong.
  uint32_t adjustment = 0xB1B0AFBA - checksum(file.out);
  for (int k = 0; k < 4; ++k) file.out[head_at + 8 + size_t(k)] = char((adjustment >> (24 - 8 * k)) & 0xFF);
  return file.out;
}

std::optional<std::string> web_font(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  // The length is given because the literal begins with a zero byte and would otherwise be read as
  // empty, which matches any input.
  if (bytes.starts_with(std::string_view("\0\1\0\0", 4)) || bytes.starts_with("OTTO") || bytes.starts_with("true"))
    return reserialise(bytes);
  // Web font containers would need their own decoder before the re-serialiser can read them.
  if (bytes.starts_with("wOFF") || bytes.starts_with("wOF2")) return std::nullopt;
  // A bare CFF program starts with its major and minor version, 1 and 0. The wrapped file still
  // goes through reserialise, so both routes end in a rebuilt font.
  if (bytes[0] == 1 && bytes[1] == 0) {
    std::optional<std::string> wrapped = cff_as_opentype(bytes);
    return wrapped ? reserialise(*wrapped) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace oz
