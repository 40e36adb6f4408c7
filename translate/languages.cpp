/*
 * Finds which known language a person typed. Names, own names and aliases are reduced to plain
 * keys, and the typed text goes through the same key_of, so case, accents and punctuation don't
 * matter. find_languages looks for equal keys first and scores near ones when there are none.
 * language accepts a single exact match and otherwise throws a sentence built from the
 * suggestions.
 */
#include "translate/languages.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>

#include "ai/prompts.h"
#include "base/errors.h"
#include "translate/code_points.h"

namespace oz::translate {

namespace {

// Limits both the key that is compared, and so the cost of the edit distance, and the typed text
// quoted back in a message.
constexpr size_t KEY_CHARS = 40;

// "Português (Brasil)" becomes "portugues brasil": lower case, accents split off and dropped, and
// each run of other characters turned into one space.
std::u32string key_of(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  // Splits an accented letter into the letter and its mark, so the loop can drop the mark. Without
  // the normalizer the accents simply stay.
  if (U_SUCCESS(status)) u = nfkd->normalize(u, status);
  std::u32string out;
  bool space = false;
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    int8_t type = u_charType(c);
    if (type == U_NON_SPACING_MARK) continue;
    if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) {
      // The space is written when the next letter or digit arrives, so a key has none at its ends
      // and no double ones, and words_of finds no empty words in it.
      if (space && !out.empty()) out += U' ';
      space = false;
      out += static_cast<char32_t>(c);
    } else {
      space = true;
    }
  }
  return out;
}

std::vector<std::u32string> words_of(const std::u32string& key) {
  std::vector<std::u32string> words;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find(U' ', start);
    if (end == std::u32string::npos) end = key.size();
    words.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Edit distance with a single row: row[j] still holds the value from the line above until it is
// overwritten, and diagonal keeps the one above and to the left. "frech" and "french" are 1 apart.
size_t levenshtein(const std::u32string& a, const std::u32string& b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A text shorter than start compares as unequal. An empty start would match everything, so
// find_languages returns before scoring an empty key.
bool begins_with(const std::u32string& text, const std::u32string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The key's score for k (lower is better), or -1 when it gives none.
int score(const std::u32string& key, const std::u32string& k, size_t allowance) {
  // The start of the key scores 0 and the start of a later word 1. A typo scores its distance plus
  // 1, so at least 2, and comes after both.
  if (begins_with(key, k)) return 0;
  std::vector<std::u32string> words = words_of(key);
  for (size_t w = 1; w < words.size(); ++w)
    if (begins_with(words[w], k)) return 1;
  // One or two letters are within a typo of too many names, so they match by beginning only.
  if (k.size() < 3) return -1;
  // Words are tried as well as the whole key: "portugese" is far from "brazilian portuguese" but 1
  // from its second word, which scores 2.
  size_t best = levenshtein(k, key);
  for (const std::u32string& word : words) best = std::min(best, levenshtein(k, word));
  return best <= allowance ? static_cast<int>(best) + 1 : -1;
}

// Unlike key_of this keeps case and accents, because the result is quoted back to the person.
// Spaces at either end are dropped.
std::string collapse_spaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Cuts between code points, so a character of several bytes isn't split.
std::string clip_chars(std::string_view text, size_t n) {
  std::u32string chars = code_points(text);
  if (chars.size() <= n) return std::string(text);
  return utf8_of(chars.substr(0, n));
}

void add_entries(const Record& list, std::vector<Language>& out) {
  for (const Record& entry : list) {
    Language lang{entry["name"].get<std::string>(), {}, entry};
    std::vector<std::string> forms{lang.name};
    if (entry.contains("own") && entry["own"].is_string()) forms.push_back(entry["own"].get<std::string>());
    if (entry.contains("aliases") && entry["aliases"].is_array())
      for (const Record& alias : entry["aliases"])
        if (alias.is_string()) forms.push_back(alias.get<std::string>());
    for (const std::string& form : forms) {
      std::string key = language_key(form);
      // Forms that reduce to the same key are stored once, and a form without letters or digits
      // gives no key.
      if (!key.empty() && std::find(lang.keys.begin(), lang.keys.end(), key) == lang.keys.end())
        lang.keys.push_back(std::move(key));
    }
    out.push_back(std::move(lang));
  }
}

}  // namespace

std::string language_key(std::string_view text) { return utf8_of(key_of(text)); }

std::vector<Language> language_list(const Record& section) {
  std::vector<Language> list;
  add_entries(section["languages"], list);
  if (section.contains("other_languages")) add_entries(section["other_languages"], list);
  return list;
}

const std::vector<Language>& languages() {
  // Built on first use and kept until the program ends, so references handed out by language(text)
  // stay valid. With the overload that takes a list, they last as long as that list.
  static const std::vector<Language> list = language_list(ai::prompts().json["translate"]);
  return list;
}

Found find_languages(const std::vector<Language>& list, std::string_view text, size_t limit) {
  std::u32string k = key_of(text);
  // The cut can fall just after a space, which the next line removes.
  if (k.size() > KEY_CHARS) k.resize(KEY_CHARS);
  while (!k.empty() && k.back() == U' ') k.pop_back();
  if (k.empty()) return {};

  Found found;
  for (const Language& lang : list)
    for (const std::string& key : lang.keys)
      if (code_points(key) == k) {
        found.names.push_back(lang.name);
        break;
      }
  if (!found.names.empty()) {
    // Decided before the limit is applied: an alias shared by two languages isn't exact, even if a
    // limit of 1 leaves one name.
    found.exact = found.names.size() == 1;
    if (found.names.size() > limit) found.names.resize(limit);
    return found;
  }

  // Longer text may hold more mistakes: 4 characters allow 1, 8 allow 2 and 9 allow 3.
  size_t allowance = k.size() <= 4 ? 1 : k.size() <= 8 ? 2 : 3;
  std::vector<std::pair<int, std::string>> scored;
  for (const Language& lang : list) {
    int best = -1;
    for (const std::string& key : lang.keys) {
      int s = score(code_points(key), k, allowance);
      // Keeps the best score among a language's keys, so it is suggested once.
      if (s >= 0 && (best < 0 || s < best)) best = s;
    }
    if (best >= 0) scored.emplace_back(best, lang.name);
  }
  // Byte order of UTF-8 is code-point order.
  std::stable_sort(scored.begin(), scored.end());
  for (const auto& [s, name] : scored) {
    if (found.names.size() >= limit) break;
    found.names.push_back(name);
  }
  return found;
}

Found find_languages(std::string_view text, size_t limit) { return find_languages(languages(), text, limit); }

std::string not_a_language(std::string_view typed, const std::vector<std::string>& names) {
  if (names.empty())
    return "There's no language called \u201c" + clip_chars(typed, KEY_CHARS) +
           "\u201d that Translate knows - check the spelling, or choose one from the list.";
  if (names.size() == 1) return "Did you mean " + names[0] + "?";
  size_t shown = std::min<size_t>(names.size(), 3);
  std::string sentence = "Did you mean ";
  // Joins the names before the last one shown: three give "A, B or C?" and two give "A or B?".
  for (size_t i = 0; i + 1 < shown; ++i) sentence += (i ? ", " : "") + names[i];
  return sentence + " or " + names[shown - 1] + "?";
}

const Language& language(const std::vector<Language>& list, std::string_view text) {
  std::string typed = collapse_spaces(text);
  Found found = find_languages(list, typed);
  if (found.exact)
    for (const Language& lang : list)
      if (lang.name == found.names[0]) return lang;
  // Blank text gets the request to choose. Text such as "?!" has no key but isn't blank, so it
  // gets the sentence about an unknown language.
  if (typed.empty()) throw UserError(CHOOSE_LANGUAGE);
  throw UserError(not_a_language(typed, found.names));
}

const Language& language(std::string_view text) { return language(languages(), text); }

std::string language_name(std::string_view text) { return language(text).name; }

}  // namespace oz::translate
