/*
 * Derives the names of a translated PDF from the document's own name. The footer and the file name
 * both start from title, so all three drop the same extension and suffix.
 */
#include "translate/pdf/pdf_names.h"

#include "base/text.h"
#include "document/text/unicode_text.h"

namespace oz::translate {

namespace {

// Room for " (NNN)" and ".pdf" within the 255 bytes a file name may take.
constexpr size_t NAME_BYTES = 200;
constexpr size_t NAME_LETTERS = 150;

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Spaces and dots off both ends.
std::u32string trim_name(std::u32string_view s) {
  size_t from = 0, to = s.size();
  while (from < to && (s[from] == U' ' || s[from] == U'.')) ++from;
  while (to > from && (s[to - 1] == U' ' || s[to - 1] == U'.')) --to;
  return std::u32string(s.substr(from, to - from));
}

}  // namespace

std::string title(std::string_view name) {
  std::string t(trim_utf8(name));
  if (t.empty()) return "Document";
  size_t dot = t.rfind('.');
  // The length counts what follows the last dot: "plan.docx" loses its 4 letters, while
  // "notes.backup" keeps its 6.
  if (dot != std::string::npos && t.size() - dot - 1 >= 1 && t.size() - dot - 1 <= 5) {
    bool plain = true;
    for (size_t i = dot + 1; i < t.size(); ++i) plain = plain && is_ascii_alnum(t[i]);
    if (plain) t.erase(dot);
  }
  // Tested once the extension is gone, so "plan_edited.pdf" becomes "plan"; the 7 is the length of
  // "_edited".
  if (ends_with(t, "_edited")) t.erase(t.size() - 7);
  return t;
}

std::string footer(std::string_view name, std::string_view language) {
  return title(name) + " - " + std::string(language) + " \u00b7 translated by AI";
}

std::string file_name(std::string_view name, std::string_view language) {
  std::u32string s = utf8_to_u32(title(name) + " - " + std::string(language));
  // Control characters and those Windows forbids in file names become "-", path separators among
  // them.
  for (char32_t& c : s)
    if (c < 0x20 || std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos) c = U'-';
  s = trim_name(s);
  if (s.empty()) s = U"Translation";
  // Letters are limited first, then bytes: 150 letters of 3 bytes each would take 450, so the loop
  // below stops after 66 of them, at 198 bytes.
  if (s.size() > NAME_LETTERS) s.resize(NAME_LETTERS);
  // A cut at a letter, never inside one; names in scripts of long letters stop sooner.
  std::string out;
  for (char32_t c : s) {
    std::string one;
    append_utf8(one, c);
    if (out.size() + one.size() > NAME_BYTES) break;
    out += one;
  }
  return out + ".pdf";
}

}  // namespace oz::translate
