// Fixtures for words in scans: image-only PDFs made by Ghostscript, Poppler's view of the
// words in a page, and an engine that answers from a script.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "scan/scanwords.h"

namespace oz::test {

// Each page's lines set in Helvetica at `size` points (the first baseline 100 pt from the
// top, 72 pt from the left, lines 1.6 x size apart), rasterised by Ghostscript at `dpi` and
// put alone on an A4 page: an image-only PDF as scanners make them. `turn` (degrees clockwise)
// turns the content as a page fed sideways or upside down; 90 and 270 on a landscape sheet.
std::string image_only_pdf(const std::vector<std::vector<std::string>>& pages, int dpi = 200, double size = 20,
                           int turn = 0, const std::string& font = "Helvetica");

struct BoxWord {
  std::string text;
  double x0, y0, x1, y1;  // the page as shown, y down
};
// The words of a page (from 1) as `pdftotext -bbox` finds them in the crop box (the page as shown).
std::vector<BoxWord> poppler_words(const std::filesystem::path& pdf, int page);
// The plain text of a page (from 1) as `pdftotext` reads it.
std::string poppler_text(const std::filesystem::path& pdf, int page);

// An engine whose n-th read (from 0) runs the n-th step of the script.
class ScriptedEngine : public scanwords::Engine {
 public:
  using Step = std::function<std::vector<scanwords::EngineLine>()>;
  explicit ScriptedEngine(std::vector<Step> steps) : steps_(std::move(steps)) {}
  std::string name() const override { return "scripted"; }
  std::vector<scanwords::EngineLine> read(const scanwords::Picture&) override {
    size_t n = calls_++;
    return n < steps_.size() ? steps_[n]() : std::vector<scanwords::EngineLine>{};
  }

 private:
  std::vector<Step> steps_;
  std::atomic<size_t> calls_{0};
};

// One engine line of words laid out left to right across the picture at height `y`.
scanwords::EngineLine line_at(const std::vector<std::string>& words, double y = 0.8);

}  // namespace oz::test
