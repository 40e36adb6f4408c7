/*
 * Turns text into PDF content operators and adds them at the end of a page's contents. use_font
 * comes first: it finds or adds the font resource and answers a PlacedFont, whose encoding then
 * governs how text is encoded and spaced. A TextWriter collects pieces, each a baseline point with
 * a finished Tj or TJ operation, and its write joins them into one BT/ET block, turning page-space
 * points into PDF user space only then. append_page_content wraps the old contents once and adds
 * later blocks behind them. The writer holds the PlacedFont by reference, so the font must outlive
 * it.
 */
#include "document/text/text_writer.h"

#include <cmath>
#include <cstdio>

#include "document/fonts/font_names.h"
#include "document/fonts/font_subset.h"
#include "document/fonts/page_fonts.h"
#include "document/text/unicode_text.h"

namespace oz {

namespace {

// The resources may be inherited from the page tree, so the dictionary answered can be shared with
// other pages, and a name found in it may be in use elsewhere. The pointer is borrowed from the
// page: callers must not drop it.
pdf_obj* font_dict(pdf_page* page) {
  return mu_call([&](fz_context* ctx) noexcept {
    pdf_obj* resources = pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources));
    if (!resources) resources = pdf_dict_put_dict(ctx, page->obj, PDF_NAME(Resources), 2);
    pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
    if (!fonts) fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 2);
    return fonts;
  });
}

std::string name_at(pdf_obj* dict, pdf_obj* key) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_to_name(ctx, pdf_dict_get(ctx, dict, key)); });
}

// Whether an existing resource is the font we would add (`embedded`: its program as added).
bool same_placed(pdf_obj* existing, const ResolvedFont& font, const std::optional<std::string>& embedded) {
  // A Type 1 program is embedded whole, so it is compared with the font's full bytes. Other
  // programs are compared as cut for the text: when two texts give different cuts of one font, the
  // second is not the same and gets a name of its own.
  if (font.bytes && is_type1_program(*font.bytes)) {
    return name_at(existing, PDF_NAME(Subtype)) == "Type1" && font_program(existing) == font.bytes;
  }
  if (font.bytes) {
    return name_at(existing, PDF_NAME(Subtype)) == "Type0" && name_at(existing, PDF_NAME(Encoding)) == "Identity-H" &&
           font_program(existing) == embedded;
  }
  // Without bytes only a built-in font can match. When there is no base name for the resource the
  // answer is false, so a taken name is passed over.
  const char* base = builtin_base14(font.resource);
  return base && name_at(existing, PDF_NAME(Subtype)) == "Type1" && name_at(existing, PDF_NAME(BaseFont)) == base &&
         name_at(existing, PDF_NAME(Encoding)) == "WinAnsiEncoding";
}

// Pads with zeros to at least `digits`: 0x41 with 4 digits is written 0041.
void hex(std::string& out, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  out += buf;
}

int glyph_of(const PlacedFont& font, char32_t c) {
  return mu_call([&](fz_context* ctx) noexcept { return fz_encode_character(ctx, font.font.get(), int(c)); });
}

// The text as a PDF hex string in the font's encoding.
std::string encoded(const PlacedFont& font, const std::u32string& text) {
  // The order of the cases matters: codes of the page's font win over glyph ids. Glyph ids take
  // four digits because Identity-H reads two bytes per glyph. In Windows-1252 "é" gives <E9>, and
  // a character outside that set becomes "?".
  std::string out = "<";
  for (char32_t c : text) {
    if (font.codes) {
      const FontCode* code = font.codes->find(c);
      // A missing code is an error rather than a substitute letter. Codes are extended only for
      // the text given to use_font, so that text should hold the letters written later.
      if (!code) throw MuError(FZ_ERROR_GENERIC, "the page's font has no code for a letter");
      for (unsigned char byte : code->bytes) hex(out, byte, 2);
    } else if (font.glyph_ids) {
      hex(out, unsigned(glyph_of(font, c)), 4);
    } else {
      int code = fz_windows_1252_from_unicode(int(c));
      hex(out, unsigned(code < 0 ? '?' : code), 2);
    }
  }
  return out + ">";
}

std::string num(double v) {
  char buf[32];
  // Values that would round to zero are set to 0 first, so "-0" is never written, and the rounding
  // noise of cos(90°) vanishes.
  std::snprintf(buf, sizeof buf, "%.4f", std::abs(v) < 5e-5 ? 0.0 : v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  // Four decimals are always printed, so the zero trimming stops at the point at the latest: 12.5
  // goes from "12.5000" to "12.5", and 100 from "100.0000" through "100." to "100", not to "1".
  if (s.back() == '.') s.pop_back();
  return s;
}

PageFrame frame_of(pdf_page* page) { return PageFrame::of(page->obj); }

// The text matrix for a baseline point (page space) and a turn, in PDF user space.
std::string text_matrix(const PageFrame& frame, Point origin, int turn) {
  // The matrix holds only the turn and the position, since Tf carries the size. A turn of 90 gives
  // "0 1 -1 0 x y Tm".
  Point user = frame.page_to_user(origin);
  double angle = turn * M_PI / 180.0;
  double c = std::cos(angle), s = std::sin(angle);
  return num(c) + " " + num(s) + " " + num(-s) + " " + num(c) + " " + num(user.x) + " " + num(user.y) + " Tm ";
}

// The text matrix drawing glyphs in the frame at a baseline point, for text set at `size`.
std::string glyph_matrix(const PageFrame& page, Point origin, const GlyphFrame& glyphs, double size) {
  Point user = page.page_to_user(origin);
  // The difference of two converted points keeps the page's rotation and flip but drops its
  // offset. Dividing by the size is needed because Tf scales by it already: at size 12, an em
  // vector 12 units long in user space becomes length 1.
  auto user_vector = [&](Point v) {
    Point end = page.page_to_user({origin.x + v.x, origin.y + v.y});
    return Point{(end.x - user.x) / size, (end.y - user.y) / size};
  };
  Point x = user_vector(glyphs.x), y = user_vector(glyphs.y);
  return num(x.x) + " " + num(x.y) + " " + num(y.x) + " " + num(y.y) + " " + num(user.x) + " " + num(user.y) + " Tm ";
}

std::string colour_ops(Colour colour) {
  return num(colour[0]) + " " + num(colour[1]) + " " + num(colour[2]) + " rg ";
}

pdf_obj* add_stream(pdf_document* doc, const std::string& data) {
  return mu_call([&](fz_context* ctx) noexcept {
    pdf_obj* ref = nullptr;
    // The reference is assigned inside fz_try, so fz_var keeps its value reliable across the
    // longjmp of an error. The buffer is dropped on success and failure alike; the caller owns the
    // reference answered.
    fz_var(ref);
    fz_buffer* buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    fz_try(ctx) ref = pdf_add_stream(ctx, doc, buffer, nullptr, 0);
    fz_always(ctx) fz_drop_buffer(ctx, buffer);
    fz_catch(ctx) fz_rethrow(ctx);
    return ref;
  });
}

// Compares the decoded data exactly. A stream that can't be loaded counts as different, so the
// caller goes on instead of failing.
bool stream_is(pdf_obj* stream, const char* text) {
  try {
    BufferPtr data(mu_call([&](fz_context* ctx) noexcept { return pdf_load_stream(ctx, stream); }));
    unsigned char* bytes = nullptr;
    size_t len = fz_buffer_storage(mu_ctx(), data.get(), &bytes);
    return std::string(reinterpret_cast<const char*>(bytes), len) == text;
  } catch (const MuError&) {
    return false;
  }
}

// append_page_content recognises a page it has wrapped by this exact text in the first stream. If
// it changed, pages wrapped before would be wrapped again.
constexpr const char* kSave = "q\n";
constexpr const char* kRestore = "\nQ\n";

}  // namespace

// 0xFF8000 gives 1, about 0.502 and 0; bits above the lower 24 are ignored.
Colour colour_of_srgb(uint32_t rgb) {
  return {double((rgb >> 16) & 0xFF) / 255, double((rgb >> 8) & 0xFF) / 255, double(rgb & 0xFF) / 255};
}

bool PlacedFont::writes_space() const {
  // Glyph 0 is the missing glyph, so only an id above it counts as a space. Windows-1252 fonts
  // answer true without a lookup.
  if (codes) return codes->has_space();
  return !glyph_ids || glyph_of(*this, U' ') > 0;
}

namespace {

// The page's own font object (or its copy with more codes) under a name of its own.
PlacedFont reuse_page_font(pdf_page* page, const ResolvedFont& font, const std::u32string& text) {
  pdf_document* doc = page->doc;
  pdf_obj* fonts = font_dict(page);
  // The placed font gets its own copy of the codes, which is also the one extended for the text,
  // so encoding and font object agree.
  auto codes = std::make_shared<FontCodes>(*font.codes);
  ObjPtr original(mu_call([&](fz_context* ctx) noexcept { return pdf_new_indirect(ctx, doc, font.page_font, 0); }));
  pdf_obj* dict = mu_call([&](fz_context* ctx) noexcept { return pdf_resolve_indirect(ctx, original.get()); });
  // An empty result means the original object is used as it is.
  ObjPtr copy = codes->extended(doc, dict, text);
  pdf_obj* target = copy ? copy.get() : original.get();
  int target_num = mu_call([&](fz_context* ctx) noexcept { return pdf_to_num(ctx, target); });
  std::string name = font.resource;
  // Names are matched by object number. A name held by another object leads on to the next: F,
  // F_1, F_2 and so on, until one is free or already points at the target.
  for (int k = 1;; ++k) {
    pdf_obj* existing = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_gets(ctx, fonts, name.c_str()); });
    if (!existing) {
      mu_try([&](fz_context* ctx) noexcept { pdf_dict_puts(ctx, fonts, name.c_str(), target); });
      break;
    }
    if (mu_call([&](fz_context* ctx) noexcept { return pdf_to_num(ctx, existing); }) == target_num) break;
    name = font.resource + "_" + std::to_string(k);
  }
  return {name, font_object(font.resource, font.bytes), false, std::move(codes)};
}

// Adds the program in a form valid for its kind: Type 1 as a simple font with /FontFile,
// TrueType and OpenType (cut to the text's letters) as a Type0 font through MuPDF.
pdf_obj* add_font_program(pdf_document* doc, const PlacedFont& placed, const std::optional<std::string>& embedded) {
  // The cut program is loaded only to be embedded; measuring and glyph lookup stay with
  // placed.font. The ids written come from that full font, so the cut must keep its glyph
  // numbering.
  FontPtr cut;
  if (embedded && placed.glyph_ids) cut = load_font_bytes(*embedded);
  fz_font* object = cut ? cut.get() : placed.font.get();
  return mu_call([&](fz_context* ctx) noexcept {
    return placed.glyph_ids ? pdf_add_cid_font(ctx, doc, object)
                            : pdf_add_simple_font(ctx, doc, object, PDF_SIMPLE_ENCODING_LATIN);
  });
}

}  // namespace

PlacedFont use_font(pdf_page* page, const ResolvedFont& font, const std::u32string& text) {
  if (font.page_font > 0 && font.codes) return reuse_page_font(page, font, text);
  pdf_document* doc = page->doc;
  pdf_obj* fonts = font_dict(page);
  bool type1 = font.bytes && is_type1_program(*font.bytes);
  std::optional<std::string> embedded = font.bytes;
  // The added space keeps a space glyph in the cut even for a text of one word. With no text, or
  // when no cut can be made, the whole program is embedded.
  if (font.bytes && !type1 && !text.empty())
    if (std::optional<std::string> cut = subset_program(*font.bytes, text + U" ")) embedded = std::move(cut);
  std::string name = font.resource;
  for (int k = 1;; ++k) {
    pdf_obj* existing = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_gets(ctx, fonts, name.c_str()); });
    if (!existing || same_placed(existing, font, embedded)) break;
    name = font.resource + "_" + std::to_string(k);
  }
  PlacedFont placed{name, font_object(font.resource, font.bytes), font.bytes.has_value() && !type1, nullptr};
  // The loop ended either on a free name or on the same font. In the second case nothing is added,
  // so repeated writes share one resource.
  pdf_obj* existing = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_gets(ctx, fonts, name.c_str()); });
  if (existing) return placed;
  ObjPtr ref(add_font_program(doc, placed, embedded));
  mu_try([&](fz_context* ctx) noexcept { pdf_dict_puts(ctx, fonts, name.c_str(), ref.get()); });
  return placed;
}

void append_page_content(pdf_page* page, const std::string& operators) {
  pdf_document* doc = page->doc;
  // The new operators get a q/Q pair of their own, so their colour and matrices don't reach blocks
  // appended later.
  ObjPtr added(add_stream(doc, "q\n" + operators + "\nQ\n"));
  pdf_obj* contents = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get(ctx, page->obj, PDF_NAME(Contents)); });
  bool is_array = mu_call([&](fz_context* ctx) noexcept { return pdf_is_array(ctx, contents); });
  bool wrapped = false;
  if (is_array) {
    pdf_obj* first = mu_call([&](fz_context* ctx) noexcept { return pdf_array_get(ctx, contents, 0); });
    wrapped = first && stream_is(first, kSave);
  }
  if (wrapped) {
    mu_try([&](fz_context* ctx) noexcept { pdf_array_push(ctx, contents, added.get()); });
    return;
  }
  ObjPtr save(add_stream(doc, kSave));
  ObjPtr restore(add_stream(doc, kRestore));
  // Contents [a b] become [q a b Q new], and a second call only pushes, giving [q a b Q new new2].
  // A single stream or missing contents end up in the same form. The page is given the list only
  // once it is complete, and holds its own reference when the local one is dropped.
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* list = pdf_new_array(ctx, doc, 4);
    fz_try(ctx) {
      pdf_array_push(ctx, list, save.get());
      if (pdf_is_array(ctx, contents)) {
        int n = pdf_array_len(ctx, contents);
        for (int k = 0; k < n; ++k) pdf_array_push(ctx, list, pdf_array_get(ctx, contents, k));
      } else if (contents) {
        pdf_array_push(ctx, list, contents);
      }
      pdf_array_push(ctx, list, restore.get());
      pdf_array_push(ctx, list, added.get());
      pdf_dict_put(ctx, page->obj, PDF_NAME(Contents), list);
    }
    fz_always(ctx) pdf_drop_obj(ctx, list);
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

void write_text_at(pdf_page* page, const PlacedFont& font, Point origin, const std::u32string& text, double size,
                   Colour colour, int turn) {
  TextWriter writer(font, size, turn);
  writer.add(origin, text);
  writer.write(page, colour);
}

double TextWriter::advance(char32_t c) const {
  // The set gap is in em, so 0.25 at size 12 is an advance of 3 points.
  if (is_space(c) && space_gap_ && !font_.writes_space()) return *space_gap_ * size_;
  return font_.measure().advance(c) * size_;
}

// Words in the font's codes; where the font has no space glyph, the spaces between them are
// moves (TJ offsets), as TeX writes them, so readers still see the word breaks.
std::string TextWriter::shown(const std::u32string& text) const {
  if (font_.writes_space() || text.find_first_of(U" \t") == std::u32string::npos) return encoded(font_, text) + " Tj";
  std::string out = "[";
  std::u32string word;
  auto flush = [&] {
    if (!word.empty()) out += encoded(font_, word);
    word.clear();
  };
  for (char32_t c : text) {
    if (!is_space(c)) {
      word.push_back(c);
      continue;
    }
    flush();
    // TJ numbers are thousandths of an em and are subtracted from the position, so a forward move
    // is negative: an advance of 3 at size 12 writes -250.
    out += " " + num(-advance(c) / size_ * 1000) + " ";
  }
  flush();
  return out + "] TJ";
}

void TextWriter::add(Point baseline, const std::u32string& text, double track_pt, double extra_per_space) {
  if (text.empty()) return;
  if (track_pt == 0 && extra_per_space == 0) {
    pieces_.push_back({baseline, shown(text), std::nullopt});
    return;
  }
  // Letter by letter along the line (x in the text frame of the turn).
  Point at = to_text_frame(baseline, turn_);
  // A space the font can't write makes no piece, yet still moves the position, so the next letter
  // lands after the gap. With an advance of 3, tracking 0.5 and 2 extra, that move is 5.5; only
  // U+0020 receives the extra.
  bool space_glyph = font_.writes_space();
  for (char32_t c : text) {
    if (!is_space(c) || space_glyph)
      pieces_.push_back({from_text_frame(at, turn_), encoded(font_, std::u32string(1, c)) + " Tj", std::nullopt});
    at.x += advance(c) + track_pt;
    if (c == U' ') at.x += extra_per_space;
  }
}

void TextWriter::add_glyphs(const std::vector<PlacedGlyph>& glyphs, const GlyphFrame& frame) {
  constexpr double kSameBaseline = 0.01, kNoMove = 0.00005;
  double em2 = frame.x.x * frame.x.x + frame.x.y * frame.x.y;
  // Both projections below divide by the em vector's length, so a frame without one draws nothing.
  if (em2 <= 0) return;
  double em = std::sqrt(em2);
  // Along the line in em, and across it in points, from the frame's origin.
  auto along = [&](Point p) { return ((p.x - frame.origin.x) * frame.x.x + (p.y - frame.origin.y) * frame.x.y) / em2; };
  auto across = [&](Point p) { return ((p.y - frame.origin.y) * frame.x.x - (p.x - frame.origin.x) * frame.x.y) / em; };
  std::string show;
  Point start;
  double pen = 0, line = 0;
  auto flush = [&] {
    if (!show.empty()) pieces_.push_back({start, "[" + show + "] TJ", frame});
    show.clear();
  };
  for (const PlacedGlyph& g : glyphs) {
    double u = along(g.origin), v = across(g.origin);
    // The distance is taken from the baseline of the piece's first letter, not from the previous
    // letter. The pen starts at that letter's own place, so it needs no offset.
    if (show.empty() || std::abs(v - line) > kSameBaseline) {
      flush();
      start = g.origin;
      pen = u;
      line = v;
    }
    // `pen` is where the viewer would put the next letter. A letter placed at 0.53 em with the pen
    // at 0.5 gets -30; one at 0.48 is pulled back with 20.
    if (std::abs(u - pen) > kNoMove) show += " " + num(-(u - pen) * 1000) + " ";
    const FontCode* code = font_.codes && g.width >= 0 ? font_.codes->find(g.c, g.width) : nullptr;
    if (code) {
      show += "<";
      for (unsigned char byte : code->bytes) hex(show, byte, 2);
      show += ">";
    } else {
      show += encoded(font_, std::u32string(1, g.c));
    }
    // The pen advances from the letter's given place by the width of the code written, so small
    // differences don't add up along the line.
    pen = u + (code ? code->width : font_.measure().advance(g.c));
  }
  flush();
}

void TextWriter::write(pdf_page* page, Colour colour) const {
  if (pieces_.empty()) return;
  PageFrame frame = frame_of(page);
  std::string ops = "BT " + colour_ops(colour) + "/" + font_.resource + " " + num(size_) + " Tf\n";
  for (const Piece& piece : pieces_) {
    // Each Tm replaces the matrix outright, so pieces are independent of one another and may be
    // turned or scaled differently.
    ops += piece.frame ? glyph_matrix(frame, piece.baseline, *piece.frame, size_) : text_matrix(frame, piece.baseline, turn_);
    ops += piece.show + "\n";
  }
  ops += "ET";
  append_page_content(page, ops);
}

double write_text_box(pdf_page* page, const PlacedFont& font, Rect box, const std::u32string& text, double size,
                      Colour colour, int align, int turn, double line_height) {
  Rect frame_box = to_text_frame(box, turn);
  std::optional<Layout> layout = layout_paragraph(text, font.measure(), size, frame_box, line_height, align, 0);
  if (!layout) {
    // Measure how far it overflows: lay out in an unbounded box.
    Rect tall = frame_box;
    // In the tall box, its bottom less the room left is the text's bottom. With the real bottom at
    // 200 and the text ending at 230 the answer is 200 - 230 = -30. It is -1 when even the tall
    // box yields no layout.
    tall.y1 = 1e9;
    std::optional<Layout> open = layout_paragraph(text, font.measure(), size, tall, line_height, align, 0);
    return open ? frame_box.y1 - (tall.y1 - open->room) : -1;
  }
  TextWriter writer(font, size, turn);
  for (const LaidRow& row : layout->rows)
    writer.add(from_text_frame({row.x, row.baseline}, turn), row.text, 0, row.extra_per_space);
  writer.write(page, colour);
  return layout->room;
}

}  // namespace oz
