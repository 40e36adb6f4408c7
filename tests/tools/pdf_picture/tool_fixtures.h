// Fixtures for the PDF and picture tools, made in code, and readings of their results by
// outside programs (Poppler, qpdf, zbar, mutool).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/tool_support.h"  // Progress

namespace oz::test {

struct PageShape {
  float x0, y0, x1, y1;  // media box
  int rotation;
  std::string words;     // one line of text, 100 pt below the top of the media box
};

// A PDF of those pages, each with its words in Helvetica.
std::string pages_pdf(const std::vector<PageShape>& pages);

// A PDF made by Ghostscript from PostScript: one page per text, the text on it.
std::filesystem::path ghostscript_pdf(const std::filesystem::path& target, const std::vector<std::string>& texts);

// A manual as pdfTeX and hyperref make them: `chapters` chapters of two sections each on
// pages of their own, a contents page linking to every one, bookmarks for all of them and a
// cross-reference from each chapter to the next through named destinations.
std::filesystem::path latex_manual(const std::filesystem::path& target, int chapters);

// One A4 page holding a 4000 x 3000 camera-like JPEG, and at (100, 100) a 200 x 200 red
// square with a 100 x 100 logo over its lower left quarter whose soft mask leaves the logo's
// left half clear; a 1-bit stencil mask beside it.
std::string photo_and_logo_pdf();

struct PictureSpec {
  int w, h;
  int quality;    // a JPEG saved at this quality; 0: grey pixels stored with Flate
  int bits;       // 1: a one-bit picture (MuPDF's writer stores it as CCITT fax; quality unused)
  unsigned rgb;   // the colour under the picture's fine noise, 0xRRGGBB
};

// One A4 page per picture, each drawn over its whole page.
std::string pictures_pdf(const std::vector<PictureSpec>& pictures);

// A w x h sRGB JPEG with fine detail, like a photo.
void write_photo(const std::filesystem::path& file, int w, int h);
// A 64 x 64 RGBA PNG: clear (black, alpha 0) on the left half, opaque blue on the right.
void write_clear_png(const std::filesystem::path& file);

// The output of a program (run without a shell); expects exit code 0 unless `any_exit`.
std::string program_output(const std::vector<std::string>& argv, bool any_exit = false);

// Expects qpdf --check to find no syntax or stream errors in the PDF.
void expect_qpdf_clean(const std::filesystem::path& pdf);

// The sentence a task gives for the call's failure, or "(no failure)".
std::string failure(const std::function<void()>& call);

struct WordBox {
  std::string word;
  double x0, y0, x1, y1;        // in the page as shown, y down
  double page_w, page_h;
};
// Every word of the PDF with its box and page size, as pdftotext -bbox reads them.
std::vector<std::vector<WordBox>> pdf_word_boxes(const std::filesystem::path& pdf);

// One pixel of the page (as shown) at 72 dpi, rendered by mutool: r, g, b.
std::vector<int> shown_pixel(const std::filesystem::path& pdf, int page, int x, int y);

// The progress lines of the last task run started with collect().
inline std::vector<std::string> lines;
inline Progress collect() {
  lines.clear();
  return [](const std::string& line) { lines.push_back(line); };
}

}  // namespace oz::test
