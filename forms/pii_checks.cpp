/*
 * Checks numbers against the arithmetic or ranges of their scheme, and masks digits in text. The
 * text is first read into digit values through ICU, so the script doesn't matter. Apart from the
 * IBAN check, the checks skip whatever isn't a digit, so the caller must already have matched the
 * number's shape.
 */
#include "forms/pii_checks.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace oz::forms {

namespace {

// Zeros throughout sum to 0, which the Luhn and NHS arithmetic would accept.
bool one_repeated_digit(const std::vector<int>& digits) {
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [&](int d) { return d == digits[0]; });
}

// Calls visit(code point) for each character; false when the text is not UTF-8.
template <class Visit>
bool each_char(std::string_view text, Visit visit) {
  int32_t i = 0, n = int32_t(text.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0) return false;
    visit(c);
  }
  return true;
}

}  // namespace

std::vector<int> digits_of(std::string_view text) {
  std::vector<int> out;
  // The result is ignored: bad UTF-8 ends the reading, and the digits before it are kept.
  each_char(text, [&](UChar32 c) {
    int32_t value = u_charDigitValue(c);
    if (value >= 0 && value <= 9) out.push_back(int(value));
  });
  return out;
}

bool luhn_ok(std::string_view text) {
  std::vector<int> digits = digits_of(text);
  if (digits.empty() || one_repeated_digit(digits)) return false;
  int sum = 0;
  bool doubled = false;
  // Every second digit from the right is doubled. In "18" the 8 stays and the 1 becomes 2: the sum
  // is 10, which passes.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, doubled = !doubled) {
    int d = doubled ? *it * 2 : *it;
    sum += d > 9 ? d - 9 : d;
  }
  return sum % 10 == 0;
}

bool nhs_ok(std::string_view text) {
  std::vector<int> digits = digits_of(text);
  if (digits.size() != 10 || one_repeated_digit(digits)) return false;
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += digits[size_t(i)] * (10 - i);
  // For 1000000001 the sum is 10 and the check 1, the last digit. A check of 10 fits no single
  // digit, so it fails.
  int check = 11 - sum % 11;
  if (check == 11) check = 0;
  return check != 10 && check == digits[9];
}

bool iban_ok(std::string_view text) {
  std::vector<int> values;  // base-36 value of each character, separators left out
  bool readable = each_char(text, [&](UChar32 c) {
    // The same signs as SEPARATOR in pii_find.cpp; one added only there would become -1 here and
    // fail the number.
    if ((c > 0 && c <= ' ') || c == '-' || c == '.' || c == '/' || c == 0xA0 || c == 0x2009 || (c >= 0x2010 && c <= 0x2014) ||
        c == 0x202F || c == 0x2212)
      return;
    int32_t digit = u_charDigitValue(c);
    if (digit >= 0 && digit <= 9)
      values.push_back(int(digit));
    else if (c >= 'a' && c <= 'z')
      values.push_back(int(c - 'a') + 10);
    else if (c >= 'A' && c <= 'Z')
      values.push_back(int(c - 'A') + 10);
    else
      values.push_back(-1);
  });
  if (!readable || values.size() < 15 || values.size() > 34) return false;
  if (std::find(values.begin(), values.end(), -1) != values.end()) return false;
  // The country code and check digits move to the end, as the mod 97 rule wants; the length test
  // above makes the 4 valid.
  std::rotate(values.begin(), values.begin() + 4, values.end());
  // The decimal number is far too long for any integer: reduce it digit by digit.
  int rest = 0;
  // A letter fills two decimal places: after a rest of 5, "A" (10) gives 510 % 97 = 25.
  for (int v : values) rest = v > 9 ? (rest * 100 + v) % 97 : (rest * 10 + v) % 97;
  return rest == 1;
}

bool ssn_ok(std::string_view text) {
  std::vector<int> d = digits_of(text);
  if (d.size() != 9) return false;
  int area = d[0] * 100 + d[1] * 10 + d[2];
  int group = d[3] * 10 + d[4];
  int serial = d[5] * 1000 + d[6] * 100 + d[7] * 10 + d[8];
  return area != 0 && area != 666 && area < 900 && group != 0 && serial != 0;
}

}  // namespace oz::forms

namespace oz::forms {

std::string masked_digits(std::string_view text) {
  std::string out;
  int32_t i = 0, n = int32_t(text.size());
  while (i < n) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    // Invalid bytes are copied unchanged and the masking goes on after them.
    if (c >= 0 && u_charDigitValue(c) >= 0)
      out += '#';
    else
      out.append(text.data() + at, size_t(i - at));
  }
  return out;
}

}  // namespace oz::forms
