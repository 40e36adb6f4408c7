// Words in scanned pages: which pages are pictures of text, reading their words with an
// engine (Tesseract here), and writing them back as an invisible text layer over the picture.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "document/mupdf/mu_handles.h"
#include "document/mupdf/page_frame.h"

namespace oz::scanwords {

inline constexpr int READ_EDGE = 2400;  // pixels on the longer side of the picture read
inline constexpr int FEW_WORDS = 25;    // characters below which a page with fonts is still a scan
// Arial files tried first for words outside Windows-1252; Linux's Arial-metric face next.
inline constexpr std::array<const char*, 4> ARIAL = {
    "/System/Library/Fonts/Supplemental/Arial.ttf", "C:/Windows/Fonts/arial.ttf",
    "/usr/share/fonts/truetype/msttcorefonts/Arial.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"};
// The font resource of the layer when Windows-1252 can't hold the words.
inline constexpr const char* SCAN_FONT = "OZScan";

// An error whose message is one sentence for the person.
using ::oz::ScanError;

inline constexpr const char* kNeedsTesseract = "Reading the words in a scan needs the free Tesseract add-on.";
inline constexpr const char* kNoFont = "There's no font here that can write these words.";
inline constexpr const char* kUnreadable = "The words in the page couldn't be read.";

// The engine read only nonsense: the page gets no words.
struct UnreadablePage : ScanError {
  UnreadablePage() : ScanError(kUnreadable) {}
};

// Three corners of a word or line: bottom-left, bottom-right, top-left.
struct Corners {
  Point bl, br, tl;
};

// One word as it sits in the page as shown (points, origin top left, y down); its text may
// end in one space.
struct Word {
  std::string text;
  Point bl, br, tl;
};
using PageLine = std::vector<Word>;

// One word of an engine line: corners as fractions across and up the picture (y up).
struct EngineWord {
  std::string text;
  Corners corners;
};
using EngineLine = std::vector<EngineWord>;

struct Picture {
  std::string png;
  double zoom = 1;
  int width = 0, height = 0;
};

// Reads a picture (PNG bytes and its size) into lines. Throws ScanError.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::string name() const = 0;
  virtual std::vector<EngineLine> read(const Picture& picture) = 0;
};

bool is_scan(pdf_page* page);
bool looks_blank(pdf_page* page);
// Whether the page already carries a layer written by `write` (never written twice).
bool has_scan_layer(pdf_page* page);
// The page as shown, in RGB at min(4, READ_EDGE / longer side) zoom, as PNG.
Picture picture(pdf_page* page);
// The same in two steps, so that only the rendering needs the document (and its lock).
struct Rendered {
  PixmapPtr pixmap;
  double zoom = 1;
};
Rendered render_for_reading(pdf_page* page);
Picture encode_picture(const Rendered& rendered);

// Vision exists on macOS only.
bool vision_available();
// "tesseract" when the program is found, else none.
std::optional<std::string> default_engine();
// The engine of that name ("tesseract"); none for a name this computer doesn't have.
std::unique_ptr<Engine> make_engine(const std::optional<std::string>& name);
std::vector<EngineLine> read_picture(const Picture& picture, Engine* engine);

// Tesseract's TSV output as lines, for a picture of width x height pixels.
std::vector<EngineLine> parse_tesseract_tsv(const std::string& tsv, int width, int height);

// The engine's box for a word from its character offset and length (none when it has none).
using BoxFn = std::function<std::optional<Corners>(size_t start, size_t length)>;
// The words of one line with their corners, spread by characters when the boxes can't be trusted.
EngineLine words_in(const std::string& text, const BoxFn& box, const Corners& line);

// Engine fractions to points of the page as shown; empty lines dropped.
std::vector<PageLine> lines_to_points(pdf_page* page, const std::vector<EngineLine>& lines);

// Writes the words as invisible text in front of the page's content; answers how many were drawn.
int write(pdf_page* page, const std::vector<PageLine>& lines);

}  // namespace oz::scanwords
