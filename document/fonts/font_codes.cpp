/*
 * Works out which character codes of a PDF font show which letters, and adds codes to a simple
 * font for letters its embedded program has but its encoding doesn't reach. read builds two tables
 * from the font as MuPDF loads it: glyphs_ holds the taken codes of a simple font, and codes_ maps
 * letters to codes for the find methods. can_write tests whether a text fits, counting codes that
 * could still be added. extended then writes a new font object with those codes and updates both
 * tables to match it.
 */
#include "document/fonts/font_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/fonts/page_fonts.h"
#include "document/text/unicode_text.h"

namespace oz {

namespace {

struct DescDrop {
  void operator()(pdf_font_desc* desc) const noexcept {
    if (desc) pdf_drop_font(mu_ctx(), desc);
  }
};
using DescPtr = std::unique_ptr<pdf_font_desc, DescDrop>;

std::string subtype_of(pdf_obj* font) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype))); });
}

// The Unicode letter MuPDF reads for a CID (ToUnicode first, then the glyph names).
char32_t unicode_of(pdf_font_desc* desc, int cid) {
  // When a ToUnicode map exists its answer is final, even if it has none for this CID; the second
  // table is not tried. 0 means no known letter.
  if (desc->to_unicode) {
    int out[8];
    int n = pdf_lookup_cmap_full(desc->to_unicode, unsigned(cid), out);
    // A ligature's glyph read as its letters is found as the ligature.
    if (n > 1) {
      std::u32string letters;
      for (int k = 0; k < n; ++k) letters.push_back(char32_t(out[k]));
      return ligature_of(letters);
    }
    return n == 1 && out[0] > 0 && out[0] != 0xFFFD ? char32_t(out[0]) : 0;
  }
  if (desc->cid_to_ucs && size_t(cid) < desc->cid_to_ucs_len) {
    unsigned short u = desc->cid_to_ucs[cid];
    return u && u != 0xFFFD ? char32_t(u) : 0;
  }
  return 0;
}

// The high byte comes first, as codes stand in a PDF string: 0x0141 with length 2 gives the bytes
// 01 41.
std::string code_bytes(int code, int length) {
  std::string out;
  if (length == 2) out.push_back(char((code >> 8) & 0xFF));
  out.push_back(char(code & 0xFF));
  return out;
}

// The program holds Type 1 or CFF outlines (a /FontFile or a /FontFile3 of those kinds).
bool type1_program(pdf_obj* font) {
  return mu_call([&](fz_context* ctx) noexcept {
    pdf_obj* descriptor = pdf_dict_get(ctx, font, PDF_NAME(FontDescriptor));
    if (pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile))) return true;
    // A FontFile3 of another kind, such as OpenType, gives false, and so does a font without a
    // descriptor.
    pdf_obj* file3 = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3));
    return pdf_name_eq(ctx, pdf_dict_get(ctx, file3, PDF_NAME(Subtype)), PDF_NAME(Type1C)) != 0;
  });
}

std::string glyph_name(fz_font* font, int gid) {
  char name[64] = "";
  mu_try([&](fz_context* ctx) noexcept { fz_get_glyph_name(ctx, font, gid, name, sizeof name); });
  return name;
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

std::string to_unicode_cmap(const std::vector<std::pair<int, char32_t>>& pairs) {
  std::string out =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n";
  // A CMap block may hold at most 100 entries, so 250 pairs become blocks of 100, 100 and 50.
  for (size_t k = 0; k < pairs.size(); k += 100) {
    size_t n = std::min<size_t>(100, pairs.size() - k);
    out += std::to_string(n) + " beginbfchar\n";
    for (size_t j = k; j < k + n; ++j) {
      char code[8];
      std::snprintf(code, sizeof code, "%02X", pairs[j].first);
      char32_t u = pairs[j].second;
      // Letters beyond U+FFFF are written as a UTF-16 surrogate pair: U+1F600 leaves 0xF600 after
      // the subtraction, which gives D83D and DE00.
      std::string value = u < 0x10000 ? hex4(unsigned(u))
                                      : hex4(0xD800 + ((unsigned(u) - 0x10000) >> 10)) +
                                            hex4(0xDC00 + ((unsigned(u) - 0x10000) & 0x3FF));
      out += std::string("<") + code + "> <" + value + ">\n";
    }
    out += "endbfchar\n";
  }
  return out + "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// The codes a simple font states widths for (/FirstChar to /LastChar); all codes otherwise.
std::pair<int, int> stated_codes(pdf_obj* font, bool simple) {
  return mu_call([&](fz_context* ctx) noexcept {
    pdf_obj* first = pdf_dict_get(ctx, font, PDF_NAME(FirstChar));
    pdf_obj* last = pdf_dict_get(ctx, font, PDF_NAME(LastChar));
    if (!simple || !pdf_is_int(ctx, first) || !pdf_is_int(ctx, last)) return std::pair{0, 65535};
    return std::pair{pdf_to_int(ctx, first), pdf_to_int(ctx, last)};
  });
}

}  // namespace

std::optional<FontCodes> FontCodes::read(pdf_obj* font) {
  std::string subtype = subtype_of(font);
  bool simple = subtype == "Type1" || subtype == "TrueType" || subtype == "MMType1";
  if (!simple && subtype != "Type0") return std::nullopt;
  DescPtr desc;
  try {
    desc.reset(mu_call([&](fz_context* ctx) noexcept {
      return pdf_load_font(ctx, pdf_get_bound_document(ctx, font), nullptr, font);
    }));
  } catch (const MuError&) {
    return std::nullopt;
  }
  if (!desc || !desc->encoding || !desc->font) return std::nullopt;
  int length = simple ? 1 : 0;
  // A composite font is taken only if its encoding has a single codespace range of two-byte codes.
  // With mixed lengths, code_bytes could not tell how many bytes a code needs.
  if (!simple && desc->encoding->codespace_len == 1 && desc->encoding->codespace[0].n == 2) length = 2;
  if (length == 0) return std::nullopt;

  FontCodes out;
  out.differences_ok_ = simple && subtype != "TrueType" && type1_program(font);
  // The program is loaded a second time on its own for program_glyph. If that fails, lookup_ stays
  // null and no letter is addable. Copies of this object share the loaded font.
  if (out.differences_ok_)
    if (std::optional<std::string> program = font_program(font))
      if (FontPtr loaded = load_font_bytes(*program))
        out.lookup_ = std::shared_ptr<fz_font>(loaded.release(), [](fz_font* f) { fz_drop_font(mu_ctx(), f); });
  int last = length == 1 ? 255 : 65535;
  std::vector<Glyph> found(size_t(last) + 1);
  pdf_font_desc* d = desc.get();
  mu_try([&](fz_context* ctx) noexcept {
    for (int code = 0; code <= last; ++code) {
      int cid = pdf_lookup_cmap(d->encoding, unsigned(code));
      if (cid < 0) continue;
      int gid = pdf_font_cid_to_gid(ctx, d, cid);
      // Glyph 0 is the missing-glyph shape, so its slot stays empty and the code counts as free
      // later.
      if (gid <= 0) continue;
      // MuPDF gives widths in thousandths of the em; 500 is kept as 0.5.
      found[size_t(code)] = {code, gid, unicode_of(d, cid), pdf_lookup_hmtx(ctx, d, cid).w / 1000.0};
    }
  });
  auto [first, last_stated] = stated_codes(font, simple);
  for (const Glyph& g : found) {
    if (g.gid <= 0) continue;
    // Kept before the range check below, so that a code outside the stated widths still counts as
    // taken and is not handed to another letter.
    if (simple) out.glyphs_.push_back(g);
    // A code outside the stated widths reaches its glyph only through the program's own
    // encoding, which other readers do not use: they show nothing there.
    if (g.code < first || g.code > last_stated) continue;
    // Codes arrive in rising order, so the first entry for a letter is its lowest code, the one
    // find returns when no width is given.
    if (g.unicode) out.codes_[g.unicode].push_back({code_bytes(g.code, length), g.width, g.gid});
  }
  return out;
}

const FontCode* FontCodes::find(char32_t c) const {
  auto it = codes_.find(c);
  return it == codes_.end() ? nullptr : &it->second.front();
}

const FontCode* FontCodes::find(char32_t c, double width) const {
  auto it = codes_.find(c);
  if (it == codes_.end()) return nullptr;
  const FontCode* best = &it->second.front();
  // For codes with widths 0.5 and 0.6, asking for 0.58 picks the second. A tie keeps the lower
  // code.
  for (const FontCode& code : it->second)
    if (std::abs(code.width - width) < std::abs(best->width - width)) best = &code;
  return best;
}

// The glyph of a letter in the program, through the Unicode map FreeType makes from its
// glyph names (the program as loaded on its own, not through the PDF's encoding).
int FontCodes::program_glyph(char32_t c) const {
  if (!lookup_) return 0;
  fz_font* font = lookup_.get();
  return mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, font, int(c)); });
}

bool FontCodes::addable(char32_t c) const { return differences_ok_ && program_glyph(c) > 0; }

// Spaces need no code here, and a repeated new letter is counted once. For a font that can't be
// extended, one letter without a code makes the answer false. Glyph names are not looked at,
// though extended needs them too, so its result must still be checked for null.
bool FontCodes::can_write(const std::u32string& text) const {
  size_t free_codes = 0;
  std::u32string added;
  for (char32_t c : text) {
    if (is_space(c) || find(c) || added.find(c) != std::u32string::npos) continue;
    if (!addable(c)) return false;
    added.push_back(c);
  }
  if (added.empty()) return true;
  // Code 0 is left out, as in extended. With 253 of the codes 1 to 255 taken, two new letters fit
  // and three don't.
  for (int code = 1; code < 256; ++code)
    if (std::none_of(glyphs_.begin(), glyphs_.end(), [&](const Glyph& g) { return g.code == code; })) ++free_codes;
  return added.size() <= free_codes;
}

// Returns null both when a letter can't be added and when there is nothing to add. These early
// returns leave the tables unchanged. Text using the added codes must be set in the returned font,
// since the one passed in is not altered.
ObjPtr FontCodes::extended(pdf_document* doc, pdf_obj* font, const std::u32string& text) {
  std::vector<Glyph> added;
  auto used = [&](int code) {
    auto same = [&](const Glyph& g) { return g.code == code; };
    return std::any_of(glyphs_.begin(), glyphs_.end(), same) || std::any_of(added.begin(), added.end(), same);
  };
  // Codes are handed out from the top down: if 255 is taken and 254 is free, the first new letter
  // gets 254. A code just given is found in added, so the next letter moves on.
  int next = 255;
  for (char32_t c : text) {
    if (is_space(c) || find(c) || std::any_of(added.begin(), added.end(), [&](const Glyph& g) { return g.unicode == c; }))
      continue;
    int gid = differences_ok_ ? program_glyph(c) : 0;
    if (gid <= 0) return nullptr;
    while (next > 0 && used(next)) --next;
    if (next <= 0) return nullptr;
    fz_font* program = lookup_.get();
    double width = mu_call([&](fz_context* ctx) noexcept { return double(fz_advance_glyph(ctx, program, gid, 0)); });
    added.push_back({next, gid, c, width});
  }
  if (added.empty()) return nullptr;

  std::vector<Glyph> all = glyphs_;
  all.insert(all.end(), added.begin(), added.end());
  // The order matters below: the first and last entries give FirstChar and LastChar, and the
  // Widths loop walks the list once alongside the codes.
  std::sort(all.begin(), all.end(), [](const Glyph& a, const Glyph& b) { return a.code < b.code; });
  std::vector<std::string> names;
  for (const Glyph& g : all) names.push_back(glyph_name(lookup_.get(), g.gid));
  // One nameless glyph, old or new, stops the whole change, because Differences can refer to
  // glyphs only by name.
  if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); })) return nullptr;
  std::vector<std::pair<int, char32_t>> unicode;
  for (const Glyph& g : all)
    if (g.unicode) unicode.push_back({g.code, g.unicode});
  std::string cmap = to_unicode_cmap(unicode);
  int first = all.front().code, last = all.back().code;

  // Every code written out by name: the base encoding no longer matters to any reader.
  pdf_obj* copy = nullptr;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* dict = nullptr;
    fz_buffer* buffer = nullptr;
    // fz_try is built on setjmp, so variables assigned inside it and dropped in fz_always must be
    // marked to keep their values after an error.
    fz_var(dict);
    fz_var(buffer);
    fz_try(ctx) {
      dict = pdf_copy_dict(ctx, font);
      pdf_obj* encoding = pdf_dict_put_dict(ctx, dict, PDF_NAME(Encoding), 2);
      pdf_dict_put(ctx, encoding, PDF_NAME(Type), PDF_NAME(Encoding));
      pdf_obj* differences = pdf_dict_put_array(ctx, encoding, PDF_NAME(Differences), int(all.size()) * 2);
      for (size_t k = 0; k < all.size(); ++k) {
        pdf_array_push_int(ctx, differences, all[k].code);
        pdf_array_push_name(ctx, differences, names[k].c_str());
      }
      pdf_dict_put_int(ctx, dict, PDF_NAME(FirstChar), first);
      pdf_dict_put_int(ctx, dict, PDF_NAME(LastChar), last);
      pdf_obj* widths = pdf_dict_put_array(ctx, dict, PDF_NAME(Widths), last - first + 1);
      size_t at = 0;
      for (int code = first; code <= last; ++code) {
        double w = 0;
        // Widths needs an entry for each code in the range: codes 65 and 67 give three entries,
        // with 0 for 66. The em fraction goes back to thousandths here.
        if (at < all.size() && all[at].code == code) w = all[at++].width * 1000;
        pdf_array_push_real(ctx, widths, w);
      }
      buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(cmap.data()), cmap.size());
      pdf_obj* stream = pdf_add_stream(ctx, doc, buffer, nullptr, 0);
      // This call takes over the stream reference, so the cleanup below drops only the dictionary
      // and the buffer.
      pdf_dict_put_drop(ctx, dict, PDF_NAME(ToUnicode), stream);
      copy = pdf_add_object(ctx, doc, dict);
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, dict);
      fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
  // The added letters had no entry before. Their codes are one byte long because only simple fonts
  // get this far.
  for (const Glyph& g : added) codes_[g.unicode] = {{code_bytes(g.code, 1), g.width, g.gid}};
  glyphs_ = std::move(all);
  return ObjPtr(copy);
}

}  // namespace oz
