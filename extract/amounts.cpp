/*
 * Reads printed money into int64 hundredths and writes it back, and judges whether a text or a
 * column of cells holds figures. cents is the lenient reader: it takes signs, brackets and codes
 * off the ends, then leaves the separators to figure. amount puts a strict shape test in front of
 * cents, and numeric counts how many cells of a column cents accepts. scaled_amount takes its own
 * path for texts such as "$5 million" and gives whole units, not hundredths. The patterns are
 * built at first use and then shared.
 */
#include "extract/amounts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "document/text/unicode_text.h"
#include "extract/pattern.h"

namespace oz::extract {

namespace {

constexpr size_t MAX_WHOLE_DIGITS = 15;  // more than int64 hundredths hold safely

bool is_currency_sign(char32_t c) { return c == U'£' || c == U'$' || c == U'€' || c == U'¥'; }
bool is_minus(char32_t c) { return c == U'-' || c == U'−' || c == U'–'; }
bool is_capital(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::u32string_view skip_blanks(std::u32string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

bool ends_with_code(std::u32string_view s) {
  return s.size() >= 3 && is_capital(s[s.size() - 1]) && is_capital(s[s.size() - 2]) && is_capital(s[s.size() - 3]);
}

// Steps 7 to 12 of reading: the figure left once signs and codes are gone.
std::optional<int64_t> figure(std::u32string_view s) {
  // Spaces, brackets and currency signs fall away here, so "1 234,50" goes on as "1234,50".
  std::string kept;
  for (char32_t c : s)
    if (is_digit(c) || c == U'.' || c == U',') kept += char(c);
  if (kept.find_first_of("0123456789") == std::string::npos) return std::nullopt;
  size_t last_comma = kept.rfind(','), last_dot = kept.rfind('.');
  auto drop = [&](char c) { std::erase(kept, c); };
  if (last_comma != std::string::npos && last_dot != std::string::npos) {
    // With both separators present the later one is the decimal point: "1.234,56" and "1,234.56"
    // both become "1234.56".
    if (last_comma > last_dot) {
      drop('.');
      std::replace(kept.begin(), kept.end(), ',', '.');
    } else {
      drop(',');
    }
  } else if (last_comma != std::string::npos) {
    size_t after = kept.size() - last_comma - 1;
    // A lone comma is a decimal point before one or two digits ("12,5" is 12.5) and grouping
    // otherwise ("1,234" is 1234). A lone dot gets no such test and stays a decimal point.
    bool decimal = std::count(kept.begin(), kept.end(), ',') == 1 && (after == 1 || after == 2);
    if (decimal) kept[last_comma] = '.';
    else drop(',');
  }
  // Two dots left, as in "1.234.567" or "12.05.2020", give none.
  if (std::count(kept.begin(), kept.end(), '.') > 1) return std::nullopt;
  size_t dot = kept.find('.');
  std::string whole = kept.substr(0, dot), fraction = dot == std::string::npos ? "" : kept.substr(dot + 1);
  if (whole.empty()) whole = "0";
  if (whole.find_first_not_of("0123456789") != std::string::npos ||
      fraction.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  if (whole.size() > MAX_WHOLE_DIGITS) return std::nullopt;
  // Fifteen digits times 100 stay well inside int64. The third decimal rounds and the addition
  // carries: "1.995" is 100 + 90 + 9 + 1 = 200. The caller applies the sign later, so halves round
  // away from zero.
  int64_t value = std::stoll(whole) * 100;
  if (fraction.size() > 0) value += (fraction[0] - '0') * 10;
  if (fraction.size() > 1) value += fraction[1] - '0';
  if (fraction.size() > 2 && fraction[2] >= '5') value += 1;
  return value;
}

// Grouping by dots counts only when a comma follows, so "1.234,56" matches as grouped while
// "1.234" matches as plain digits with decimals.
const Pattern& amount_pattern() {
  static const Pattern p(
      "[(\\-−–]?\\s*(?:[£$€¥]|[A-Z]{3})?\\s*[(\\-−–]?\\s*"
      "(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]{1,3}(?:\\.[0-9]{3})+(?=,)|[0-9]+)"
      "(?:[.,][0-9]+)?\\s*\\)?\\s*(?:[A-Z]{3})?");
  return p;
}

// scaled_amount reads the groups by index from 0: sign before the currency, sign after it, whole
// digits, fraction with its dot, scale word. A new group would shift them.
const Pattern& scaled_pattern() {
  static const Pattern p(
      "([(\\-−–]?)\\s*(?:[£$€¥]|[a-z]{3})?\\s*([(\\-−–]?)\\s*"
      "([0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)((?:\\.[0-9]+)?)\\s*\\)?\\s*"
      "(thousand|k|million|mn|m|billion|bn|b|trillion|tn)\\.?\\s*\\)?",
      true);
  return p;
}

const Pattern& counts_scaled_pattern() {
  static const Pattern p("[£$€¥]|[A-Z]{3}");
  return p;
}

const Pattern& nil_pattern() {
  static const Pattern p("\\(?\\s*(?:[£$€¥]|[A-Z]{3})?\\s*[\\-‐‑‒–—―−]+\\s*\\)?");
  return p;
}

// The last return serves "trillion" and "tn", the remaining words scaled_pattern admits.
int scale_exponent(const std::string& word) {
  std::string w = lower_utf8(word);
  if (w == "thousand" || w == "k") return 3;
  if (w == "million" || w == "mn" || w == "m") return 6;
  if (w == "billion" || w == "bn" || w == "b") return 9;
  return 12;
}

// Dates, sort codes, phone numbers and zero-padded references, which `cents` reads as well.
bool looks_like_code(std::string_view cell) {
  if (cell.find('/') != std::string_view::npos) return true;
  // A hyphen counts only between two digits, so "20-30-40" is a code and "-5" is not. The bounds
  // keep both neighbours inside the cell.
  for (size_t i = 1; i + 1 < cell.size(); ++i)
    if (cell[i] == '-' && std::isdigit(static_cast<unsigned char>(cell[i - 1])) &&
        std::isdigit(static_cast<unsigned char>(cell[i + 1])))
      return true;
  // "0123" is a code, "0.50" is not.
  size_t first = cell.find_first_of("0123456789");
  return first != std::string_view::npos && cell[first] == '0' && first + 1 < cell.size() &&
         std::isdigit(static_cast<unsigned char>(cell[first + 1]));
}

}  // namespace

// The signs do not cancel out: brackets, DR and a minus each set the same flag. "(£1,234.50)"
// loses its brackets and turns negative, figure skips the "£", and the result is -123450.
std::optional<int64_t> cents(std::string_view text) {
  // Codes and DR/CR set aside at most 8 letters; with more, some letter stays (step 6).
  if (std::count_if(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) > 8)
    return std::nullopt;
  std::u32string all = utf8_to_u32(text);
  std::u32string_view s = trim(all);
  if (!s.empty() && is_currency_sign(s.front())) s = skip_blanks(s.substr(1));
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.size() >= 2 && s.front() == U'(' && s.back() == U')') {
    negative = true;
    s = trim(s.substr(1, s.size() - 2));
  }
  if (s.size() >= 2) {
    // Setting bit 0x20 lowers ASCII letters. DR makes the amount negative; CR leaves the sign as
    // found so far.
    char32_t a = s[s.size() - 2] | 0x20, b = s[s.size() - 1] | 0x20;
    if ((a == U'd' || a == U'c') && b == U'r') {
      negative = negative || a == U'd';
      s = trim(s.substr(0, s.size() - 2));
    }
  }
  if (!s.empty() && s.back() == U'-') {
    negative = true;
    s = trim(s.substr(0, s.size() - 1));
  }
  if (!s.empty() && is_minus(s.front())) {
    negative = true;
    s = trim(s.substr(1));
  }
  // rest serves the letter test alone, and figure gets s because it drops letters itself. A code
  // of three capitals may stand at each end: "12 GBP" passes, "12 pcs" gives none.
  std::u32string_view rest = s;
  if (rest.size() >= 3 && is_capital(rest[0]) && is_capital(rest[1]) && is_capital(rest[2]))
    rest = skip_blanks(rest.substr(3));
  if (ends_with_code(rest)) rest = trim_end(rest.substr(0, rest.size() - 3));
  for (char32_t c : rest)
    if (is_letter(c)) return std::nullopt;
  std::optional<int64_t> value = figure(s);
  if (value && negative) *value = -*value;
  return value;
}

std::string money(int64_t amount) {
  // Negating in unsigned arithmetic keeps the lowest int64 from overflowing.
  uint64_t size = amount < 0 ? 0 - uint64_t(amount) : uint64_t(amount);
  std::string units = std::to_string(size / 100);
  std::string grouped;
  for (size_t i = 0; i < units.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in "1234" that is before the
    // "2".
    if (i > 0 && (units.size() - i) % 3 == 0) grouped += ',';
    grouped += units[i];
  }
  unsigned hundredths = unsigned(size % 100);
  std::string out = amount < 0 ? "-" : "";
  out += grouped + "." + char('0' + hundredths / 10) + char('0' + hundredths % 10);
  return out;
}

std::optional<int64_t> amount(std::string_view text) {
  std::string_view t = trim_utf8(text);
  if (t.find('%') != std::string_view::npos) return std::nullopt;
  std::u32string chars = utf8_to_u32(t);
  // Bare digits are not enough: "2024" gives none, "£2024" and "2024.00" are read. A currency code
  // is no mark either, so "USD 500" gives none.
  bool marked = !chars.empty() && is_minus(chars.front());
  for (char32_t c : chars) marked = marked || c == U',' || c == U'.' || c == U'(' || c == U')' || is_currency_sign(c);
  if (!marked || !amount_pattern().matches_whole(t)) return std::nullopt;
  return cents(t);
}

// Asks for no mark, so "2024" passes here though amount refuses it.
bool amount_shaped(std::string_view text) { return amount_pattern().matches_whole(trim_utf8(text)); }

std::optional<Record> scaled_amount(std::string_view text) {
  std::string_view t = trim_utf8(text);
  auto groups = scaled_pattern().whole(t);
  if (!groups) return std::nullopt;
  const std::string& word = (*groups)[4];
  // A scale word of one or two letters needs a currency beside it: "5 m" gives none, "£5m" is
  // 5000000.
  if (counts_scaled_pattern().all(t).empty() && utf8_to_u32(word).size() <= 2) return std::nullopt;
  bool negative = !(*groups)[0].empty() || !(*groups)[1].empty();
  std::string digits = (*groups)[2];
  std::erase(digits, ',');
  std::string fraction = (*groups)[3].empty() ? "" : (*groups)[3].substr(1);
  digits += fraction;
  size_t lead = digits.find_first_not_of('0');
  digits = lead == std::string::npos ? "0" : digits.substr(lead);
  // The fraction joined the digits, so the exponent shrinks by its length: "1.25 million" is 125
  // with exponent 6 - 2 = 4.
  int exponent = scale_exponent(word) - int(fraction.size());
  // Trailing zeros are traded for exponent so that "1.5000 k" still ends as the whole number 1500.
  while (exponent < 0 && digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (digits == "0") exponent = 0;
  // At most 18 digits in the result, so the multiplications below cannot overflow.
  if (digits.size() + size_t(std::max(exponent, 0)) <= 18 && exponent >= 0) {
    int64_t whole = std::stoll(digits);
    for (int i = 0; i < exponent; ++i) whole *= 10;
    return Record(negative ? -whole : whole);
  }
  // Too long for a whole int64, or a fraction: the decimal read once, correctly rounded.
  std::string decimal = (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
  return Record(std::strtod(decimal.c_str(), nullptr));
}

bool nil(std::string_view text) { return nil_pattern().matches_whole(trim_utf8(text)); }

bool numeric(const std::vector<std::string>& cells, std::string_view heading) {
  return numeric(std::vector<std::string_view>(cells.begin(), cells.end()), heading);
}

bool numeric(const std::vector<std::string_view>& cells, std::string_view heading) {
  if (heading.find('%') != std::string_view::npos) return false;
  size_t judged = 0, figures = 0;
  bool dash = false;
  for (std::string_view raw : cells) {
    std::string_view cell = trim_utf8(raw);
    if (cell.empty()) continue;
    // Dashes count neither for nor against, but a column of nothing else still passes as figures;
    // a column of blanks does not.
    if (nil(cell)) {
      dash = true;
      continue;
    }
    if (cell.find('%') != std::string_view::npos) return false;
    ++judged;
    if (cents(cell) && !looks_like_code(cell)) ++figures;
  }
  if (judged == 0) return dash;
  // At least 60 percent must be figures, in whole numbers: 3 of 5 passes (30 >= 30), 2 of 4 fails
  // (20 < 24).
  return figures * 10 >= judged * 6;
}

}  // namespace oz::extract
