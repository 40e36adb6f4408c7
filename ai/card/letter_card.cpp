/*
 * Turns a model's answer into a letter card of fixed shape and checks its key values against the
 * document. parse finds the JSON object, and normalise clips the fields, limits page numbers to
 * the document and looks up the amount, deadline and references in the page texts. For that
 * lookup, words reduces both sides to the same plain form, and found_on compares them as whole
 * words. card_shape writes out the same fields for a model that has to be told the form in its
 * prompt.
 */
#include "ai/card/letter_card.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <cstdio>
#include <optional>

#include "ai/utf8.h"
#include "base/errors.h"
#include "base/text.h"
#include "document/text/unicode_text.h"

namespace oz::ai::card {

namespace {

// Indexed by month minus one. date_forms takes the first three letters as the short name.
const std::array<const char*, 12> MONTHS = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

// NFKC makes look-alike forms equal, such as the single "fi" ligature and the two letters. The
// root locale keeps lower-casing independent of the PC's language. If normalising fails, the text
// is lower-cased as it came.
std::string nfkc_lower(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  icu::UnicodeString out = U_SUCCESS(status) ? nfkc->normalize(in, status) : in;
  if (U_FAILURE(status)) out = in;
  out.toLower(icu::Locale::getRoot());
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

bool is_digit(char32_t c) { return u_isdigit(UChar32(c)); }

bool kept_char(char32_t c) {
  auto mask = U_GET_GC_MASK(UChar32(c));
  return (mask & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) || c == U'£' || c == U'$' || c == U'€' || c == U'.';
}

// Thousands commas: a comma between digits followed by exactly three digits and no fourth.
std::u32string without_thousands(const std::u32string& s) {
  // "1,250" becomes "1250" and "1,234,567" becomes "1234567", while "1,2500" keeps its comma
  // because a fourth digit follows. Neighbours are read from the input, so a comma already dropped
  // doesn't affect the next one.
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == U',' && i > 0 && is_digit(s[i - 1]) && i + 3 < s.size()) {
      bool three = is_digit(s[i + 1]) && is_digit(s[i + 2]) && is_digit(s[i + 3]);
      bool fourth = i + 4 < s.size() && is_digit(s[i + 4]);
      if (three && !fourth) continue;
    }
    out += s[i];
  }
  return out;
}

std::optional<int> page_number(const Record& value, int pages) {
  // Accepts 3 and 3.0 but not 3.5 or the string "3". The range is tested on the double, before the
  // cast, so a huge number can't overflow the int.
  double n = 0;
  if (value.is_number_integer()) n = double(value.get<int64_t>());
  else if (value.is_number_float() && std::floor(value.get<double>()) == value.get<double>()) n = value.get<double>();
  else return std::nullopt;
  if (n < 1 || n > pages) return std::nullopt;
  return int(n);
}

// Page 0 stands for no known page, as real pages count from 1.
int page_of(const Record& value, int pages) { return page_number(value, pages).value_or(0); }

// Returns a reference into the object, or to one shared null for a missing key or a value that is
// no object. Calls can therefore be nested without checks, but the object must outlive the result.
const Record& member(const Record& object, const char* key) {
  static const Record none;
  if (!object.is_object()) return none;
  auto hit = object.find(key);
  return hit == object.end() ? none : *hit;
}

Record part(const Record& value, size_t limit, int pages) {
  std::string text = clip(member(value, "text"), limit);
  // A page without text would point at nothing, so it is set to 0.
  int page = text.empty() ? 0 : page_of(member(value, "page"), pages);
  return {{"text", text}, {"page", page}};
}

// One entry for each page, already reduced by words; entry 0 is page 1.
struct Pages {
  std::vector<std::string> words;
  bool some_without_words = false;
};

// Sets page and found of `target` by where the value (or one of its other forms) is printed.
void check(Record& target, const std::string& value, const std::vector<std::string>& extra, const Pages& pages) {
  std::vector<int> on = found_on(value, pages.words);
  // The other forms are tried in turn only while nothing has matched.
  for (size_t k = 0; on.empty() && k < extra.size(); ++k) on = found_on(extra[k], pages.words);
  if (on.empty()) {
    // Null means it can't be told, because a picture page without words might show the value.
    // False means all pages that could hold it were searched. The stated page stays as it is in
    // both cases.
    target["found"] = pages.some_without_words ? Record() : Record(false);
    return;
  }
  int stated = target["page"].get<int>();
  // The model's page is kept if the value is printed there; otherwise the first page that has it
  // wins. If the model says 4 and the value is on 2 and 3, the page becomes 2.
  if (std::find(on.begin(), on.end(), stated) == on.end()) target["page"] = on.front();
  target["found"] = true;
}

bool real_date(std::string_view iso, int& y, int& m, int& d) {
  // Length, dashes and digits are tested first, so the conversions below can't throw. The three
  // numbers mean something only when the result is true.
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (iso[i] < '0' || iso[i] > '9') return false;
  y = std::stoi(std::string(iso.substr(0, 4)));
  m = std::stoi(std::string(iso.substr(5, 2)));
  d = std::stoi(std::string(iso.substr(8, 2)));
  if (m < 1 || m > 12 || d < 1 || y < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024 and 2000 are leap years and 1900 is not, so 1900-02-29 is refused.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string ordinal(int d) {
  const char* suffix = "th";
  // 11, 12 and 13 keep "th", while 21, 22 and 23 take "st", "nd" and "rd".
  if (d % 100 < 11 || d % 100 > 13) {
    if (d % 10 == 1) suffix = "st";
    else if (d % 10 == 2) suffix = "nd";
    else if (d % 10 == 3) suffix = "rd";
  }
  return std::to_string(d) + suffix;
}

Record deadline(const Record& answer, int pages, const Pages& words_of_pages) {
  std::string date = trimmed(member(answer, "date").is_string() ? member(answer, "date").get<std::string>() : "");
  int y = 0, m = 0, d = 0;
  // A date that doesn't exist is dropped, but the letter's own wording of the deadline stays. With
  // date "2023-02-30" and text "end of February", only the text survives.
  if (!real_date(date, y, m, d)) date.clear();
  std::string text = clip(member(answer, "text"), 80);
  std::string own = text;
  // With a date but no wording, 2024-03-05 is shown as "5 March 2024".
  if (text.empty() && !date.empty()) text = std::to_string(d) + " " + MONTHS[size_t(m - 1)] + " " + std::to_string(y);
  Record out = {{"date", date}, {"text", text}, {"page", page_of(member(answer, "page"), pages)}};
  if (text.empty()) {
    out["page"] = 0;
    // With neither text nor date there was nothing to look up, so the result has no "found"
    // member.
    return out;
  }
  // Looks for the wording first, then for the date's other printed forms. An emptied date adds no
  // forms.
  check(out, own.empty() ? text : own, date_forms(date), words_of_pages);
  return out;
}

Record asks(const Record& answer, int pages) {
  Record out = Record::array();
  const Record& list = member(answer, "asks");
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    Record ask = part(item, 200, pages);
    if (ask["text"].get<std::string>().empty()) continue;
    // Compared after clipping, so two long asks that differ only beyond the limit count as one.
    bool seen = std::any_of(out.begin(), out.end(), [&](const Record& a) { return a["text"] == ask["text"]; });
    if (!seen) out.push_back(ask);
    // Tested after adding, so blank and repeated asks don't use up places.
    if (out.size() == MAX_ASKS) break;
  }
  return out;
}

Record references(const Record& answer, int pages, const Pages& words_of_pages) {
  Record out = Record::array();
  const Record& list = member(answer, "references");
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    std::string value = clip(member(item, "value"), 60);
    if (value.empty()) continue;
    // Only the value decides what is a repeat; the first one stays, with its label.
    if (std::any_of(out.begin(), out.end(), [&](const Record& r) { return r["value"] == value; })) continue;
    std::string label = clip(member(item, "label"), 60);
    Record ref = {{"label", label.empty() ? "Reference" : label}, {"value", value},
                  {"page", page_of(member(item, "page"), pages)}, {"found", false}};
    check(ref, value, {}, words_of_pages);
    out.push_back(ref);
    if (out.size() == MAX_REFS) break;
  }
  return out;
}

}  // namespace

Record parse(std::string_view answer) {
  std::string text = trimmed(answer);
  auto object = [](const std::string& s) -> std::optional<Record> {
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // falls through to the next try.
    Record r = Record::parse(s, nullptr, false);
    if (r.is_object()) return r;
    return std::nullopt;
  };
  if (auto whole = object(text)) return *whole;
  // Models may put words or a code fence around the JSON, so the second try takes everything from
  // the first opening brace to the last closing one.
  size_t open = text.find('{'), close = text.rfind('}');
  if (open != std::string::npos && close != std::string::npos && close > open)
    if (auto inner = object(text.substr(open, close - open + 1))) return *inner;
  throw ValueError("no JSON object in the answer");
}

std::string words(std::string_view text) {
  // Commas are removed before punctuation turns into spaces; the other way round, "1,250" would
  // split into two words. "Total: £1,250.00." ends up as "total £1250.00".
  std::u32string s = without_thousands(utf8_to_u32(nfkc_lower(text)));
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c == U'.') {
      // A full stop stays only between digits, as in 12.50 or 05.03.2024; at the end of a sentence
      // it becomes a space.
      bool between = i > 0 && is_digit(s[i - 1]) && i + 1 < s.size() && is_digit(s[i + 1]);
      if (!between) c = U' ';
    } else if (!kept_char(c)) {
      c = U' ';
    }
    // Drops leading and repeated spaces, so differences in layout don't prevent a match.
    if (c == U' ' && (out.empty() || out.back() == U' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == U' ') out.pop_back();
  return u32_to_utf8(out);
}

std::vector<int> found_on(std::string_view value, const std::vector<std::string>& page_words) {
  std::string wanted = words(value);
  std::vector<int> pages;
  // A value of punctuation alone reduces to nothing and is reported as not found.
  if (wanted.empty()) return pages;
  // The added spaces force whole-word matches: "50" is not found in "150", yet still matches as
  // the first or last word of a page. Pages are returned in rising order, which check relies on
  // for the first one.
  for (size_t i = 0; i < page_words.size(); ++i)
    if ((" " + page_words[i] + " ").find(" " + wanted + " ") != std::string::npos) pages.push_back(int(i) + 1);
  return pages;
}

// Gives the ways a letter may print the date, day before month in the numeric ones. For 2024-03-05
// they include "5 March 2024", "Mar 5 2024", "5th March" and "05/03/2024". An empty list means the
// date isn't real, and the calendar code uses it as that test.
std::vector<std::string> date_forms(std::string_view iso) {
  int y = 0, m = 0, d = 0;
  if (!real_date(iso, y, m, d)) return {};
  std::string full = MONTHS[size_t(m - 1)], abbr = full.substr(0, 3), year = std::to_string(y);
  std::vector<std::string> forms;
  for (const std::string& day : {std::to_string(d), ordinal(d)})
    for (const std::string& month : {full, abbr}) {
      forms.push_back(day + " " + month + " " + year);
      forms.push_back(month + " " + day + " " + year);
      // Without the year, so a letter that says just "5 March" still counts as a match.
      forms.push_back(day + " " + month);
    }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%d", d, m, y);
  forms.push_back(buf);
  forms.push_back(std::to_string(d) + "/" + std::to_string(m) + "/" + year);
  std::snprintf(buf, sizeof buf, "%02d.%02d.%d", d, m, y);
  forms.push_back(buf);
  forms.push_back(std::to_string(d) + "." + std::to_string(m) + "." + year);
  forms.push_back(std::string(iso));
  return forms;
}

std::string clip(const Record& value, size_t n) {
  std::string text;
  // Numbers and booleans are taken as their JSON text, so an amount sent as 120 becomes "120".
  // Null, lists and objects give an empty string.
  if (value.is_string()) text = value.get<std::string>();
  else if (value.is_number() || value.is_boolean()) text = value.dump();
  std::u32string out = single_spaced(utf8_to_u32(text));
  std::u32string_view kept = oz::trim(out);
  if (kept.size() <= n) return u32_to_utf8(kept);
  // Lengths count code points, so a letter is not cut inside its bytes, and the ellipsis is part
  // of the limit: "abcdefgh" with n = 5 gives "abcd" and the ellipsis. n must be at least 1.
  return u32_to_utf8(oz::trim_end(kept.substr(0, n - 1))) + "\u2026";
}

Record normalise(const Record& given, const std::vector<std::string>& texts, const std::vector<bool>& pictures) {
  // Anything but an object is treated as an empty answer, which yields a full card with blank
  // fields.
  const Record answer = given.is_object() ? given : Record::object();
  int pages = int(texts.size());
  Pages words_of_pages;
  for (size_t i = 0; i < texts.size(); ++i) {
    words_of_pages.words.push_back(words(texts[i]));
    // Only a picture page without words can hold what the text lacks.
    if (words_of_pages.words.back().empty() && i < pictures.size() && pictures[i]) words_of_pages.some_without_words = true;
  }
  Record card = Record::object();
  card["from"] = part(member(answer, "from"), 120, pages);
  card["about"] = part(member(answer, "about"), 240, pages);
  card["contact"] = part(member(answer, "contact"), 200, pages);
  card["next_step"] = part(member(answer, "next_step"), 240, pages);
  card["asks"] = asks(answer, pages);
  Record amount = part(member(answer, "amount"), 60, pages);
  // Amounts are checked because they must be printed in the letter as given; an empty one gets no
  // "found" member.
  if (!amount["text"].get<std::string>().empty()) check(amount, amount["text"].get<std::string>(), {}, words_of_pages);
  card["amount"] = amount;
  card["deadline"] = deadline(member(answer, "deadline"), pages, words_of_pages);
  card["references"] = references(answer, pages, words_of_pages);
  auto blank = [&](const char* k) { return card[k]["text"].get<std::string>().empty(); };
  // The contact and next step don't count here: a card holding only those is still marked empty.
  card["empty"] = blank("from") && blank("about") && card["asks"].empty() && blank("amount") && blank("deadline") &&
                  card["references"].empty();
  return card;
}

std::string card_shape() {
  Record part = {{"text", ""}, {"page", 0}};
  // These are the keys normalise reads, so a field added to one has to be added to the other.
  Record shape = {{"from", part},
                  {"about", part},
                  {"asks", Record::array({part})},
                  {"deadline", {{"date", "YYYY-MM-DD"}, {"text", ""}, {"page", 0}}},
                  {"amount", part},
                  {"references", Record::array({{{"label", ""}, {"value", ""}, {"page", 0}}})},
                  {"contact", part},
                  {"next_step", part}};
  // Our own writer: ", " between members and ": " after keys, as the shape is shown to people.
  std::function<std::string(const Record&)> write = [&](const Record& r) -> std::string {
    // Calls itself for nested values. Keys and plain values go through dump, which leaves quoting
    // and escaping to the JSON library.
    if (r.is_object()) {
      std::string out = "{";
      bool first = true;
      for (auto it = r.begin(); it != r.end(); ++it) {
        out += (first ? "" : ", ") + Record(it.key()).dump() + ": " + write(it.value());
        first = false;
      }
      return out + "}";
    }
    if (r.is_array()) {
      std::string out = "[";
      for (size_t i = 0; i < r.size(); ++i) out += (i ? ", " : "") + write(r[i]);
      return out + "]";
    }
    return r.dump();
  };
  return write(shape);
}

}  // namespace oz::ai::card
