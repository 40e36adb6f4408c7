/*
 * Builds the texts of a translation job by counting and cutting in whole code points, so a cut
 * never splits a UTF-8 sequence. The excerpt, notes and page functions meet in page_message, which
 * takes texts already cut to size and fills the section's templates with them. The functions share
 * no state and can be called in any order. The section must hold each template that the page's
 * fields call for.
 */
#include "translate/page_message.h"

#include <map>
#include <vector>

#include "ai/docprep/page_choice.h"
#include "ai/prompts.h"
#include "translate/code_points.h"

namespace oz::translate {

namespace {

bool is_white(char32_t c) { return c == U' ' || c == U'\n' || c == U'\t' || c == U'\r' || c == U'\f' || c == U'\v'; }

std::u32string trim32(std::u32string text) {
  size_t start = 0;
  while (start < text.size() && is_white(text[start])) ++start;
  size_t end = text.size();
  while (end > start && is_white(text[end - 1])) --end;
  return text.substr(start, end - start);
}

std::string filled(const Record& section, const char* key, const std::map<std::string, std::string>& values) {
  return ai::fill_template(section[key].get<std::string>(), values);
}

}  // namespace

std::string head(std::string_view text, size_t n) {
  std::u32string all = trim32(code_points(text));
  if (all.size() <= n) return utf8_of(all);
  std::u32string cut = all.substr(0, n);
  // With n = 12, "alpha beta gamma" is cut to "alpha beta g"; the blank at 10 is past 6, so "alpha
  // beta" remains. A blank in the first half is ignored, since going back to it would lose most of
  // the excerpt; the cut then stays inside the word.
  size_t last = cut.find_last_of(U" \n");
  if (last != std::u32string::npos && last > n / 2) cut.resize(last);
  return utf8_of(trim32(cut));
}

std::string tail(std::string_view text, size_t n) {
  std::u32string all = trim32(code_points(text));
  if (all.size() <= n) return utf8_of(all);
  std::u32string cut = all.substr(all.size() - n);
  // Mirror of head: with n = 12, "alpha beta gamma" leaves "a beta gamma", and the blank at 1 is
  // before 6, so the broken word goes and "beta gamma" remains.
  size_t first = cut.find_first_of(U" \n");
  if (first != std::u32string::npos && first < n / 2) cut.erase(0, first + 1);
  return utf8_of(trim32(cut));
}

std::string page_message(const Record& section, const PageMessage& page) {
  std::string number = std::to_string(page.index + 1);
  std::string prev = std::to_string(page.index);
  std::string next = std::to_string(page.index + 2);
  std::vector<std::string> parts;
  if (!page.notes.empty()) parts.push_back(filled(section, "notes_block", {{"notes", page.notes}}));
  if (!page.before.empty()) parts.push_back(filled(section, "before_block", {{"prev", prev}, {"text", page.before}}));
  if (!page.after.empty()) parts.push_back(filled(section, "after_block", {{"next", next}, {"text", page.after}}));
  // The request to skip the start needs both the excerpt and before_sent: without the neighbour in
  // the same job, nobody else would translate the shared sentence.
  if (!page.before.empty() && page.before_sent)
    parts.push_back(filled(section, "skip_start", {{"page", number}, {"prev", prev}}));
  if (!page.after.empty()) parts.push_back(filled(section, "finish_end", {{"page", number}, {"next", next}}));
  parts.push_back(filled(section, page.picture ? "pictures_prompt" : "prompt",
                         {{"page", number}, {"name", page.name}, {"language", page.language}}));
  std::string message;
  for (const std::string& part : parts) message += (message.empty() ? "" : "\n\n") + part;
  return message;
}

std::string trim_notes(std::string_view answer, size_t limit) {
  std::u32string notes = trim32(code_points(answer));
  if (notes.size() <= limit) return utf8_of(notes);
  notes.resize(limit);
  // Without a line break in the kept part, the notes stay cut at the limit itself.
  size_t line_end = notes.rfind(U'\n');
  if (line_end != std::u32string::npos && line_end > 0) notes.resize(line_end);
  return utf8_of(trim32(notes));
}

std::string translating_line(const std::set<int>& under_way, int done, int sent) {
  std::vector<int> pages(under_way.begin(), under_way.end());
  if (sent == 1) return "Translating page " + ai::page_ranges(pages) + "\u2026";
  return std::string(pages.size() > 1 ? "Translating pages " : "Translating page ") + ai::page_ranges(pages) +
         " (" + std::to_string(done) + " of " + std::to_string(sent) + " done)\u2026";
}

}  // namespace oz::translate
