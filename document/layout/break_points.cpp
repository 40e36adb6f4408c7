/*
 * Puts zero-width spaces into UTF-8 text at ICU's line breaks, after a cheap scan has shown that
 * the text needs them. Each stretch between two breaks is measured, copied, split further when it
 * is wider than the frame, and closed with a mark unless it ends in a space. The ICU iterator is
 * made for the first text that needs it and reused, so one object must not serve two threads at
 * once.
 */
#include "document/layout/break_points.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <vector>

namespace oz::layout {

namespace {

// Counted in letters, not columns; combining marks don't count.
constexpr int RUN_PIECE = 30;
constexpr std::string_view BREAK = "\u200B";

bool without_spaces(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(c, &status);
  return script == USCRIPT_THAI || script == USCRIPT_LAO || script == USCRIPT_KHMER || script == USCRIPT_MYANMAR;
}

bool is_mark(UChar32 c) {
  int8_t type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// A letter that must not be parted from the one after it: a virama joins it into a conjunct.
bool binds_next(UChar32 c) { return c == 0x200C || c == 0x200D || u_getCombiningClass(c) == 9; }

int display_columns(UChar32 c) {
  if (is_mark(c)) return 0;
  int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace

BreakPoints::BreakPoints(size_t columns) : columns_(columns) {}
// Defined here because the header only declares icu::BreakIterator, and unique_ptr needs the whole
// type to delete it.
BreakPoints::~BreakPoints() = default;

// Measures runs between white space in columns. With 10 columns, five wide letters make 10 and
// pass, and a sixth makes 12 and returns true.
bool BreakPoints::needs_points(std::string_view text) const {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = int32_t(text.size()), i = 0;
  size_t run = 0;
  while (i < length) {
    if (s[i] < 0x80) {  // ASCII: only its spaces matter
      run = (s[i] == ' ' || s[i] == '\t' || s[i] == '\n') ? 0 : run + 1;
      ++i;
    } else {
      UChar32 c;
      U8_NEXT(s, i, length, c);
      // U8_NEXT has already stepped over the ill-formed bytes, so the loop still advances; they
      // add no width.
      if (c < 0) continue;
      if (without_spaces(c)) return true;
      run = u_isUWhiteSpace(c) ? 0 : run + size_t(display_columns(c));
    }
    if (run > columns_) return true;
  }
  return false;
}

std::string BreakPoints::operator()(std::string_view text) {
  if (!needs_points(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  if (!lines_) lines_.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
  UText* utext = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
  if (U_FAILURE(status) || !lines_) {
    utext_close(utext);
    return std::string(text);
  }
  // Over a UTF-8 UText the break positions are byte offsets, so they can cut the string directly.
  lines_->setText(utext, status);
  std::vector<int32_t> breaks;
  for (int32_t at = lines_->first(); at != icu::BreakIterator::DONE; at = lines_->next()) breaks.push_back(at);
  utext_close(utext);

  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = int32_t(text.size());
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t k = 0; k + 1 < breaks.size(); ++k) {
    int32_t from = breaks[k], to = breaks[k + 1];
    size_t width = 0;
    // The whole stretch is measured first, because the copying loop must know from its first
    // letter whether to split.
    for (int32_t i = from; i < to;) {
      UChar32 c;
      U8_NEXT(s, i, length, c);
      if (c >= 0) width += size_t(display_columns(c));
    }
    int letters = 0;
    UChar32 last = 0;
    for (int32_t i = from; i < to;) {
      int32_t start = i;
      UChar32 c;
      U8_NEXT(s, i, length, c);
      // 70 Latin letters in 40 columns get a mark before the 31st and the 61st. Where a mark would
      // part a letter from its accent or a conjunct, the count runs on and the next letter that
      // allows it takes the mark.
      if (width > columns_ && letters >= RUN_PIECE && c >= 0 && !is_mark(c) && !binds_next(last) && !u_isUWhiteSpace(c)) {
        out += BREAK;
        letters = 0;
      }
      out.append(text.substr(size_t(start), size_t(i - start)));
      if (c >= 0 && !is_mark(c)) ++letters;
      last = c;
    }
    // Ill-formed bytes at the end of a stretch count as spaced, so no mark follows them.
    bool spaced = last < 0 || u_isUWhiteSpace(last) || last == 0x200B;
    if (to < length && !spaced) out += BREAK;
  }
  return out;
}

}  // namespace oz::layout
