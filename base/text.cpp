/*
 * Turns raw values into what the page shows: ISO times into local time text, bytes into data URLs,
 * colours to and from hex, numbers into rounded ones, names and counts into phrases. Times run
 * from nice_time through parse_iso to the digit and calendar checks. Nothing here keeps changing
 * state of its own, but the time functions read the process's time zone. Text that can't be read
 * gives a fallback or comes back unchanged.
 */
#include "base/text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace oz {

namespace {

const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Checks the length before reading, so a caller may ask past the end of the text. When it answers
// false, out may hold a half-read number.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// The calendar's own limit: the 30th of February is no date at all.
int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // month must be 1 to 12, or the index leaves the table; parse_iso tests the month earlier in the
  // same condition.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads "YYYY-MM-DD[T ]HH:MM[:SS[.fff]][Z|±HH[:MM]]" into a UTC time (or local time without a zone).
std::optional<std::time_t> parse_iso(std::string_view s) {
  std::tm t{};
  int year, month, day, hour, minute, second = 0;
  // The length test stands before s[4] and the other fixed positions are read; 16 characters are
  // the shortest form, ending at the minutes.
  if (!digits(s, 0, 4, year) || s.size() < 16 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute))
    return std::nullopt;
  size_t at = 16;
  if (at < s.size() && s[at] == ':') {
    if (!digits(s, at + 1, 2, second)) return std::nullopt;
    at += 3;
    if (at < s.size() && (s[at] == '.' || s[at] == ',')) {
      ++at;
      while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
    }
  }
  // Second 60 passes as a leap second, and mktime or timegm carries it into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60)
    return std::nullopt;
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  if (at == s.size()) {
    // With -1, mktime works out for itself whether summer time applies on that date.
    t.tm_isdst = -1;
    return std::mktime(&t);
  }
  int offset = 0;
  if (s[at] == 'Z' && at + 1 == s.size()) {
    offset = 0;
  } else if (s[at] == '+' || s[at] == '-') {
    int oh, om = 0;
    if (!digits(s, at + 1, 2, oh)) return std::nullopt;
    size_t rest = at + 3;
    if (rest < s.size() && s[rest] == ':') ++rest;
    if (rest < s.size()) {
      if (!digits(s, rest, 2, om) || rest + 2 != s.size()) return std::nullopt;
    }
    // The sign covers hours and minutes together: -05:30 gives -19800 seconds. Subtracting the
    // offset below leads to UTC, so 12:00+02:00 becomes 10:00.
    offset = (oh * 60 + om) * 60 * (s[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  return timegm(&t) - offset;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string two_hex(long v) {
  char out[3];
  std::snprintf(out, sizeof out, "%02lx", std::clamp(v, 0L, 255L));
  return out;
}

}  // namespace

std::optional<std::string> nice_time(const std::optional<std::string>& iso) {
  if (!iso || iso->empty() || *iso == "?") return std::nullopt;
  auto when = parse_iso(*iso);
  if (!when) return *iso;
  std::tm local{};
  localtime_r(&*when, &local);
  char out[40];
  std::snprintf(out, sizeof out, "%d %s %04d, %02d:%02d", local.tm_mday, MONTHS[local.tm_mon],
                local.tm_year + 1900, local.tm_hour, local.tm_min);
  return std::string(out);
}

std::string base64(std::string_view bytes) {
  // Four characters for each begun group of three bytes: 4 bytes give 4 * (6 / 3) = 8.
  // EVP_EncodeBlock also writes a closing zero byte, which lands on the string's own terminator
  // and isn't counted in the length it returns.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

std::string data_url(std::string_view bytes, std::string_view mime) {
  std::string url = "data:";
  url.append(mime);
  url += ";base64,";
  url += base64(bytes);
  return url;
}

Rgb hex_rgb(std::string_view colour, Rgb fallback) {
  while (!colour.empty() && colour.front() == '#') colour.remove_prefix(1);
  if (colour.empty()) return fallback;
  std::string six(colour);
  if (colour.size() == 3) six = {colour[0], colour[0], colour[1], colour[1], colour[2], colour[2]};
  // Four or five digits fall back; past six, the rest is ignored.
  if (six.size() < 6) return fallback;
  Rgb rgb{};
  for (int i = 0; i < 3; ++i) {
    int hi = hex_value(six[2 * i]), lo = hex_value(six[2 * i + 1]);
    if (hi < 0 || lo < 0) return fallback;
    rgb[i] = (hi * 16 + lo) / 255.0;
  }
  return rgb;
}

std::string rgb_hex(unsigned packed) {
  char out[8];
  // The mask keeps the text to seven characters, which fill the buffer exactly with the closing
  // zero.
  std::snprintf(out, sizeof out, "#%06x", packed & 0xffffffu);
  return out;
}

std::string rgb_hex(const std::vector<double>& fractions) {
  if (fractions.empty()) return "#000000";
  std::string out = "#";
  for (size_t i = 0; i < 3; ++i) {
    double f = i < fractions.size() ? fractions[i] : 0.0;
    out += two_hex(std::lrint(f * 255.0));  // default rounding mode: halves to even
  }
  return out;
}

double round2(double value) { return round_to(value, 2); }

// Printing the exact binary value rounds it right but costs a microsecond; scaling is exact
// enough unless the scaled value lands next to a half, where its own rounding may have
// moved it across. The quotient of two exact numbers is the double the printed text reads as.
double round_to(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  constexpr double kPowers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  if (decimals >= 0 && decimals <= 8) {
    double scale = kPowers[decimals];
    double scaled = value * scale;
    // Below 2^31 the rounding error of the scaled value stays under the 1e-6 margin tested next;
    // larger values are printed instead.
    if (std::fabs(scaled) < 2147483648.0) {
      double whole = std::floor(scaled);
      double part = scaled - whole;
      // 1.005 * 100 lands next to 100.5, so it goes to the printing below and gives 1.0, because
      // the stored double lies just under 1.005.
      if (std::fabs(part - 0.5) > 1e-6) {
        double n = part > 0.5 ? whole + 1 : whole;
        // A zero keeps the sign of the value, as the printed text would: -0.001 to two decimals
        // gives -0.0.
        return n == 0 ? std::copysign(0.0, value) : n / scale;
      }
    }
  }
  // The largest double has 309 digits before the point, which leaves room for the sign, the point
  // and up to 88 decimals.
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return std::strtod(text, nullptr);
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return "";
  return std::string(text.substr(begin, text.find_last_not_of(blanks) - begin + 1));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string html_escape(std::string_view text) {
  std::string out;
  // One pass over the input, so the & of a reference just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string counted(long long n, std::string_view one, std::string_view many) {
  std::string word = n == 1 ? std::string(one) : many.empty() ? std::string(one) + "s" : std::string(many);
  return std::to_string(n) + " " + word;
}

std::string with_article(std::string_view name) {
  // An empty name counts as starting with a consonant. The cast keeps tolower defined for bytes
  // above 127.
  char first = name.empty() ? 'x' : char(std::tolower(static_cast<unsigned char>(name.front())));
  bool vowel = std::string_view("aeiou").find(first) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(name);
}

}  // namespace oz
