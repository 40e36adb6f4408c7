// Reading a picture the right way up: whether Tesseract's reading looks like upright text,
// the page's orientation from Tesseract's own detection when it doesn't, and turning the
// picture (and the words found in it) by that much.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace oz {

// Mean word confidence (0 to 100) below which a reading is nonsense, not a page's words.
inline constexpr double USABLE_CONFIDENCE = 50;

struct ReadingQuality {
  int words = 0;
  double mean_confidence = 0;  // over the words; 0 when there are none
  bool across = true;          // most longer words are wider than tall, as upright lines are
  bool upright_text() const { return words > 0 && mean_confidence >= USABLE_CONFIDENCE && across; }
  bool nonsense() const { return words > 0 && mean_confidence < USABLE_CONFIDENCE; }
};

// Judges Tesseract's TSV output.
ReadingQuality judge_tsv(const std::string& tsv);

// Degrees (0, 90, 180 or 270) the picture is to be turned clockwise to stand upright, from
// Tesseract's orientation detection on the picture (PNG or JPEG bytes); 0 when it can't
// tell (too few letters, no orientation data).
int upright_turn(const std::filesystem::path& tesseract, const std::string& picture);

// Clockwise turns to read a page at, in order, when its reading isn't upright text: the
// detected one, then the opposite of it (the detection takes pages for their upside-down
// selves). The opposite is worth a try only while the readings' words still run across.
std::vector<int> turns_to_try(int detected);

// The picture turned clockwise by `degrees`, as PNG bytes.
std::string turned_png(const std::string& picture, int degrees);

// A point given as fractions of the turned picture (x right, y up) as fractions of the
// picture before it was turned by `degrees` clockwise.
struct Fraction {
  double x, y;
};
Fraction unturned(Fraction in_turned, int degrees);

}  // namespace oz
