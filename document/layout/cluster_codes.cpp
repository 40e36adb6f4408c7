/*
 * Rewrites the text of a PDF so that each glyph of a cluster marked with ActualText reads its own
 * share of the cluster's letters. Each content stream is parsed into clusters and loose shows,
 * which become edits at byte offsets that are spliced in together. Where a glyph must read or
 * advance differently, its font gives out an added code for it; streams share fonts, so added
 * codes are gathered in memory and written to the font objects only after the last stream. A
 * cluster that doesn't fit what the code can handle is left as it was.
 */
#include "document/layout/cluster_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "document/layout/glyph_copies.h"
#include "document/mupdf/mu_handles.h"
#include "document/text/unicode_text.h"

namespace oz::layout {

namespace {

using Letters = std::u32string;

// ---- letters

// A vowel sign drawn as two glyphs (Tamil ொ around its letter) needs two letters for them.
Letters taken_apart(const Letters& letters) {
  Letters out;
  for (char32_t c : letters) append_letter_parts(out, c);
  return out;
}

// Whole ranges are taken, with the marks and digits inside them: U+0661 counts as much as a
// letter.
bool right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// An empty part matches nowhere: a glyph with no known reading must not claim a place among the
// letters. `at` may be at most letters.size(), or compare throws.
bool starts_at(const Letters& letters, size_t at, const Letters& part) {
  return !part.empty() && letters.compare(at, part.size(), part) == 0;
}

Letters from_utf16(const std::vector<unsigned>& units) {
  Letters out;
  for (size_t i = 0; i < units.size(); ++i) {
    unsigned u = units[i];
    // A pair joins into one letter: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A
    // lone surrogate, or a value already above 0xFFFF, goes through unchanged.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out += char32_t(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      out += char32_t(u);
    }
  }
  return out;
}

// ActualText as cairo writes it: UTF-16BE after its byte order mark.
Letters from_text_string(const std::string& bytes) {
  // Without the mark the result is empty, and spell_cluster passes over a cluster without letters.
  // An odd byte at the end is dropped.
  if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFE || uint8_t(bytes[1]) != 0xFF) return {};
  std::vector<unsigned> units;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) units.push_back(unsigned(uint8_t(bytes[i])) << 8 | uint8_t(bytes[i + 1]));
  return from_utf16(units);
}

void append_hex(std::string& out, unsigned value, int digits) {
  static const char* HEX = "0123456789abcdef";
  // Highest digit first, padded with zeros: 0x2A in 4 digits gives 002a. Bits above the asked
  // digits are lost.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += HEX[(value >> shift) & 15];
}

std::string utf16_hex(const Letters& letters) {
  std::string out;
  for (char32_t c : letters) {
    // Letters past U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give
    // d83d and lower ten de00.
    if (c >= 0x10000) {
      append_hex(out, 0xD800 + ((c - 0x10000) >> 10), 4);
      append_hex(out, 0xDC00 + ((c - 0x10000) & 0x3FF), 4);
    } else {
      append_hex(out, unsigned(c), 4);
    }
  }
  return out;
}

// ---- content streams

// One element of a text-showing operator: glyph codes, or a move back (TJ's number, in
// thousandths of the font size).
struct ShowPart {
  // The move comes after the codes: [<0001>-50<0002>]TJ gives two parts, code 1 with back -50 and
  // code 2 with back 0. A positive number moves the pen left.
  std::vector<unsigned> codes;
  double back = 0;
};

// In a cluster: a Tj or TJ (its operands and operator at `at`, `len` bytes), or a Td.
struct ClusterStep {
  bool show;
  // Byte offsets into the stream as it was read; they hold until the edits are spliced in.
  size_t at = 0, len = 0;
  pdf_obj* font = nullptr;
  std::vector<ShowPart> parts;
  double tx = 0, ty = 0;  // a Td's move, in text space
};

struct Cluster {
  Letters letters;
  std::vector<ClusterStep> steps;
  bool plain = true;  // nothing but shows and Td inside
  bool font_between = false;  // a Tf between its steps
  bool at_line_start = false;  // the pen where the line starts, nothing shown since
  size_t actual_at = 0, actual_len = 0;  // its ActualText string
};

bool white(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool delimiter(char c) {
  return white(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '/' || c == '{' || c == '}' ||
         c == '%';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The clusters marked with ActualText in one content stream, as cairo writes them: glyphs
// of CID fonts in hex strings, the font chosen with Tf and kept by q and Q.
class ContentReader {
 public:
  // The bytes and the font dictionary are borrowed and must outlive the reader.
  ContentReader(std::string_view bytes, pdf_obj* fonts) : s_(bytes), fonts_(fonts) {}

  // Empty when the stream holds what cairo doesn't write (an inline picture).
  std::vector<Cluster> clusters() {
    std::vector<Cluster> out;
    size_t actual_at = 0, actual_len = 0;
    bool at_line_start = false;
    std::vector<pdf_obj*> font_stack;
    pdf_obj* font = nullptr;
    std::string last_name, actual_text;
    bool in_dict_actual = false, have_actual = false, in_array = false, literal_shown = false;
    std::vector<ShowPart> parts;
    std::vector<double> numbers;
    // Where the first operand since the last operator began, so that an edit can replace a show
    // together with its operands; npos between operators.
    size_t operands_at = std::string::npos;
    // `marks` counts the open marked contents; `cluster_marks` is the depth at which the current
    // cluster opened, or -1 outside one. Opened at depth 0, a cluster with a BMC nested in it
    // counts 1, 2, 1 and ends when EMC brings the count back to 0.
    int marks = 0, cluster_marks = -1;
    auto operand = [&] {
      if (operands_at == std::string::npos) operands_at = i_;
    };
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (white(c)) {
        ++i_;
        continue;
      }
      if (c == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
        continue;
      }
      operand();
      if (c == '/') {
        size_t start = ++i_;
        while (i_ < s_.size() && !delimiter(s_[i_])) ++i_;
        last_name = std::string(s_.substr(start, i_ - start));
        // The next string is then this key's value; another name or an operator before it clears
        // the flag.
        in_dict_actual = last_name == "ActualText";
        continue;
      }
      // A single < opens a hex string; << opens a dictionary and is stepped over below.
      if (c == '(' || (c == '<' && (i_ + 1 >= s_.size() || s_[i_ + 1] != '<'))) {
        bool is_hex = c == '<';
        size_t string_at = i_;
        std::string text = is_hex ? hex() : literal();
        if (in_dict_actual) {
          actual_text = text;
          actual_at = string_at;
          actual_len = i_ - string_at;
          have_actual = true;
        } else if (is_hex) {
          parts.push_back({codes(text), 0});
        } else {
          literal_shown = true;  // not how cairo shows a CID font's glyphs: the cluster is left as it is
        }
        in_dict_actual = false;
        continue;
      }
      if (c == '<' || c == '>') {
        i_ += 2;
        continue;
      }
      if (c == '[' || c == ']') in_array = c == '[';
      if (c == '[' || c == ']' || c == '{' || c == '}' || c == ')') {
        ++i_;
        continue;
      }
      size_t start = i_;
      while (i_ < s_.size() && !delimiter(s_[i_])) ++i_;
      std::string_view word = s_.substr(start, i_ - start);
      if (word.empty()) {
        ++i_;
        continue;
      }
      if (is_number(word)) {
        double value = std::strtod(std::string(word).c_str(), nullptr);
        numbers.push_back(value);
        if (in_array) {
          // A number before the array's first string gets a part without codes to hold it; numbers
          // in a row add up.
          if (parts.empty()) parts.push_back({});
          parts.back().back += value;
        }
        continue;
      }
      // an operator
      bool in_cluster = cluster_marks >= 0 && !out.empty();
      // The bytes of an inline picture can't be split into tokens, so nothing read from this
      // stream is kept, loose shows included.
      if (word == "BI") {
        loose_.clear();
        return {};
      }
      // The first group puts the pen at the start of a line, and a show moves it away. A cluster
      // notes this state when it opens, to tell whether positions in it can be counted from the
      // line start.
      if (word == "BT" || word == "Tm" || word == "Td" || word == "TD" || word == "T*") at_line_start = true;
      if (word == "Tj" || word == "TJ" || word == "'" || word == "\"") at_line_start = false;
      if (word == "q") {
        font_stack.push_back(font);
      } else if (word == "Q") {
        if (!font_stack.empty()) {
          font = font_stack.back();
          font_stack.pop_back();
        }
      } else if (word == "Tf") {
        // A name the resources don't have leaves `font` null, and clusters shown with it are later
        // passed over.
        font = fonts_ ? pdf_dict_gets(mu_ctx(), fonts_, last_name.c_str()) : nullptr;
        // widths and moves are then both in thousandths of the same size
        if (in_cluster && (numbers.size() != 1 || numbers[0] != 1)) out.back().plain = false;
        if (in_cluster && !out.back().steps.empty()) out.back().font_between = true;
      } else if (word == "BMC") {
        ++marks;
      } else if (word == "BDC") {
        // Inside an open cluster a nested ActualText starts no cluster of its own.
        if (have_actual && cluster_marks < 0) {
          out.push_back({from_text_string(actual_text), {}, true, false, at_line_start, actual_at, actual_len});
          cluster_marks = marks;
        }
        ++marks;
      } else if (word == "EMC") {
        if (marks > 0) --marks;
        if (marks == cluster_marks) cluster_marks = -1;
      } else if (in_cluster && (word == "Tj" || word == "TJ")) {
        // The step is recorded even then, but the cluster is no longer plain and won't be edited.
        if (literal_shown || parts.empty()) out.back().plain = false;
        out.back().steps.push_back({true, operands_at, i_ - operands_at, font, std::move(parts), 0, 0});
      } else if ((word == "Tj" || word == "TJ") && marks == 0 && !literal_shown && !parts.empty()) {
        // Taken only outside all marked content, since mark_ligatures wraps parts of these shows
        // in spans of its own.
        loose_.push_back({true, operands_at, i_ - operands_at, font, std::move(parts), 0, 0});
      } else if (in_cluster && word == "Td" && numbers.size() == 2) {
        out.back().steps.push_back({false, operands_at, i_ - operands_at, nullptr, {}, numbers[0], numbers[1]});
      } else if (in_cluster) {
        out.back().plain = false;
      }
      // Operands belong to one operator: what was gathered must not reach the next, or an
      // ActualText would attach to a later span.
      parts.clear();
      literal_shown = false;
      numbers.clear();
      operands_at = std::string::npos;
      have_actual = false;
      in_dict_actual = false;
    }
    return out;
  }

  // The shows outside any marked content, read by clusters().
  const std::vector<ClusterStep>& loose_shows() const { return loose_; }

 private:
  static bool is_number(std::string_view word) {
    // The word must not be empty: an empty one would pass as a number.
    return std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; });
  }

  std::string literal() {
    std::string out;
    // Unescaped parentheses nest: in (a(b)c) the first ) only brings the depth back to 0, and the
    // second ends the string.
    int depth = 0;
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '\\' && i_ < s_.size()) {
        char e = s_[i_++];
        switch (e) {
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case '\r':
            if (i_ < s_.size() && s_[i_] == '\n') ++i_;
            break;
          case '\n': break;
          default:
            if (e >= '0' && e <= '7') {
              int value = e - '0';
              // Up to three octal digits are taken: \101 is 1 * 64 + 0 * 8 + 1 = 65, the letter A.
              for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) value = value * 8 + (s_[i_++] - '0');
              out += char(value);
            } else {
              out += e;
            }
        }
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && depth-- == 0) break;
      out += c;
    }
    return out;
  }

  std::string hex() {
    std::string out;
    int high = -1;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '>') {
      int v = hex_value(s_[i_++]);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        out += char(high << 4 | v);
        high = -1;
      }
    }
    // A last digit without its pair counts as followed by 0: <abc> gives the bytes ab c0.
    if (high >= 0) out += char(high << 4);
    if (i_ < s_.size()) ++i_;
    return out;
  }

  // Two bytes a code, as CID fonts with Identity-H have them.
  static std::vector<unsigned> codes(const std::string& bytes) {
    std::vector<unsigned> out;
    for (size_t k = 0; k + 1 < bytes.size(); k += 2) out.push_back(unsigned(uint8_t(bytes[k])) << 8 | uint8_t(bytes[k + 1]));
    return out;
  }

  std::string_view s_;
  pdf_obj* fonts_;
  size_t i_ = 0;
  std::vector<ClusterStep> loose_;
};

// ---- fonts

constexpr unsigned kMaxCodes = 0xFFFF;

// A Type 0 font over a CID TrueType font with 2-byte codes: what each code reads, draws and
// advances, and the codes added for glyphs that read other letters in a cluster.
class FontCodes {
 public:
  static std::unique_ptr<FontCodes> read(pdf_document* doc, pdf_obj* font);

  // A code drawing `code`'s glyph that reads `letters` and moves on by `width` (thousandths).
  unsigned code_reading(unsigned code, const Letters& letters, float width) {
    if (code >= reads_.size()) return code;
    // The widths are compared exactly: a caller that changes nothing passes back the value it got
    // from width().
    if (reads_[code] == letters && widths_[code] == width) return code;
    // Keyed by glyph, not by code, so two codes drawing the same glyph share the added one.
    auto key = std::make_tuple(gids_[code], letters, width);
    if (auto found = made_.find(key); found != made_.end()) return found->second;
    // With no codes left the caller gets the old code back, with its old reading and width.
    if (reads_.size() >= kMaxCodes) return code;
    // The new code is the next index in reads_, gids_ and widths_, which must grow together;
    // sources_ grows for added codes only.
    unsigned added = unsigned(reads_.size());
    reads_.push_back(letters);
    sources_.push_back(gids_[code]);
    // Another width needs a glyph id of its own: MuPDF's reader takes widths by glyph.
    bool copy = width != widths_[code] && program_glyphs_ > 0 && program_glyphs_ + copies_.size() < kMaxCodes;
    // Copies are numbered after the program's own glyphs: with 40 glyphs in the program the first
    // copy is 40, the next 41. The id is worked out before copies_ grows.
    gids_.push_back(copy ? program_glyphs_ + unsigned(copies_.size()) : gids_[code]);
    if (copy) copies_.push_back({gids_[code], width});
    widths_.push_back(width);
    made_.emplace(std::move(key), added);
    return added;
  }

  // True for the codes the font came with, not for added ones. reads() and width() don't check
  // their index, so callers ask this first.
  bool knows(unsigned code) const { return code < first_added_; }
  const Letters& reads(unsigned code) const { return reads_[code]; }
  float width(unsigned code) const { return widths_[code]; }
  void write(pdf_document* doc) const;

 private:
  pdf_obj* font_ = nullptr;
  pdf_obj* cid_font_ = nullptr;
  std::vector<Letters> reads_;  // empty where nothing or U+FFFD is read
  std::vector<unsigned> gids_;
  // Element 0 belongs to code first_added_; write() falls back on these when the copies can't be
  // made.
  std::vector<unsigned> sources_;  // by added code: the glyph it draws
  std::vector<float> widths_;
  unsigned first_added_ = 0;
  pdf_obj* program_ = nullptr;  // the TrueType program
  unsigned program_glyphs_ = 0;
  std::vector<GlyphCopy> copies_;  // glyphs copied after the program's own
  std::map<std::tuple<unsigned, Letters, float>, unsigned> made_;
};

std::string stream_bytes(pdf_obj* stream) {
  BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept { return pdf_load_stream(ctx, stream); }));
  unsigned char* data = nullptr;
  size_t len = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, buffer.get(), &data); });
  // Copied out, as the storage belongs to the buffer, which is dropped on return.
  return std::string(reinterpret_cast<const char*>(data), len);
}

using CmapPtr = MuPtr<pdf_cmap, pdf_drop_cmap>;

// Returns null for a font that isn't Type 0 with Identity-H over CIDFontType2, or that has no
// ToUnicode stream or W array; its text is then left alone. W sets which codes are known: reads_,
// gids_ and widths_ all get the length of its highest code plus one.
std::unique_ptr<FontCodes> FontCodes::read(pdf_document* doc, pdf_obj* font) {
  fz_context* ctx = mu_ctx();
  pdf_obj *cid_font = nullptr, *to_unicode = nullptr, *widths = nullptr, *map = nullptr;
  bool fits = false;
  float default_width = 1000;
  mu_try([&](fz_context* ctx) noexcept {
    cid_font = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
    to_unicode = pdf_dict_get(ctx, font, PDF_NAME(ToUnicode));
    widths = pdf_dict_get(ctx, cid_font, PDF_NAME(W));
    map = pdf_dict_get(ctx, cid_font, PDF_NAME(CIDToGIDMap));
    if (pdf_dict_get(ctx, cid_font, PDF_NAME(DW))) default_width = pdf_dict_get_real(ctx, cid_font, PDF_NAME(DW));
    fits = pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type0)) &&
           pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Encoding)), PDF_NAME(Identity_H)) &&
           pdf_name_eq(ctx, pdf_dict_get(ctx, cid_font, PDF_NAME(Subtype)), PDF_NAME(CIDFontType2)) &&
           pdf_is_stream(ctx, to_unicode) && pdf_is_array(ctx, widths) && (!map || pdf_is_stream(ctx, map) || pdf_name_eq(ctx, map, PDF_NAME(Identity)));
  });
  if (!fits) return nullptr;
  auto codes = std::make_unique<FontCodes>();
  codes->font_ = font;
  codes->cid_font_ = cid_font;
  // cairo gives every glyph of its subset a width: W covers the codes the font has.
  int n = pdf_array_len(ctx, widths);
  // W mixes two forms, `first [w w ...]` and `first last w`. [0 [500 600] 5 7 300] gives codes 0
  // and 1 the widths 500 and 600, codes 5 to 7 the width 300, and codes 2 to 4 the default width
  // that resize fills in.
  for (int k = 0; k + 1 < n;) {
    int first = pdf_to_int(ctx, pdf_array_get(ctx, widths, k));
    pdf_obj* next = pdf_array_get(ctx, widths, k + 1);
    auto put = [&](int code, float w) {
      if (code < 0 || code >= int(kMaxCodes)) return;
      if (size_t(code) >= codes->widths_.size()) codes->widths_.resize(size_t(code) + 1, default_width);
      codes->widths_[size_t(code)] = w;
    };
    if (pdf_is_array(ctx, next)) {
      int m = pdf_array_len(ctx, next);
      for (int j = 0; j < m; ++j) put(first + j, pdf_to_real(ctx, pdf_array_get(ctx, next, j)));
      k += 2;
    } else if (k + 2 < n) {
      int last = pdf_to_int(ctx, next);
      float w = pdf_to_real(ctx, pdf_array_get(ctx, widths, k + 2));
      // A huge `last` can't keep the loop running: it stops after kMaxCodes steps.
      for (int code = first; code <= last && code - first < int(kMaxCodes); ++code) put(code, w);
      k += 3;
    } else {
      break;
    }
  }
  size_t count = codes->widths_.size();
  codes->gids_.resize(count);
  // Without a map stream the code is the glyph id. A stream replaces that with two bytes a code,
  // high byte first; codes past its end keep their own number.
  for (size_t code = 0; code < count; ++code) codes->gids_[code] = unsigned(code);
  if (pdf_is_stream(ctx, map)) {
    std::string bytes = stream_bytes(map);
    for (size_t code = 0; code < count && 2 * code + 1 < bytes.size(); ++code)
      codes->gids_[code] = unsigned(uint8_t(bytes[2 * code])) << 8 | uint8_t(bytes[2 * code + 1]);
  }
  CmapPtr cmap(mu_call([&](fz_context* ctx) noexcept { return pdf_load_embedded_cmap(ctx, doc, to_unicode); }));
  codes->reads_.resize(count);
  for (size_t code = 0; code < count; ++code) {
    int out[PDF_MRANGE_CAP];
    int len = pdf_lookup_cmap_full(cmap.get(), unsigned(code), out);
    std::vector<unsigned> units;
    for (int j = 0; j < len; ++j) units.push_back(unsigned(out[j]));
    Letters letters = from_utf16(units);
    // U+FFFD stands for an unknown letter, so the reading stays empty, which starts_at matches
    // with nothing.
    if (letters != U"\uFFFD") codes->reads_[code] = letters;
  }
  codes->first_added_ = unsigned(count);
  pdf_obj* program = pdf_dict_get(ctx, pdf_dict_get(ctx, cid_font, PDF_NAME(FontDescriptor)), PDF_NAME(FontFile2));
  // With a map stream program_glyphs_ stays 0, and code_reading then adds codes without copying
  // glyphs.
  if (pdf_is_stream(ctx, program) && !pdf_is_stream(ctx, map)) {
    codes->program_ = program;
    codes->program_glyphs_ = glyph_count(stream_bytes(program));
  }
  return codes;
}

// Builds the whole table anew, old codes and added ones, since it replaces the font's own. Code
// 0x2a reading fi becomes <002a> <00660069>; codes with no reading are left out.
std::string to_unicode_cmap(const std::vector<Letters>& reads) {
  std::string entries;
  int in_block = 0;
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n"
      "<< /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <ffff>\nendcodespacerange\n";
  auto flush = [&] {
    if (in_block == 0) return;
    out += std::to_string(in_block) + " beginbfchar\n" + entries + "endbfchar\n";
    entries.clear();
    in_block = 0;
  };
  for (size_t code = 0; code < reads.size(); ++code) {
    if (reads[code].empty()) continue;
    entries += "<";
    append_hex(entries, unsigned(code), 4);
    entries += "> <" + utf16_hex(reads[code]) + ">\n";
    // A bfchar block may hold at most 100 entries, so a full one is closed and the next begun.
    if (++in_block == 100) flush();
  }
  flush();
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

BufferPtr buffer_of(const std::string& bytes) {
  return BufferPtr(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }));
}

// Meant to run once per font, after all streams: it appends the added widths to W, and a second
// run would append them again.
void FontCodes::write(pdf_document* doc) const {
  if (reads_.size() == first_added_) return;
  std::vector<unsigned> gids = gids_;
  if (!copies_.empty()) {
    std::string program = with_glyph_copies(stream_bytes(program_), copies_);
    if (program.empty()) {
      // Without the copies no id may point past the program's own glyphs, so each added code goes
      // back to the glyph it was to copy.
      std::copy(sources_.begin(), sources_.end(), gids.begin() + first_added_);
    } else {
      BufferPtr bytes = buffer_of(program);
      mu_try([&](fz_context* ctx) noexcept {
        pdf_update_stream(ctx, doc, program_, bytes.get(), 0);
        pdf_dict_del(ctx, program_, PDF_NAME(Length1));
        // Length1 is the size of the program before compression and must follow the new bytes.
        pdf_dict_put_int(ctx, program_, PDF_NAME(Length1), int64_t(fz_buffer_storage(ctx, bytes.get(), nullptr)));
      });
    }
  }
  std::string map;
  for (unsigned gid : gids) {
    // Two bytes a code, high first, for old and added codes alike: glyph 0x0128 gives 01 28.
    map += char(gid >> 8);
    map += char(gid & 0xFF);
  }
  BufferPtr map_bytes = buffer_of(map);
  BufferPtr cmap_bytes = buffer_of(to_unicode_cmap(reads_));
  mu_try([&](fz_context* ctx) noexcept {
    pdf_dict_put_drop(ctx, cid_font_, PDF_NAME(CIDToGIDMap), pdf_add_stream(ctx, doc, map_bytes.get(), nullptr, 0));
    pdf_dict_put_drop(ctx, font_, PDF_NAME(ToUnicode), pdf_add_stream(ctx, doc, cmap_bytes.get(), nullptr, 0));
    pdf_obj* w = pdf_dict_get(ctx, cid_font_, PDF_NAME(W));
    // The added widths go in as one more `first [w w ...]` entry, a form read() takes apart too.
    pdf_array_push_int(ctx, w, first_added_);
    pdf_obj* added = pdf_array_push_array(ctx, w, reads_.size() - first_added_);
    for (size_t code = first_added_; code < widths_.size(); ++code) pdf_array_push_real(ctx, added, widths_[code]);
  });
}

// ---- the document

class Speller {
 public:
  explicit Speller(pdf_document* doc) : doc_(doc) {}

  void run() {
    fz_context* ctx = mu_ctx();
    int pages = mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc_); });
    for (int k = 0; k < pages; ++k) {
      pdf_obj* page = mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_page_obj(ctx, doc_, k); });
      pdf_obj* resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
      pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
      // Contents is one stream or an array of them; each stream of an array is parsed and
      // rewritten by itself.
      if (pdf_is_stream(ctx, contents)) spell_stream(contents, resources);
      else
        for (int j = 0, n = pdf_array_len(ctx, contents); j < n; ++j) spell_stream(pdf_array_get(ctx, contents, j), resources);
      spell_forms(resources);
    }
    // Only now is each font's list of added codes complete, as any later page or form may use the
    // font again.
    for (const auto& [num, codes] : fonts_)
      if (codes) codes->write(doc_);
  }

 private:
  void spell_forms(pdf_obj* resources) {
    fz_context* ctx = mu_ctx();
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int j = 0, n = pdf_dict_len(ctx, xobjects); j < n; ++j) {
      pdf_obj* form = pdf_dict_get_val(ctx, xobjects, j);
      if (!pdf_is_stream(ctx, form) || !pdf_name_eq(ctx, pdf_dict_get(ctx, form, PDF_NAME(Subtype)), PDF_NAME(Form))) continue;
      // A form used by several pages is spelled once, and forms that refer to each other in a
      // circle end here.
      if (!forms_seen_.insert(pdf_to_num(ctx, form)).second) continue;
      pdf_obj* own = pdf_dict_get(ctx, form, PDF_NAME(Resources));
      // A form without resources of its own takes its font names from those it is used with.
      spell_stream(form, own ? own : resources);
      if (own) spell_forms(own);
    }
  }

  FontCodes* codes_of(pdf_obj* font) {
    if (!font) return nullptr;
    int num = pdf_to_num(mu_ctx(), font);
    auto found = fonts_.find(num);
    // A null result is stored as well, so a font that doesn't fit is looked at only once.
    if (found == fonts_.end()) found = fonts_.emplace(num, FontCodes::read(doc_, font)).first;
    return found->second.get();
  }

  void spell_stream(pdf_obj* stream, pdf_obj* resources) {
    if (!pdf_is_stream(mu_ctx(), stream)) return;
    std::string bytes = stream_bytes(stream);
    pdf_obj* fonts = pdf_dict_get(mu_ctx(), resources, PDF_NAME(Font));
    std::vector<Edit> edits;
    ContentReader reader(bytes, fonts);
    for (const Cluster& cluster : reader.clusters()) spell_cluster(cluster, edits);
    for (const ClusterStep& show : reader.loose_shows()) mark_ligatures(show, edits);
    if (edits.empty()) return;
    // The edits don't overlap and their offsets count in the old bytes, so after sorting one pass
    // copies what lies between them. An edit starting before `from` would make the length passed
    // to append wrap round.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    std::string out;
    size_t from = 0;
    for (const Edit& edit : edits) {
      out.append(bytes, from, edit.at - from);
      out += edit.text;
      from = edit.at + edit.len;
    }
    out.append(bytes, from, std::string::npos);
    BufferPtr buffer = buffer_of(out);
    mu_try([&](fz_context* ctx) noexcept { pdf_update_stream(ctx, doc_, stream, buffer.get(), 0); });
  }

  struct Edit {
    size_t at, len;
    std::string text;
  };

  struct Glyph {
    size_t step, part;
    unsigned code;
  };

  // How far each glyph's next one stands beyond where its width ends (thousandths), where
  // that is known: a zero-width mark drawn back over its letter ends before the next letter
  // starts, which readers take for a space. Widths that reach the next glyph close the gaps.
  static std::vector<double> jumps(const Cluster& cluster, const std::vector<Glyph>& glyphs, const FontCodes& codes) {
    std::vector<double> out(glyphs.size(), 0);
    const auto& steps = cluster.steps;
    size_t g = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
      if (!steps[k].show) continue;
      // Td counts from the line start, so a Td after this show tells where the next one begins
      // only if this show began at the line start too.
      bool at_line_start = k > 0 && !steps[k - 1].show;
      double pen = 0;
      size_t last = glyphs.size();
      const auto& parts = steps[k].parts;
      for (size_t p = 0; p < parts.size(); ++p) {
        for (unsigned code : parts[p].codes) {
          pen += codes.width(code);
          last = g++;
        }
        pen -= parts[p].back;
        bool glyphs_follow = std::any_of(parts.begin() + long(p) + 1, parts.end(), [](const ShowPart& part) { return !part.codes.empty(); });
        // TJ subtracts its number, so the jump is its negative: back -50 after a glyph 500 wide
        // puts the next at 550, a jump of 50, while back 300 gives -300. It is set on the part's
        // last glyph, and only when more glyphs follow in this show.
        if (last < glyphs.size() && glyphs[last].part == p && glyphs_follow) out[last] = -parts[p].back;
      }
      bool moved_then_shown = k + 2 < steps.size() && !steps[k + 1].show && steps[k + 2].show;
      // With one glyph 500 wide and then 0.45 0 Td, the next show starts at 450, so the jump is
      // 450 - 500 = -50.
      if (at_line_start && moved_then_shown && last < glyphs.size() && !parts.empty() && parts.back().back == 0)
        out[last] = steps[k + 1].tx * 1000 - pen;
    }
    return out;
  }

  // Three decimals without trailing zeros: 12.500 gives 12.5 and 100.000 gives 100, as trimming
  // stops at the point. A tiny negative value gives 0, not -0.
  static std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
  }

  // Works in two steps: it collects the glyphs in drawing order and divides the letters among
  // them, then writes each show again as a TJ with the codes found. Up to the second step it may
  // return at any point, as no edit or code has been added yet.
  void spell_cluster(const Cluster& cluster, std::vector<Edit>& edits) {
    if (!cluster.plain || cluster.letters.empty()) return;
    pdf_obj* font = nullptr;
    // All shows must use one and the same font: the first show sets `font`, and a null or a
    // different one ends the work.
    for (const ClusterStep& step : cluster.steps)
      if (step.show && (font ? step.font != font : !(font = step.font))) return;
    FontCodes* codes = codes_of(font);
    if (!codes) return;
    // One right-to-left letter is enough to send the whole cluster the other way.
    if (std::any_of(cluster.letters.begin(), cluster.letters.end(), right_to_left)) {
      spell_right_to_left(cluster, *codes, edits);
      return;
    }
    std::vector<Glyph> glyphs;
    std::vector<Letters> own;
    Letters read;
    for (size_t k = 0; k < cluster.steps.size(); ++k)
      for (size_t p = 0; p < cluster.steps[k].parts.size(); ++p)
        for (unsigned code : cluster.steps[k].parts[p].codes) {
          // A code outside the font's own table has no reading to go by, so the whole cluster
          // stays.
          if (!codes->knows(code)) return;
          glyphs.push_back({k, p, code});
          own.push_back(codes->reads(code));
          read += own.back();
        }
    if (glyphs.empty()) return;
    std::vector<double> jump = jumps(cluster, glyphs, *codes);
    // A glyph moved back over (a mark above its letter) leaves as large a step back, which
    // readers take for a new line: the glyph before it ends where it starts, narrower.
    for (size_t g = 0; g < jump.size(); ++g)
      if (!(std::fabs(jump[g]) > 0.5 && std::fabs(jump[g]) < 1000 && codes->width(glyphs[g].code) + jump[g] >= 0)) jump[g] = 0;
    // Jumps of half a unit or less, of 1000 or more, or that would make the width negative are
    // gone by now: width 200 with a jump of -300 would end at -100.
    bool moved = std::any_of(jump.begin(), jump.end(), [](double j) { return j != 0; });
    if (read == cluster.letters && !moved) return;
    // When the readings are right and only widths must change, each glyph keeps its own letters.
    std::vector<Letters> spelled = read == cluster.letters ? own : glyph_letters(own, cluster.letters);
    if (spelled.empty()) return;
    size_t g = 0;
    for (size_t k = 0; k < cluster.steps.size(); ++k) {
      const ClusterStep& step = cluster.steps[k];
      if (!step.show) continue;
      // A Tj becomes a TJ too, so that moves can stand between the codes.
      std::string text = "[";
      for (const ShowPart& part : step.parts) {
        double back = part.back;
        if (!part.codes.empty()) {
          text += "<";
          for (unsigned code : part.codes) {
            float width = codes->width(code) + float(jump[g]);
            // a width taken from the move after it: that move is made by the width now
            if (jump[g] != 0 && &part != &step.parts.back()) back += jump[g];
            append_hex(text, codes->code_reading(code, spelled[g], width), 4);
            ++g;
          }
          text += ">";
        }
        if (std::fabs(back) > 1e-3) text += number_text(back);
      }
      edits.push_back({step.at, step.len, text + "]TJ"});
    }
  }

  // Poppler lays a span's or a glyph's letters out left to right and then turns the whole
  // right-to-left line round, so it reads a right-to-left cluster from reversed ActualText.
  static Edit reversed_actual_text(size_t at, size_t len, const Letters& letters) {
    // Turned round letter by letter before encoding, so surrogate pairs keep their inner order.
    Letters reversed(letters.rbegin(), letters.rend());
    return {at, len, "<feff" + utf16_hex(reversed) + ">"};
  }

  struct Placed {
    unsigned code;
    double x, y;  // in thousandths of text space, from the line start before the cluster
  };

  // Text space units need more decimals than number_text gives: 0.000001 here is a thousandth of a
  // TJ unit.
  static std::string move_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
  }

  // A right-to-left cluster is drawn marks first. It is drawn again base letters first, so
  // readers going by glyphs read its letters in order and the span starts where its letter
  // does; its last glyph reaches the cluster's far end, so no gap opens in the word.
  void spell_right_to_left(const Cluster& cluster, FontCodes& codes, std::vector<Edit>& edits) {
    // The steps are replaced as one stretch of bytes, so a Tf between them would be lost.
    if (cluster.font_between || cluster.steps.empty()) return;
    const bool from_line_start = cluster.at_line_start || !cluster.steps.front().show;  // else from the pen, wherever it is
    std::vector<Placed> glyphs;
    // lx and ly are the current line start and pen the distance shown since; a glyph's x is lx +
    // pen.
    double lx = 0, ly = 0, pen = 0;
    for (const ClusterStep& step : cluster.steps) {
      if (!step.show) {
        // The glyphs so far are placed from the pen, whose distance to the line start isn't known,
        // so a Td after them can't be set against them.
        if (!from_line_start && !glyphs.empty()) return;
        lx += step.tx * 1000;
        ly += step.ty * 1000;
        pen = 0;
        continue;
      }
      for (const ShowPart& part : step.parts) {
        for (unsigned code : part.codes) {
          if (!codes.knows(code)) return;
          glyphs.push_back({code, lx + pen, ly});
          pen += codes.width(code);
        }
        pen -= part.back;
      }
    }
    if (glyphs.empty()) return;
    double far_end = -1e300;
    for (const Placed& g : glyphs) far_end = std::max(far_end, g.x + codes.width(g.code));
    // Glyphs with a width go first, those without after them; the partition is stable, so each
    // group keeps its drawing order.
    std::stable_partition(glyphs.begin(), glyphs.end(), [&](const Placed& g) { return codes.width(g.code) > 0; });
    std::vector<Letters> own;
    for (const Placed& g : glyphs) own.push_back(codes.reads(g.code));
    std::vector<Letters> spelled = glyph_letters(own, cluster.letters);
    if (spelled.empty()) return;
    std::string text;
    double at_x = 0, at_y = 0;  // the line start (from_line_start) or the pen as the text goes
    if (!from_line_start) text = "[";
    for (size_t g = 0; g < glyphs.size(); ++g) {
      float width = codes.width(glyphs[g].code);
      // A letter 600 wide at 0 with its zero-width mark at 200: the mark comes last and gets
      // max(0, 600 - 200) = 400, ending where the cluster ends.
      if (g + 1 == glyphs.size()) width = float(std::max<double>(width, far_end - glyphs[g].x));
      unsigned code = codes.code_reading(glyphs[g].code, spelled[g], width);
      std::string hex;
      append_hex(hex, code, 4);
      if (from_line_start) {
        // Td counts from the line start the last Td set, so each move is the difference to the
        // glyph before: x of 0 and then 200 gives 0 0 Td and 0.2 0 Td.
        text += move_text((glyphs[g].x - at_x) / 1000) + " " + move_text((glyphs[g].y - at_y) / 1000) + " Td\n<" + hex + ">Tj\n";
        at_x = glyphs[g].x;
        at_y = glyphs[g].y;
      } else {
        // Here the pen has moved on by the last width: after a letter 600 wide at 0, a mark at 200
        // needs the number 600 - 200 = 400, a step back.
        if (std::fabs(glyphs[g].x - at_x) > 1e-3) text += number_text(at_x - glyphs[g].x);
        text += "<" + hex + ">";
        at_x = glyphs[g].x + width;
      }
    }
    // The text goes on from where the cluster as drawn left it.
    if (from_line_start) {
      // A later Td counts from the line start, so that is put back first. The TJ then moves the
      // pen on without drawing, its number negative because TJ subtracts.
      text += move_text((lx - at_x) / 1000) + " " + move_text((ly - at_y) / 1000) + " Td\n";
      if (std::fabs(pen) > 1e-3) text += "[()" + number_text(-pen) + "]TJ\n";
    } else {
      if (std::fabs(pen - at_x) > 1e-3) text += number_text(at_x - pen);
      text += "]TJ";
    }
    // The ActualText string stands before the steps, in the operands of the BDC, so the two edits
    // don't overlap.
    edits.push_back(reversed_actual_text(cluster.actual_at, cluster.actual_len, cluster.letters));
    const ClusterStep& last = cluster.steps.back();
    edits.push_back({cluster.steps.front().at, last.at + last.len - cluster.steps.front().at, text});
  }

  // A ligature of right-to-left letters drawn outside any span (لله) reads reversed in
  // Poppler: it gets a span of its own with its letters reversed there.
  void mark_ligatures(const ClusterStep& show, std::vector<Edit>& edits) {
    FontCodes* codes = codes_of(show.font);
    if (!codes) return;
    // Only a glyph that reads several letters, all right-to-left, needs a span; a single letter
    // reads the same either way round.
    auto ligature = [&](unsigned code) {
      if (!codes->knows(code)) return false;
      const Letters& reads = codes->reads(code);
      return reads.size() > 1 && std::all_of(reads.begin(), reads.end(), right_to_left);
    };
    bool any = false;
    for (const ShowPart& part : show.parts) any = any || std::any_of(part.codes.begin(), part.codes.end(), ligature);
    if (!any) return;
    std::string text, open;
    auto close = [&] {
      // The pen carries on from one show to the next, so cutting one TJ into several moves
      // nothing.
      if (!open.empty()) text += "[" + open + "]TJ\n";
      open.clear();
    };
    for (const ShowPart& part : show.parts) {
      for (unsigned code : part.codes) {
        std::string hex;
        append_hex(hex, code, 4);
        if (!ligature(code)) {
          open += "<" + hex + ">";
          continue;
        }
        close();
        // Only the text of this edit is used, inside the new span; its place and length play no
        // part.
        Edit actual = reversed_actual_text(0, 0, codes->reads(code));
        text += "/Span << /ActualText " + actual.text + " >> BDC\n[<" + hex + ">]TJ\nEMC\n";
      }
      // After a ligature the move opens the next array, as in [-20<0005>]TJ, so the span holds the
      // glyph alone.
      if (std::fabs(part.back) > 1e-3) open += number_text(part.back);
    }
    close();
    edits.push_back({show.at, show.len, text});
  }

  pdf_document* doc_;
  std::map<int, std::unique_ptr<FontCodes>> fonts_;  // by object number; null for fonts left as they are
  std::set<int> forms_seen_;
};

}  // namespace

// Shares the letters out among the glyphs in order: each gets at least one, and the last takes
// what is left. With the readings a, none and c and the letters abxc the result is a, bx, c: the
// second glyph reads up to where the third's reading begins.
std::vector<Letters> glyph_letters(const std::vector<Letters>& own, const Letters& given) {
  const size_t n = own.size();
  Letters letters = n > given.size() ? taken_apart(given) : given;
  // Empty means the letters can't be divided: there are no glyphs, or more glyphs than letters
  // even when taken apart.
  if (n == 0 || n > letters.size()) return {};
  std::vector<Letters> out(n);
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t later = n - i - 1;  // glyphs still to read at least one letter each
    // at + 1 is at most last_end, because the glyphs before left a letter for each one after them;
    // so a single letter is a valid choice when no reading matches.
    size_t last_end = letters.size() - later;
    size_t end = at + 1;
    if (later == 0) {
      end = letters.size();
    } else if (starts_at(letters, at, own[i]) && at + own[i].size() <= last_end) {
      end = at + own[i].size();
    } else {
      for (size_t cut = at + 1; cut <= last_end; ++cut)
        if (starts_at(letters, cut, own[i + 1])) {
          end = cut;
          break;
        }
    }
    out[i] = letters.substr(at, end - at);
    at = end;
  }
  return out;
}

// Changes the streams and fonts of `doc` in place.
void spell_clusters(pdf_document* doc) { Speller(doc).run(); }

}  // namespace oz::layout
