/*
 * Names a colour by measuring its squared distance in red, green and blue to each entry of a fixed
 * list and keeping the smallest, with the input and the list read by the same parser.
 */
#include "editing/notes/colour_names.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace oz {

namespace {

struct Named {
  const char* name;
  const char* hex;
};

// The order decides ties.
constexpr Named COLOURS[] = {
    {"yellow", "#ffd60a"}, {"green", "#86efac"},      {"pink", "#f9a8d4"},  {"blue", "#93c5fd"},
    {"red", "#e11d48"},    {"dark blue", "#2563eb"}, {"black", "#111827"}, {"dark green", "#16a34a"},
    {"orange", "#f97316"}, {"navy", "#1a237e"},
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Components 0..255 of "#rrggbb"; black when unreadable. Whole numbers keep ties exact.
std::array<long, 3> components_of(const std::string& hex) {
  std::array<long, 3> rgb{0, 0, 0};
  if (hex.size() != 7 || hex[0] != '#') return rgb;
  for (size_t k = 0; k < 3; ++k) {
    int hi = hex_digit(hex[1 + 2 * k]), lo = hex_digit(hex[2 + 2 * k]);
    // One bad digit discards the components already read, so the result is plain black and never a
    // mixture.
    if (hi < 0 || lo < 0) return {0, 0, 0};
    rgb[k] = hi * 16 + lo;
  }
  return rgb;
}

}  // namespace

std::string colour_name(const std::string& hex) {
  if (hex.empty()) return "";
  std::array<long, 3> c = components_of(hex);
  const char* best = COLOURS[0].name;
  // Negative means nothing measured yet. The strict comparison below keeps the earlier entry on a
  // tie.
  long best_distance = -1;
  for (const Named& named : COLOURS) {
    std::array<long, 3> n = components_of(named.hex);
    long d = 0;
    // "#ffff00" against yellow (255, 214, 10) gives 0 + 41*41 + 10*10 = 1781; orange gives 20120,
    // so yellow wins.
    for (size_t k = 0; k < 3; ++k) d += (c[k] - n[k]) * (c[k] - n[k]);
    if (best_distance < 0 || d < best_distance) {
      best_distance = d;
      best = named.name;
    }
  }
  return best;
}

}  // namespace oz
