/*
 * Runs one named clean-up over a text. The call from the page first swaps a label for the clean-up
 * name it stands for. The UTF-8 is then decoded into code points, so that trimming, counting and
 * indexing work on whole characters, and one pass makes a new text that is encoded back. The
 * passes that treat lines as units share one split and join, and the case changes go through ICU
 * with the root locale, so the result doesn't depend on the user's language. Nothing is remembered
 * between calls.
 */
#include "tools/textclean/text_transform.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>

#include "base/text.h"
#include "document/text/unicode_text.h"

namespace oz {

// The second text of a pair must match the names compared in transform_text and by_lines. A name
// changed here alone would match no branch there, and the text would come back unchanged.
const std::array<TextCleanup, 11> TEXT_CLEANUPS = {{
    {"Remove tracking from links", "Clean URL (strip tracking)"},
    {"Plain text (tidy spaces)", "Plain text (strip formatting/extra spaces)"},
    {"UPPER CASE", "UPPER CASE"},
    {"lower case", "lower case"},
    {"Title Case", "Title Case"},
    {"Sentence case", "Sentence case"},
    {"Join into one line", "Remove line breaks"},
    {"Remove blank lines", "Remove blank lines"},
    {"Sort lines A–Z", "Sort lines"},
    {"Remove duplicate lines", "Remove duplicate lines"},
    {"Count words", "Count words"},
}};

namespace {

using Text = std::u32string;

// White space as the clean-ups count it: Unicode's, and the file, group, record and unit
// separators.
bool white(char32_t c) { return is_space(c) || (c >= 0x1c && c <= 0x1f); }

// Wider than CR and LF: vertical tab, form feed, next line and the Unicode line and paragraph
// separators end a line too. The unit separator 0x1f is white but breaks no line.
bool line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d || c == 0x1e || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

// The pieces between line breaks (CR LF is one); a final break starts no line.
std::vector<Text> split_lines(const Text& text) {
  std::vector<Text> lines;
  Text line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!line_break(text[i])) {
      line += text[i];
      continue;
    }
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    lines.push_back(std::move(line));
    // A moved-from string has an unspecified value, so it is emptied before the next line is
    // gathered.
    line.clear();
  }
  // "a\n" gives one line, "a\n\n" gives "a" and an empty one.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Whatever break a line had, it gets a plain LF here, and a final break isn't put back:
// "a\r\nb\r\n" comes out as "a\nb".
Text join_lines(const std::vector<Text>& lines) {
  Text out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += U'\n';
    out += lines[i];
  }
  return out;
}

Text trimmed_text(const Text& text) {
  size_t a = 0, b = text.size();
  while (a < b && white(text[a])) ++a;
  while (b > a && white(text[b - 1])) --b;
  return text.substr(a, b - a);
}

icu::UnicodeString to_icu(const Text& text) {
  return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), int32_t(text.size()));
}

Text from_icu(const icu::UnicodeString& text) {
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8_to_u32(utf8);
}

// Full mappings, so a sharp s becomes "SS".
Text upper(const Text& text) { return from_icu(to_icu(text).toUpper(icu::Locale::getRoot())); }
Text lower(const Text& text) { return from_icu(to_icu(text).toLower(icu::Locale::getRoot())); }

// A letter after a non-letter (or at the start) in title case, every other letter small.
Text title_case(const Text& text) {
  Text out;
  for (size_t i = 0; i < text.size();) {
    if (!is_letter(text[i])) {
      out += text[i++];
      continue;
    }
    // The word runs to the next non-letter, so "x-RAY" is two words and gives "X-Ray".
    size_t end = i + 1;
    while (end < text.size() && is_letter(text[end])) ++end;
    icu::UnicodeString first = to_icu(text.substr(i, 1));
    // Title case differs from upper case for a few characters: the single letter ǆ becomes ǅ, not
    // Ǆ.
    first.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_NO_BREAK_ADJUSTMENT);
    out += from_icu(first) + lower(text.substr(i + 1, end - i - 1));
    i = end;
  }
  return out;
}

Text sentence_case(const Text& text) {
  // Everything is made small first, so capitals inside a sentence, names included, are lost:
  // "HELLO. BOB" gives "Hello. Bob".
  Text out = lower(text);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] < U'a' || out[i] > U'z') continue;
    size_t j = i;
    while (j > 0 && white(out[j - 1])) --j;
    // At least one white character must stand between the mark and the letter, so the c in "a.com"
    // stays small. Text that opens with blanks has j at 0 and i above it, which starts no
    // sentence.
    bool starts = i == 0 || (j < i && j > 0 && (out[j - 1] == U'.' || out[j - 1] == U'!' || out[j - 1] == U'?'));
    if (starts) out[i] = out[i] - U'a' + U'A';
  }
  return out;
}

Text tidy_spaces(const Text& text) {
  Text out;
  bool in_run = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    bool blank = c == U' ' || c == U'\t';
    if (blank && !in_run) out += U' ';
    // A line break ends a run as well, so "a \n b" keeps one space on either side of the break.
    in_run = blank;
    if (blank) continue;
    if (c == U'\r') {
      if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      c = U'\n';
    }
    out += c;
  }
  return trimmed_text(out);
}

Text one_line(const Text& text) {
  Text out;
  bool gap = false;
  for (char32_t c : trimmed_text(text)) {
    if (white(c)) {
      // The space is owed, not written, until the next visible character: "a \n\n b" gives "a b",
      // however long the run is.
      gap = true;
      continue;
    }
    if (gap) out += U' ';
    gap = false;
    out += c;
  }
  return out;
}

// The counts replace the text. Characters are code points, blanks and breaks included: "one two\n"
// has 2 words, 8 characters and 1 line.
Text count_words(const Text& text) {
  size_t words = 0;
  bool in_word = false;
  for (char32_t c : text) {
    if (white(c)) in_word = false;
    else if (!in_word) in_word = true, ++words;
  }
  auto count = [](size_t n, const char* word) { return counted(static_cast<long long>(n), word); };
  std::string summary =
      count(words, "word") + ", " + count(text.size(), "character") + ", " + count(split_lines(text).size(), "line");
  return utf8_to_u32(summary);
}

Text by_lines(const Text& text, const std::string& name) {
  std::vector<Text> lines = split_lines(text);
  if (name == "Clean URL (strip tracking)") {
    for (auto& line : lines) line = utf8_to_u32(clean_url(u32_to_utf8(line)));
  } else if (name == "Remove blank lines") {
    std::erase_if(lines, [](const Text& line) { return trimmed_text(line).empty(); });
  } else if (name == "Sort lines") {
    std::vector<std::pair<Text, Text>> keyed;
    // The key is complete before emplace_back moves the line, since std::move by itself is just a
    // cast.
    for (auto& line : lines) keyed.emplace_back(lower(line), std::move(line));
    // Keys compare by code point, and lines that differ only in case keep their order: "b", "B",
    // "a" gives "a", "b", "B".
    std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first < b.first; });
    lines.clear();
    for (auto& [key, line] : keyed) lines.push_back(std::move(line));
  } else {  // Remove duplicate lines
    std::unordered_set<Text> seen;
    // insert reports false for a line already seen, so the first copy stays. Lines must match
    // exactly, case and blanks included.
    std::erase_if(lines, [&](const Text& line) { return !seen.insert(line).second; });
  }
  return join_lines(lines);
}

}  // namespace

std::string transform_text(const std::string& text, const std::string& name) {
  Text points = utf8_to_u32(text);
  Text out;
  if (name == "Clean URL (strip tracking)" || name == "Remove blank lines" || name == "Sort lines" ||
      name == "Remove duplicate lines")
    out = by_lines(points, name);
  else if (name == "Plain text (strip formatting/extra spaces)") out = tidy_spaces(points);
  else if (name == "UPPER CASE") out = upper(points);
  else if (name == "lower case") out = lower(points);
  else if (name == "Title Case") out = title_case(points);
  else if (name == "Sentence case") out = sentence_case(points);
  else if (name == "Remove line breaks") out = one_line(points);
  else if (name == "Count words") out = count_words(points);
  else return text;
  return u32_to_utf8(out);
}

Record text_transform_call(const std::string& text, const std::string& mode) {
  std::string name = mode;
  // A mode that matches no label is passed on as it is, which lets callers give the clean-up name
  // directly.
  for (const auto& cleanup : TEXT_CLEANUPS)
    if (mode == cleanup.label) name = cleanup.name;
  return Record{{"text", transform_text(text, name)}};
}

}  // namespace oz
