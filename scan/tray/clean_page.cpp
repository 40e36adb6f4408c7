/*
 * Turns a photographed page into an evenly lit grey one with white paper. The sheet is looked for
 * on a small copy, where an Otsu threshold separates paper from surround and scans from the four
 * sides find the edges; any doubt leaves the picture uncropped. The tones are then worked out on
 * the histogram alone: a contrast stretch and a white point are merged into one 256-entry table,
 * which is applied to the pixels once. Sharpening comes last, on the evened picture. Histograms
 * and tables count on 8-bit levels.
 */
#include "scan/tray/clean_page.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace oz::scan {

using vips::VImage;

namespace {

constexpr int SHEET_SEARCH_PX = 360;

VImage grey_of(const VImage& picture) {
  return picture.bands() == 1 ? picture : picture.colourspace(VIPS_INTERPRETATION_B_W);
}

// The bins are copied out of a buffer that the caller of write_to_memory owns, hence the g_free.
// Levels without a bin stay 0.
Histogram histogram_of(const VImage& grey) {
  VImage found = grey.hist_find();
  size_t size = 0;
  auto* bins = static_cast<unsigned int*>(found.write_to_memory(&size));
  Histogram counts{};
  for (size_t i = 0; i < 256 && i < size / sizeof(unsigned int); ++i) counts[i] = bins[i];
  g_free(bins);
  return counts;
}

// A small grey copy as plain bytes, for sampling.
struct Pixels {
  int w = 0, h = 0;
  std::vector<unsigned char> bytes;
  bool bright(int x, int y, int threshold) const { return bytes[size_t(y) * w + x] > threshold; }
};

Pixels small_copy(const VImage& picture) {
  VImage grey = grey_of(picture);
  // Never enlarges: a 3600 x 2400 picture is scaled by 0.1 to 360 x 240, and one already within
  // the limit keeps its size.
  double scale = std::min({1.0, double(SHEET_SEARCH_PX) / grey.width(), double(SHEET_SEARCH_PX) / grey.height()});
  VImage small = scale < 1 ? grey.resize(scale) : grey;
  // The median removes specks and thin strokes, which would otherwise disturb the counts of bright
  // pixels.
  small = small.median(5);
  Pixels pixels{small.width(), small.height(), {}};
  size_t size = 0;
  void* data = small.write_to_memory(&size);
  pixels.bytes.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  g_free(data);
  return pixels;
}

Histogram histogram_of(const Pixels& pixels) {
  Histogram counts{};
  for (unsigned char v : pixels.bytes) ++counts[v];
  return counts;
}

// More than half of every second pixel along the line is bright.
template <class Bright>
bool mostly_bright(int length, Bright bright) {
  int samples = 0, lit = 0;
  for (int i = 0; i < length; i += 2, ++samples) lit += bright(i) ? 1 : 0;
  return samples > 0 && lit * 2 > samples;
}

// Returns the position counted from the start of the axis, whichever end the search begins at:
// with 100 lines and from_end, the first one tried is 99.
std::optional<int> first_line(int count, int length, bool from_end, const std::function<bool(int line, int i)>& bright) {
  for (int k = 0; k < count; ++k) {
    int line = from_end ? count - 1 - k : k;
    if (mostly_bright(length, [&](int i) { return bright(line, i); })) return line;
  }
  return std::nullopt;
}

double bright_share(const Pixels& p, int threshold, int step, const std::function<bool(int x, int y)>& counted) {
  int samples = 0, lit = 0;
  for (int y = 0; y < p.h; y += step)
    for (int x = 0; x < p.w; x += step) {
      if (!counted(x, y)) continue;
      ++samples;
      lit += p.bright(x, y, threshold) ? 1 : 0;
    }
  return samples ? double(lit) / samples : 0;
}

VImage lut_image(const std::array<unsigned char, 256>& table) {
  // The table is copied because the caller's array may be gone by the time the lazy picture is
  // computed. STEAL hands the only reference to the VImage, which then frees it.
  VipsImage* made = vips_image_new_from_memory_copy(table.data(), table.size(), 256, 1, 1, VIPS_FORMAT_UCHAR);
  if (!made) throw vips::VError();
  return VImage(made, vips::STEAL);
}

// The published auto-contrast: `low` and `high` per cent of the pixels cut off each end of the
// histogram, the rest stretched to 0..255.
std::array<unsigned char, 256> autocontrast(Histogram counts, double low, double high) {
  uint64_t total = 0;
  for (uint64_t c : counts) total += c;
  // Empties bins from one end inwards until the cut is used up: a cut of 50 over bins of 30 and 40
  // leaves 0 and 20. `counts` is the function's own copy, so the caller's histogram stays whole.
  auto cut_end = [&](uint64_t cut, bool from_top) {
    for (int k = 0; k < 256 && cut > 0; ++k) {
      uint64_t& bin = counts[from_top ? 255 - k : k];
      uint64_t taken = std::min(bin, cut);
      bin -= taken;
      cut -= taken;
    }
  };
  cut_end(uint64_t(total * low / 100), false);
  cut_end(uint64_t(total * high / 100), true);
  int lo = 0, hi = 255;
  while (lo < 256 && counts[lo] == 0) ++lo;
  while (hi >= 0 && counts[hi] == 0) --hi;
  std::array<unsigned char, 256> table{};
  for (int v = 0; v < 256; ++v) {
    // With one level or none left there is nothing to stretch, and the scale would divide by zero,
    // so the table changes nothing.
    if (hi <= lo) {
      table[v] = (unsigned char)v;
      continue;
    }
    // With lo 50 and hi 200 the scale is 1.7, so level 125 becomes 127; levels outside lo..hi are
    // clamped to 0 or 255.
    double scale = 255.0 / (hi - lo);
    table[v] = (unsigned char)std::clamp(int(v * scale - lo * scale), 0, 255);
  }
  return table;
}

// From white downwards, the level where `tenths` tenths of the pixels are reached.
int level_from_top(const Histogram& counts, int tenths) {
  uint64_t total = 0, seen = 0;
  for (uint64_t c : counts) total += c;
  for (int v = 255; v >= 0; --v) {
    seen += counts[v];
    // Compared in whole numbers, without a division. An empty histogram answers 255 at once.
    if (seen * 10 >= total * uint64_t(tenths)) return v;
  }
  return 0;
}

// Below the paper level by 8, or by three times the paper's spread when camera noise and
// uneven light spread it wider: otherwise a third of a photographed sheet stays grey.
int white_point(const Histogram& stretched) {
  int paper = level_from_top(stretched, 4);
  // The spread is the distance from the level reached by the brightest tenth down to the paper
  // level. Paper 230 and top 236 give 230 - 18 = 212; paper 245 and top 246 give 245 - 8 = 237.
  int spread = level_from_top(stretched, 1) - paper;
  return std::clamp(paper - std::max(8, 3 * spread), 150, 250);
}

// The published unsharp mask: where a pixel differs from its blur by at least `threshold`,
// the difference is added again at `strength`.
VImage unsharp(const VImage& grey, double radius, double strength, int threshold) {
  VImage blurred = grey.gaussblur(radius);
  // Signed values, because a pixel darker than its blur gives a negative difference. Pixel 100
  // with blur 110 and strength 0.6 becomes 94: the 0.5 rounds, as the cast cuts off the fraction.
  VImage diff = grey.cast(VIPS_FORMAT_SHORT) - blurred.cast(VIPS_FORMAT_SHORT);
  VImage sharp = (grey + diff * strength + 0.5).cast(VIPS_FORMAT_UCHAR);
  return (diff.abs() >= threshold).ifthenelse(sharp, grey);
}

}  // namespace

int otsu_threshold(const Histogram& counts) {
  double total = 0, total_sum = 0;
  for (int v = 0; v < 256; ++v) total += double(counts[v]), total_sum += double(counts[v]) * v;
  double dark = 0, dark_sum = 0, best = -1;
  int level = 128;
  for (int t = 0; t < 256; ++t) {
    dark += double(counts[t]);
    dark_sum += double(counts[t]) * t;
    if (dark == 0) continue;
    double bright = total - dark;
    if (bright == 0) break;
    // Distance between the mean levels of the two classes. Level t itself counts as dark, which
    // matches Pixels::bright testing for strictly above the threshold.
    double gap = dark_sum / dark - (total_sum - dark_sum) / bright;
    double value = dark * bright * gap * gap;
    if (value > best) best = value, level = t;
  }
  return level;
}

std::optional<CropBox> paper_box(const VImage& picture) {
  Pixels p = small_copy(picture);
  int t = otsu_threshold(histogram_of(p));
  // A threshold near either end means that there is no clear split into dark surround and bright
  // paper.
  if (t > 215 || t < 60) return std::nullopt;
  auto top = first_line(p.h, p.w, false, [&](int y, int x) { return p.bright(x, y, t); });
  auto bottom = first_line(p.h, p.w, true, [&](int y, int x) { return p.bright(x, y, t); });
  auto left = first_line(p.w, p.h, false, [&](int x, int y) { return p.bright(x, y, t); });
  auto right = first_line(p.w, p.h, true, [&](int x, int y) { return p.bright(x, y, t); });
  if (!top || !bottom || !left || !right) return std::nullopt;
  int bw = *right - *left, bh = *bottom - *top;
  double area = double(bw) * bh / (double(p.w) * p.h);
  // The sheet must span at least 0.4 of each side and cover more than 0.3 but less than 0.95 of
  // the picture.
  if (bw < 0.4 * p.w || bh < 0.4 * p.h || area <= 0.3 || area >= 0.95) return std::nullopt;
  double inside = bright_share(p, t, 1, [&](int x, int y) {
    // Every second pixel counted from the box's own corner, hence a step of 1 and the parity tests
    // here.
    return x >= *left && x < *right && y >= *top && y < *bottom && (x - *left) % 2 == 0 && (y - *top) % 2 == 0;
  });
  if (inside < 0.8) return std::nullopt;
  double outside = bright_share(p, t, 3, [&](int x, int y) {
    return !(x >= *left && x <= *right && y >= *top && y <= *bottom);
  });
  if (outside > 0.35) return std::nullopt;
  double sx = double(picture.width()) / p.w, sy = double(picture.height()) / p.h;
  // Drops two pixels of the small copy at each edge, where paper and surround mix. At a scale of
  // 10, left 30 and right 320 give 320 and 3190; `right` is the last bright column, while the
  // box's right is exclusive.
  CropBox box{std::max(0, int(std::floor((*left + 2) * sx))), std::max(0, int(std::floor((*top + 2) * sy))),
              std::min(picture.width(), int(std::floor((*right - 1) * sx))),
              std::min(picture.height(), int(std::floor((*bottom - 1) * sy)))};
  if (box.right <= box.left || box.bottom <= box.top) return std::nullopt;
  return box;
}

VImage clean_page(const VImage& picture) {
  VImage page = picture;
  if (auto box = paper_box(picture))
    page = page.extract_area(box->left, box->top, box->right - box->left, box->bottom - box->top);
  // Decoded once: the histogram and the result both read it.
  VImage grey = grey_of(page).copy_memory();
  Histogram counts = histogram_of(grey);
  auto stretch = autocontrast(counts, 1, 2);
  Histogram stretched{};
  // The stretched histogram comes from moving the counts, without touching the pixels again.
  // Several levels can land on the same one, so they are added up.
  for (int v = 0; v < 256; ++v) stretched[stretch[v]] += counts[v];
  int white = white_point(stretched);
  std::array<unsigned char, 256> table{};
  for (int v = 0; v < 256; ++v) {
    int s = stretch[v];
    // white_point never goes below 150, so the division is sound. With white 212, level 106
    // becomes 127 and everything from 212 up is 255.
    table[v] = s >= white ? 255 : (unsigned char)(s * 255 / white);
  }
  VImage even = grey.maplut(lut_image(table));
  return unsharp(even, 1.4, 0.6, 3).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
}

}  // namespace oz::scan
