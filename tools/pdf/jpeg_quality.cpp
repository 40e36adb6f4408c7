#include "tools/pdf/jpeg_quality.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace oz {

namespace {

// The luminance table of the JPEG standard's annex K, which libjpeg scales by quality.
constexpr int kStandardLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                   14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                   18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                   49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

int byte_at(std::string_view s, size_t at) { return static_cast<std::uint8_t>(s[at]); }

// The sum of the first table's 64 entries, or -1 (a sum doesn't depend on the zigzag order).
long first_table_sum(std::string_view jpeg) {
  if (jpeg.size() < 4 || byte_at(jpeg, 0) != 0xFF || byte_at(jpeg, 1) != 0xD8) return -1;
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (byte_at(jpeg, at) != 0xFF) return -1;
    int marker = byte_at(jpeg, at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return -1;  // picture data (or its end) before any table
    size_t length = size_t(byte_at(jpeg, at + 2)) << 8 | size_t(byte_at(jpeg, at + 3));
    if (marker == 0xDB && length >= 67 && at + 2 + length <= jpeg.size()) {
      int precision = byte_at(jpeg, at + 4) >> 4;
      size_t entries = at + 5;
      if (precision != 0 && length < 131) return -1;
      long sum = 0;
      for (int i = 0; i < 64; ++i)
        sum += precision == 0 ? byte_at(jpeg, entries + i) : (byte_at(jpeg, entries + 2 * i) << 8 | byte_at(jpeg, entries + 2 * i + 1));
      return sum;
    }
    at += 2 + length;
  }
  return -1;
}

}  // namespace

int jpeg_quality(std::string_view jpeg) {
  long sum = first_table_sum(jpeg);
  if (sum <= 0) return 0;
  // libjpeg scales by 5000 / q below 50 and by 200 - 2q from 50 up, and keeps baseline entries
  // within 1..255: the quality whose table adds up nearest wins.
  int best = 0;
  long best_gap = 0;
  for (int quality = 1; quality <= 100; ++quality) {
    long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    long total = 0;
    for (int v : kStandardLuma) total += std::clamp((v * scale + 50) / 100, 1L, 255L);
    long gap = std::abs(total - sum);
    if (best == 0 || gap < best_gap) {
      best = quality;
      best_gap = gap;
    }
  }
  return best;
}

}  // namespace oz
