/*
 * Takes a TrueType program apart into its tables, adds duplicates of chosen glyphs with advances
 * of their own, and puts a new program together. Both public functions start from tables_of, whose
 * size checks keep the later reads and writes at fixed offsets inside their tables.
 * with_glyph_copies rebuilds glyf, loca and hmtx in step, one entry per glyph, then changes head,
 * maxp and hhea to match. assembled comes last, since the directory's offsets and checksums depend
 * on the final tables.
 */
#include "document/layout/glyph_copies.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

namespace oz::layout {

namespace {

// Big-endian, and a read past the end gives 0 instead of failing, so a size that matters has to be
// checked beforehand.
uint32_t u16(std::string_view s, size_t at) { return at + 2 <= s.size() ? uint32_t(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]) : 0; }
uint32_t u32(std::string_view s, size_t at) { return u16(s, at) << 16 | u16(s, at + 2); }

void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v);
}
void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, v >> 16);
  put16(s, at + 2, v & 0xFFFF);
}
void add16(std::string& s, uint32_t v) {
  s += char(v >> 8);
  s += char(v);
}
void add32(std::string& s, uint32_t v) {
  add16(s, v >> 16);
  add16(s, v & 0xFFFF);
}

using Tables = std::map<std::string, std::string>;  // by tag, in the directory's order of tags

std::optional<Tables> tables_of(std::string_view font) {
  if (font.size() < 12) return std::nullopt;
  uint32_t version = u32(font, 0);
  if (version != 0x00010000 && version != 0x74727565) return std::nullopt;  // TrueType outlines only
  Tables tables;
  uint32_t count = u16(font, 4);
  for (uint32_t k = 0; k < count; ++k) {
    size_t record = 12 + 16 * size_t(k);
    if (record + 16 > font.size()) return std::nullopt;
    uint32_t offset = u32(font, record + 8), length = u32(font, record + 12);
    // Compared by subtraction, because offset + length could wrap round in 32 bits and pass.
    if (offset > font.size() || length > font.size() - offset) return std::nullopt;
    tables[std::string(font.substr(record, 4))] = std::string(font.substr(offset, length));
  }
  for (const char* tag : {"head", "maxp", "loca", "glyf", "hhea", "hmtx"})
    if (!tables.count(tag)) return std::nullopt;
  if (tables["head"].size() < 54 || tables["maxp"].size() < 6 || tables["hhea"].size() < 36) return std::nullopt;
  return tables;
}

// Adds up big-endian words, wrapping at 32 bits; a short tail counts as if followed by zeros, so
// the bytes 01 02 03 add 0x01020300.
uint32_t checksum(std::string_view s) {
  uint32_t sum = 0;
  for (size_t at = 0; at < s.size(); at += 4) {
    uint32_t word = 0;
    for (size_t j = 0; j < 4; ++j) word = word << 8 | (at + j < s.size() ? uint8_t(s[at + j]) : 0);
    sum += word;
  }
  return sum;
}

std::string assembled(std::string_view original, const Tables& tables) {
  std::string out(original.substr(0, 12));
  put16(out, 4, uint32_t(tables.size()));
  // The directory has 16 bytes per table after a 12-byte header: ten tables put the first one at
  // 172. That is a multiple of four for any count, so padding the body alone keeps each table
  // aligned.
  size_t offset = 12 + 16 * tables.size();
  std::string body;
  size_t head_at = 0;
  for (const auto& [tag, data] : tables) {
    out += tag;
    add32(out, checksum(data));
    add32(out, uint32_t(offset + body.size()));
    add32(out, uint32_t(data.size()));
    if (tag == "head") head_at = offset + body.size();
    body += data;
    body.append((4 - body.size() % 4) % 4, '\0');
  }
  out += body;
  // The sum has to be taken with this field at zero; storing the difference then makes the whole
  // program add up to the constant.
  put32(out, head_at + 8, 0);
  put32(out, head_at + 8, 0xB1B0AFBA - checksum(out));
  return out;
}

}  // namespace

unsigned glyph_count(std::string_view font) {
  std::optional<Tables> tables = tables_of(font);
  return tables ? unsigned(u16((*tables)["maxp"], 4)) : 0;
}

// The copies take the ids after the program's own: with 50 glyphs, two copies become 50 and 51.
// The old ids don't change, so composite outlines still find their parts.
std::string with_glyph_copies(std::string_view font, const std::vector<GlyphCopy>& copies) {
  std::optional<Tables> read = tables_of(font);
  if (!read) return {};
  Tables& t = *read;
  const uint32_t n = u16(t["maxp"], 4);
  const bool long_loca = u16(t["head"], 50) == 1;
  const std::string& loca = t["loca"];
  const std::string& glyf = t["glyf"];
  const std::string& hmtx = t["hmtx"];
  const uint32_t metrics = u16(t["hhea"], 34);
  // loca needs one entry more than there are glyphs, as a glyph ends where the next begins, and
  // the new total must fit the 16-bit counts.
  if (metrics == 0 || n + copies.size() > 0xFFFF || loca.size() < (n + 1) * (long_loca ? 4u : 2u) || hmtx.size() < 4 * metrics)
    return {};
  // The short form of loca stores half the offset: 150 means byte 300.
  auto place = [&](uint32_t gid) { return long_loca ? u32(loca, 4 * gid) : 2 * u16(loca, 2 * gid); };
  auto advance = [&](uint32_t gid) { return u16(hmtx, 4 * std::min(gid, metrics - 1)); };
  // Glyphs past the full metrics share the last advance and have only a 2-byte bearing: with 3
  // metrics, glyph 5 has its bearing at 4 * 3 + 2 * 2 = 16.
  auto side = [&](uint32_t gid) { return gid < metrics ? u16(hmtx, 4 * gid + 2) : u16(hmtx, 4 * metrics + 2 * (gid - metrics)); };
  std::string new_glyf, new_loca, new_hmtx;
  const double units = u16(t["head"], 18);
  // Adds one entry to each of the three tables, so the order of calls decides the new ids. A glyph
  // without an outline (from == to) still gets its entries.
  auto add_glyph = [&](uint32_t gid, uint32_t width) -> bool {
    uint32_t from = place(gid), to = place(gid + 1);
    if (from > to || to > glyf.size()) return false;
    add32(new_loca, uint32_t(new_glyf.size()));
    new_glyf.append(glyf, from, to - from);
    new_glyf.append((4 - new_glyf.size() % 4) % 4, '\0');
    add16(new_hmtx, width);
    add16(new_hmtx, side(gid));
    return true;
  };
  for (uint32_t gid = 0; gid < n; ++gid)
    if (!add_glyph(gid, advance(gid))) return {};
  for (const GlyphCopy& copy : copies) {
    // From thousandths of the em to font units, rounded below: 500 at 2048 units per em gives
    // 1024.
    double width = std::clamp(copy.width * units / 1000, 0.0, 65535.0);
    if (copy.source >= n || !add_glyph(copy.source, uint32_t(width + 0.5))) return {};
  }
  // The closing entry, which tells where the last glyph ends.
  add32(new_loca, uint32_t(new_glyf.size()));
  const uint32_t total = n + uint32_t(copies.size());
  // The lambdas read the old tables through references into t, so these are replaced only once the
  // last glyph is added.
  t["glyf"] = new_glyf;
  t["loca"] = new_loca;
  t["hmtx"] = new_hmtx;
  // The offsets were written whole in 32 bits, whichever form the program had before.
  put16(t["head"], 50, 1);
  put16(t["maxp"], 4, total);
  // Each glyph now has a full metric, so this count equals the number of glyphs.
  put16(t["hhea"], 34, total);
  return assembled(font, t);
}

}  // namespace oz::layout
