/*
 * Turns typed page numbers into zero-based page indexes. The text is cut into pieces, and each
 * piece is read as one number or as the two sides of a dash, checked against the page count and
 * expanded before the next one is looked at. The first bad piece throws, so a caller gets the
 * whole list or none of it. Text without pieces gives an empty list and no error, which callers
 * have to check for.
 */
#include "tools/pdf/page_ranges.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/errors.h"

namespace oz {

namespace {

bool separator(char c) { return c == ',' || std::isspace(static_cast<unsigned char>(c)); }

std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  std::string piece;
  for (char c : text) {
    if (!separator(c)) {
      piece += c;
      continue;
    }
    if (!piece.empty()) out.push_back(piece);
    piece.clear();
  }
  if (!piece.empty()) out.push_back(piece);
  return out;
}

// Digits only; numbers past any page count saturate, so they read as "outside".
std::optional<long long> whole_number(const std::string& side) {
  if (side.empty()) return std::nullopt;
  long long value = 0;
  for (char c : side) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // Clamping at each digit, not after the loop, keeps value * 10 from overflowing however many
    // digits are typed.
    value = std::min(value * 10 + (c - '0'), 1LL << 40);
  }
  return value;
}

}  // namespace

std::vector<int> parse_ranges(const std::string& text, int count) {
  std::vector<int> pages;
  for (const std::string& piece : pieces(text)) {
    std::optional<long long> first, last;
    size_t dash = piece.find('-');
    if (dash == std::string::npos) {
      first = last = whole_number(piece);
    } else {
      // Only the first dash cuts: "1-2-3" leaves "2-3" on the right, which is not all digits and
      // is refused below.
      std::string left = piece.substr(0, dash), right = piece.substr(dash + 1);
      first = left.empty() ? std::optional<long long>(1) : whole_number(left);
      last = right.empty() ? std::optional<long long>(count) : whole_number(right);
    }
    std::string outside = "Page range '" + piece + "' is outside 1-" + std::to_string(count);
    if (!first || !last) throw ToolError("Page range '" + piece + "' is not a page number");
    // With first at least 1, last at most count and first not past last, both ends are in range
    // and the cast to int below loses nothing. Of 12 pages, "10-" gives 10 to 12, so indexes 9, 10
    // and 11; "5-3" is refused, not reversed.
    if (*first < 1 || *last > count || *first > *last) throw ToolError(outside);
    for (long long page = *first; page <= *last; ++page) pages.push_back(int(page - 1));
  }
  return pages;
}

}  // namespace oz
