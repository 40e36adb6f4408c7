/*
 * Scores Tesseract's word table and works out how a picture must be turned to be read upright. A
 * reading judged not to be upright leads to orientation detection, whose answer becomes a short
 * list of clockwise turns. The picture is re-encoded at such a turn, and points found in the
 * turned copy are mapped back to the original with the same degrees.
 */
#include "tools/ocr/upright_reading.h"

#include <vips/vips8>

#include <regex>

#include "document/pictures/image_open.h"
#include "tools/child_process.h"

namespace oz {

namespace {

constexpr double kOrientationSeconds = 180;

// Empty fields are kept, so column numbers stay fixed; a row without tabs gives one field.
std::vector<std::string> fields_of(const std::string& row) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    size_t tab = row.find('\t', from);
    fields.push_back(row.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

ReadingQuality judge_tsv(const std::string& tsv) {
  ReadingQuality quality;
  double confidence = 0;
  int longer = 0, wide = 0;
  size_t from = 0;
  while (from < tsv.size()) {
    size_t end = tsv.find('\n', from);
    std::string row = tsv.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? tsv.size() : end + 1;
    auto f = fields_of(row);
    // Level 5 rows are words; this also drops the heading row and rows cut short.
    if (f.size() < 12 || f[0] != "5" || blank(f[11])) continue;
    try {
      double conf = std::stod(f[10]);
      if (conf < 0) continue;
      confidence += conf;
      ++quality.words;
      // Short words count towards confidence but not shape, since even upright they can be taller
      // than wide.
      if (f[11].find_first_of(" \t\r") != std::string::npos || f[11].size() < 3) continue;
      ++longer;
      if (std::stod(f[8]) > std::stod(f[9])) ++wide;
    } catch (const std::exception&) {
    }
  }
  if (quality.words) quality.mean_confidence = confidence / quality.words;
  // A strict majority: 3 wide of 5 passes, 2 of 4 doesn't. With no longer words there is no
  // evidence against upright.
  quality.across = longer == 0 || 2 * wide > longer;
  return quality;
}

int upright_turn(const std::filesystem::path& tesseract, const std::string& picture) {
  ProgramResult result;
  try {
    result = run_program({tesseract.string(), "stdin", "stdout", "--psm", "0"}, kOrientationSeconds,
                         child_environment({{"OMP_THREAD_LIMIT", "1"}}), {}, picture);
  } catch (const ProgramTimeout&) {
    return 0;
  }
  if (result.exit_code != 0) return 0;
  static const std::regex rotate("Rotate: (\\d+)");
  std::smatch turn;
  if (!std::regex_search(result.out, turn, rotate)) return 0;
  // Tesseract names the turn counter-clockwise. Its confidence is no guide (it is sure of
  // upside-down pages being upright), so callers keep a turned reading only if it reads well.
  int counter = std::stoi(turn[1]);
  // A reported 90 becomes 270 clockwise; 0 or an unexpected angle means no turn.
  return counter == 90 || counter == 180 || counter == 270 ? 360 - counter : 0;
}

// 90 gives {90, 270}; 0 gives only {180}, as the unturned picture needs no second reading.
std::vector<int> turns_to_try(int detected) {
  std::vector<int> turns;
  if (detected) turns.push_back(detected);
  turns.push_back((detected + 180) % 360);
  return turns;
}

std::string turned_png(const std::string& picture, int degrees) {
  ensure_vips();
  vips::VImage image = vips::VImage::new_from_buffer(picture.data(), picture.size(), "");
  // Any value but 90 or 180 turns by 270, so 0 mustn't be passed.
  VipsAngle angle = degrees == 90 ? VIPS_ANGLE_D90 : degrees == 180 ? VIPS_ANGLE_D180 : VIPS_ANGLE_D270;
  void* bytes = nullptr;
  size_t size = 0;
  image.rot(angle).write_to_buffer(".png", &bytes, &size);
  std::string png(static_cast<const char*>(bytes), size);
  g_free(bytes);
  return png;
}

// For 90 degrees, (0.2, 0.9) is (0.2, 0.1) y-down, goes back to (0.1, 0.8), and is returned y-up
// as (0.1, 0.2).
Fraction unturned(Fraction p, int degrees) {
  // In y-down fractions a clockwise quarter turn takes (x, y) to (1 - y, x).
  double a = p.x, b = 1 - p.y, x = a, y = b;
  if (degrees == 90) x = b, y = 1 - a;
  if (degrees == 180) x = 1 - a, y = 1 - b;
  if (degrees == 270) x = 1 - b, y = a;
  return {x, 1 - y};
}

}  // namespace oz
